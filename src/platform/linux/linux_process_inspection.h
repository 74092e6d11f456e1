// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/process_inspection.h"

namespace platform::linuxos {

/// The look into processes of a Linux system, through a proc file system (the root is "/proc"
/// in the product; tests point it at a fabricated tree of the same shape).
///
/// Each call opens the process's folder of the root first and reads everything through it, so a
/// process that ends during the call is read up to its end and never mixed with a process that
/// gets its id: the kernel refuses reads through the folder of a process that has gone. What the
/// kernel refuses (another user's descriptors, environment or memory map without privilege:
/// "ptrace read" access) answers `AccessDenied`; a folder that cannot be opened, `Gone`.
///
/// Threads: /proc/<pid>/task/<tid>/stat and comm. Open files: the links of /proc/<pid>/fd, the
/// object's type through the link, the access mode from fdinfo. Connections: the socket inodes of
/// those links against /proc/<pid>/net/{tcp,tcp6,udp,udp6,unix} (the process's own network
/// namespace), the peers of local sockets through sock_diag netlink (the tool's namespace) and a
/// walk over the descriptors of every process for the peer's owner. Environment: environ.
/// Memory: smaps_rollup, and smaps for the largest mappings. Held files: the descriptors' paths
/// and /proc/<pid>/maps.
///
/// Thread: every member may be called concurrently; the source keeps no state besides its root
/// and the clock ticks.
class LinuxProcessInspection final : public ProcessInspection {
 public:
  explicit LinuxProcessInspection(std::string procRoot = "/proc");

  Inspected<ThreadEntry> threads(std::uint32_t processId) override;
  Inspected<OpenFileEntry> openFiles(std::uint32_t processId) override;
  Inspected<ConnectionEntry> connections(std::uint32_t processId) override;
  Inspected<EnvironmentVariable> environment(std::uint32_t processId) override;
  MemoryDetails memory(std::uint32_t processId, std::size_t largest) override;
  std::optional<std::uint64_t> privateMemory(std::uint32_t processId) override;
  Inspected<HeldFile> heldFiles(std::uint32_t processId) override;

 private:
  std::string root_;
  std::uint64_t ticksPerSecond_ = 100;
};

}  // namespace platform::linuxos
