// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/integrity_source.h"
#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_process_root.h"
#include "platform/linux/linux_root_packages.h"
#include "platform/posix/md5.h"

namespace platform::linuxos {

/// The integrity facts of executables on Linux, from /proc and the dpkg database.
///
/// - The running file is the one `/proc/<pid>/exe` opens; its link's " (deleted)" suffix says
///   that it was deleted or replaced. The path's facts count only when the path names that very
///   file (same device and inode): a file replaced since is not `inspected`.
/// - A process of another mount namespace than the tool's (a container, a Flatpak or Snap
///   sandbox) is read through its own root (`ProcessRoot`): its path, its folders and its
///   packages (`RootPackageDatabases`) are the ones it sees, and the search path's folders, which
///   are the tool's, do not apply. A root that cannot be opened gives `rootUnreadable`.
/// - An anonymous memory file: a path that starts with "/memfd:" (or "memfd:").
/// - Unusual folders, from the file's folder up to "/": /tmp, /var/tmp and /dev/shm (and what
///   lies under them); the user's runtime folder /run/user/<uid> outside the folders where
///   sandboxed applications keep their own (`app`, `.flatpak`, `snap.*`); and any folder that
///   every user may write to. A user's own install (under the home, /opt, /usr/local) is not
///   unusual: its folders are the user's or root's alone.
/// - Package ownership: `DpkgDatabase::fileOwning`. Namesakes: `DpkgDatabase::programNamed`, and
///   only when the name is protected (`isProtectedProgram`).
/// - Content: the MD5 of the running file against the package's md5sums. Results are kept per
///   file identity (device, inode, size, modification time; at most 65536, then started again);
///   a file the budget does not cover keeps its partial digest (at most 16 files at a time) and
///   goes on at the next call.
///
/// Thread: any thread; the caches are under one lock, which a content check holds while it
/// reads (only the sampling worker asks for content).
class LinuxIntegritySource final : public IntegritySource {
 public:
  /// `packages` gives the package database as it is now (the file source's, so that both share
  /// one index). `procRoot` is where the process folders are. `rootPackages` are the databases
  /// of other roots, shared with the file source (made when null).
  explicit LinuxIntegritySource(std::function<std::shared_ptr<const DpkgDatabase>()> packages,
                                std::string procRoot = "/proc",
                                std::shared_ptr<RootPackageDatabases> rootPackages = nullptr);

  ExecutableFacts executableFacts(std::uint32_t processId, const std::string& exePath) override;
  bool processFileDeleted(std::uint32_t processId) override;
  ContentCheck checkContent(std::uint32_t processId, const std::string& exePath,
                            std::uint64_t& byteBudget) override;

  /// The folder that makes `path`'s place unusual (see above), or empty.
  static std::string unusualFolderOf(const std::string& path);

  /// Whether a program of file name `fileName`, which a package installed at `listedPath`, is
  /// one whose name an impostor would take: a critical program (those of
  /// `LinuxCriticalProcesses::criticalPrograms`), the system's init and its daemons (`init`,
  /// `systemd`, `systemd-*`), a login or remote-access daemon or a privilege tool of
  /// `protectedNames()`, or a file that is set-user-ID or set-group-ID on disk (what lets a
  /// program act with rights its user lacks).
  static bool isProtectedProgram(std::string_view fileName, const std::string& listedPath);
  /// The named part of the protected programs.
  static const std::vector<std::string_view>& protectedNames();

 private:
  // device, inode, size, modified s, modified ns; the root's device and mount namespace (0 for the
  // tool's own), since the same file may be judged against another root's packages
  using Identity = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t,
                              std::int64_t, std::uint64_t, std::uint64_t>;
  struct Partial {
    posix::Md5 digest;
    std::uint64_t offset = 0;
    std::string expected;
  };

  std::string exeLink(std::uint32_t processId) const;
  /// Where the files of process `processId` are read: its own root when it sees other files than
  /// the tool (`other` true; the root empty when it cannot be opened), else the tool's.
  struct Place {
    bool other = false;
    std::optional<ProcessRoot> root;
  };
  Place placeOf(std::uint32_t processId) const;
  /// The status of `path` as the process of `place` sees it.
  static bool statusIn(const Place& place, const std::string& path, struct stat& result);
  /// The packages of `place`'s files; nullptr when there are none to be had.
  std::shared_ptr<const DpkgDatabase> packagesOf(const Place& place);
  /// The file `path` of `place` that a package of `packages` owns.
  static std::optional<DpkgDatabase::OwnedFile> ownedIn(const Place& place,
                                                        const DpkgDatabase& packages,
                                                        const std::string& path);
  /// `unusualFolderOf` with the folders' status as `statusOf` gives it (the process's own files).
  static std::string unusualFolderIn(
      const std::string& path,
      const std::function<bool(const std::string&, struct stat&)>& statusOf);

  std::function<std::shared_ptr<const DpkgDatabase>()> packages_;
  std::string procRoot_;
  std::shared_ptr<RootPackageDatabases> rootPackages_;
  std::mutex mutex_;
  std::map<Identity, ContentCheck> results_;
  std::map<Identity, Partial> partial_;
};

}  // namespace platform::linuxos
