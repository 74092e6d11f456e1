// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_process_root.h"

namespace platform::linuxos {

/// The package databases of the roots of processes that see other files than this tool (a
/// container's, a sandbox's): `<root>/var/lib/dpkg` with `<root>/usr/share/doc`, both found in
/// the root (see `ProcessRoot`), so that a container's files are judged against the packages the
/// container installed, not the host's.
///
/// One `CurrentPackageDatabase` per root, known by the root folder's device and inode and its
/// mount namespace (however many processes share it), at most `kMaxRoots`; the one asked for least
/// recently goes first. A database keeps its folders open, so it stays readable while the processes
/// come and go.
///
/// Thread: any thread; one mutex guards the roots.
class RootPackageDatabases {
 public:
  static constexpr std::size_t kMaxRoots = 8;

  /// The database of `root` as its status file is now; nullptr when the root has no dpkg folder.
  std::shared_ptr<const DpkgDatabase> get(const ProcessRoot& root);

  /// How many roots are kept now.
  std::size_t size();

 private:
  struct Root {
    FileDescriptor dpkgFolder;
    FileDescriptor docFolder;
    std::shared_ptr<CurrentPackageDatabase> packages;  // over the folders, by descriptor
    std::uint64_t lastUse = 0;
  };

  std::mutex mutex_;
  // by the root folder's device and inode and the mount namespace's inode
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::shared_ptr<Root>> roots_;
  std::uint64_t uses_ = 0;
};

}  // namespace platform::linuxos
