// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
/// those links against /proc/<pid>/net/{tcp,tcp6,udp,udp6} (the process's own network namespace);
/// local sockets from the kernel's records through sock_diag netlink (name, state and peer) where
/// the process shares the tool's network namespace, else from its /proc/<pid>/net/unix, whose
/// bound names may hold line feeds that forge lines (each socket is listed once, its first line
/// kept); the owner of a peer by a walk over the descriptors of every process. Environment:
/// environ. Memory: smaps_rollup, and smaps for the largest mappings. Held files: the descriptors'
/// paths and /proc/<pid>/maps.
///
/// Peers: the owner of a local socket's peer is found by a walk over every process's descriptors,
/// which costs as much as a search over all files; an owner found is kept for
/// `kPeerOwnerLifetime` and confirmed at each call by its own descriptors alone, and a peer
/// without an owner (held by the kernel, or in another namespace) is not looked for again within
/// that time, so that the Connections page refreshed every second walks the machine rarely.
///
/// Thread: every member may be called concurrently; besides its root and the clock ticks the
/// source keeps only the peers' owners, under a mutex.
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

  static constexpr std::chrono::seconds kPeerOwnerLifetime{10};

 private:
  struct PeerOwner {
    std::uint32_t processId = 0;  ///< 0: none was found
    std::chrono::steady_clock::time_point found;
  };

  /// The processes that hold the sockets `inodes`, where found.
  std::unordered_map<std::uint64_t, std::uint32_t> peerOwners(
      const std::unordered_set<std::uint64_t>& inodes);

  std::string root_;
  std::uint64_t ticksPerSecond_ = 100;
  std::mutex peerMutex_;
  std::unordered_map<std::uint64_t, PeerOwner> peerOwners_;  // by socket inode, under peerMutex_
};

}  // namespace platform::linuxos
