// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_info_source.h"
#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_integrity_source.h"
#include "platform/linux/linux_process_root.h"
#include "platform/linux/linux_root_packages.h"
#include "platform/linux/linux_sandbox_apps.h"
#include "platform/linux/linux_wine_prefix.h"
#include "platform/posix/desktop_entries.h"

namespace platform::linuxos {

/// Version information, icons and type names of files on Linux.
///
/// Version information: a PE image (a Windows program on disk) is read by the PE reader. Any
/// other regular file is described by the dpkg package that owns it: CompanyName = the upstream
/// copyright holder of the package's machine-readable copyright file, else the maintainer's
/// name; FileDescription = the Name of the desktop entry that launches exactly this file (run
/// without arguments: `describeProgram` tells the entries of other arguments apart), else
/// empty (a package's summary describes the package, not one of its programs, and would become
/// the process's name); FileVersion = ProductVersion = version, InternalName = package,
/// OriginalFileName = the file name of `path`, ProductName = the desktop entry's Name, else the
/// package name, LegalCopyright = the first copyright line of the package, Comments = the
/// package's summary and its homepage (" - " between them), Summary = the package's summary,
/// ExtraValue = the stanza field named by `extraKey`. A file that exists but could not be read
/// still gets its package's record: on Linux the package database, not the file, holds the
/// version. A missing file, a folder, a relative path or a file that no package owns gives an
/// empty record. Texts that are not UTF-8 are read as Latin-1 (old copyright files are).
///
/// Records are cached per path and extra key (at most 4096; a full cache is emptied and starts
/// again) together with the file's size, modification time and inode: a file that changed (a
/// package upgrade during a run) is read again, and the package database is then read again as
/// well when its status file changed since it was read.
///
/// A process of another mount namespace than the tool's (a container, a sandbox) is described
/// through its own root (`ProcessRoot`) and its root's own package database
/// (`RootPackageDatabases`, shared with the integrity facts), by the same rules, except that
/// desktop entries (the tool's) do not name its files; a root that cannot be opened gives an
/// empty record. Such records are cached by root (its folder's device and inode and its mount
/// namespace) and path. A process of a sandboxed application (`SandboxApplications`) is
/// described as the application: `application` = the id, FileDescription = ProductName = the
/// Name of its desktop entry, else the id; InternalName = the id; OriginalFileName = the file
/// name of `path`; nothing else, since the helper's package says nothing of the application.
/// A Windows path ("C:\\windows\\notepad.exe", as wine names the program it runs) of a process
/// in the tool's mount namespace names the file of the process's Wine prefix (`WinePrefixes`),
/// read by the PE reader; a path that no file of the prefix answers, and one of a process in
/// another namespace, gives an empty record.
/// Any other process gets `readVersionInfo`'s record.
///
/// Icons: a catalogue of icon names (of the desktop's icon theme) or icon file paths, indexed
/// from 1 in the order they are first answered; index 0 is reserved and -1 means no answer.
/// - by path: the Icon of the desktop entry that launches the file run without arguments, else the
/// MIME type's icon by
///   the file name's extension, else "application-x-executable" for a file with an execute
///   permission and "application-octet-stream" for any other (a folder: the folder icon); -1
///   for a missing file or a path that is not absolute (a bare name).
/// - by extension: the MIME type's icon of a file name with that extension, without touching any
///   file; an unknown extension gives the icon of application/octet-stream. The empty extension
///   gives "application-x-executable": the files this tool asks about are programs, and on Linux
///   a program has no extension.
/// A MIME type's icon is its own icon name, else its generic one.
///
/// Type names: the MIME type's comment (in the language Qt picks from the locale) for a file name
/// with that extension; "" when no type claims the extension. The empty extension gives the
/// comment of application/x-executable, like the icon.
///
/// Thread: every member may be called from any thread at once; the package and desktop indexes
/// are built once, on first use, by whichever thread comes first.
class LinuxFileInfoSource : public FileInfoSource {
 public:
  struct Options {
    std::string dpkgRoot = "/var/lib/dpkg";
    std::string docRoot = "/usr/share/doc";
    std::vector<std::string> applicationFolders =
        posix::DesktopEntries::defaultApplicationFolders();
    std::string searchPath = currentSearchPath();
    /// The package database to share with the rest of the backend; one of `dpkgRoot` and
    /// `docRoot` when none is given.
    std::shared_ptr<CurrentPackageDatabase> packages;
    /// Where the process folders are, for the processes' own roots and environments.
    std::string procRoot = "/proc";
    /// Where sandboxed applications are named; its `procRoot` is set to the one above.
    SandboxApplications::Options sandbox;
    /// The home folder of a user, where a Wine process without `WINEPREFIX` has its prefix.
    std::function<std::string(uid_t)> homeOf = WinePrefixes::passwdHome;
    /// The names of the desktop that decides which entries are shown (`OnlyShowIn`).
    std::vector<std::string> currentDesktops = posix::DesktopEntries::currentDesktops();
  };

  /// The machine's own database, desktop entries and `$PATH`.
  LinuxFileInfoSource();
  explicit LinuxFileInfoSource(Options options);

  FileVersionInfo readVersionInfo(const std::string& path, std::string_view extraKey) override;
  FileVersionInfo readProcessVersionInfo(std::uint32_t processId, const std::string& path,
                                         std::string_view extraKey) override;
  /// "root:<device>:<inode>:<mount namespace>" for a process of another mount namespace;
  /// "process:<id>" for one whose program lies where the environment decides what it runs (an
  /// AppImage's mount, snapd's helpers); else empty.
  std::string processFileView(std::uint32_t processId) override;
  /// The Name and Icon of the desktop entry chosen for `path` run with `arguments` (see
  /// `DesktopEntries::entryLaunching`); missing parts without one, or when it has none.
  ProgramPresentation describeProgram(const std::string& path,
                                      const std::vector<std::string>& arguments) override;
  /// Desktop entries' names are then their `Name[xx]` for `locale` (`DesktopEntries::nameIn`).
  void setNameLanguage(const std::string& locale) override;
  std::int64_t iconIndexByPath(const std::string& path) override;
  std::int64_t iconIndexByExtension(const std::string& extension) override;
  std::string iconName(std::int64_t index) override;
  std::string typeName(const std::string& extension) override;
  /// The integrity facts, over the same package database (see `LinuxIntegritySource`).
  IntegritySource* integrity() override { return &integrity_; }

  /// `$PATH`, else the usual folders of programs.
  static std::string currentSearchPath();

 private:
  /// What tells one version of a file from the next.
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct CachedInfo {
    FileStamp stamp;
    FileVersionInfo info;
  };

  static std::optional<FileStamp> stampOf(const std::string& path, bool regularOnly);
  FileVersionInfo readUncached(const std::string& path, std::string_view extraKey);
  /// The record of `package`'s file `path`; `entry` is the desktop entry that launches it.
  static FileVersionInfo packageRecord(const std::shared_ptr<const DpkgDatabase>& packages,
                                       const DpkgPackage* package, const std::string& path,
                                       std::string_view extraKey, const std::string& entryName);
  /// The name of `entry` in the language set by `setNameLanguage`; empty without an entry.
  std::string entryName(const posix::DesktopEntry* entry) const;
  /// `readVersionInfo` of the file `path` below another process's `root`.
  FileVersionInfo readInRoot(const ProcessRoot& root, const std::string& path,
                             std::string_view extraKey);
  std::string exeLink(std::uint32_t processId) const;
  /// The package database as its status file is now; read again when that changed.
  std::shared_ptr<const DpkgDatabase> currentPackages();
  std::int64_t catalogue(const std::string& icon);

  std::shared_ptr<CurrentPackageDatabase> packages_;
  posix::DesktopEntries desktop_;
  std::string procRoot_;
  std::shared_ptr<RootPackageDatabases> rootPackages_;
  SandboxApplications sandbox_;
  WinePrefixes wine_;

  std::mutex cacheMutex_;
  mutable std::mutex nameLanguageMutex_;
  std::string nameLanguage_;
  std::unordered_map<std::string, CachedInfo> cache_;

  std::mutex iconMutex_;
  std::vector<std::string> icons_{std::string()};  // index 0 is reserved
  std::unordered_map<std::string, std::int64_t> iconIndexes_;

  LinuxIntegritySource integrity_;
};

}  // namespace platform::linuxos
