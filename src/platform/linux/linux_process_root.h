// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/linux_proc_cache.h"

namespace platform::linuxos {

/// Whether a process sees the same files as this tool: its mount namespace (the `ns/mnt` link of
/// its proc folder) against the tool's own (`self/ns/mnt` under the same proc root).
enum class MountNamespace {
  Same,     ///< the tool's own: its paths name the tool's files
  Other,    ///< another one (a container, a Flatpak or Snap sandbox): its paths name its files
  Unknown,  ///< cannot be told (another user's process, a process that is gone)
};
MountNamespace mountNamespaceOf(const std::string& procRoot, std::uint32_t processId);

/// The root folder of a process (`/proc/<pid>/root`), opened, so that the paths the process
/// names are read as the process sees them and never lead out of its root: ".." stops at the
/// root and a symbolic link's absolute target starts from it (openat2 with RESOLVE_IN_ROOT; on
/// kernels without it, the links are followed one by one under the same rules).
///
/// Thread: any thread; the object does not change after `open`.
class ProcessRoot {
 public:
  /// Opens the root of process `processId` under `procRoot`; nullopt with `error` set (errno:
  /// EACCES for another user's process, ENOENT for one that is gone) when it cannot be.
  static std::optional<ProcessRoot> open(const std::string& procRoot, std::uint32_t processId,
                                         int& error);

  /// Opens `path` (absolute, as the process names it) below the root with `flags`; an invalid
  /// descriptor (errno set) when it cannot be.
  FileDescriptor openFile(std::string_view path, int flags) const;
  /// The status of what `path` names below the root, symbolic links followed in the root.
  bool status(std::string_view path, struct stat& result) const;
  /// `path` with every symbolic link resolved in the root and "." and ".." taken out, as the
  /// process would name the file; nullopt when some part of it does not exist or loops.
  std::optional<std::string> resolve(std::string_view path) const;

  /// What tells this root from others: the device and inode of its folder, and the inode of the
  /// process's mount namespace (two namespaces may share a root folder but mount other files).
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  std::uint64_t mountNamespace() const { return mountNamespace_; }
  int fd() const { return fd_.get(); }

 private:
  ProcessRoot() = default;
  FileDescriptor fd_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t mountNamespace_ = 0;
};

}  // namespace platform::linuxos
