// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_source.h"

namespace platform {

/// Why an inspection of one process gave nothing, or `Done` when it gave what the system has.
enum class InspectionStatus {
  Done,          ///< read; the list may still be empty (a process without open sockets)
  Gone,          ///< no process with that id runs (any more)
  AccessDenied,  ///< the process runs but the system does not let this user look into it
  NotAvailable,  ///< this system, or this build's backend, cannot tell it at all
};

/// What one inspection found, with why it found nothing where it failed. `items` is empty
/// unless `status` is `Done`.
template <typename Item>
struct Inspected {
  InspectionStatus status = InspectionStatus::Done;
  std::vector<Item> items;
};

/// One thread of a process.
struct ThreadEntry {
  std::uint32_t threadId = 0;
  /// The name the thread gave itself (Linux: `comm`, at most 15 bytes); empty where the system
  /// keeps none or does not tell.
  std::string name;
  ProcessState state = ProcessState::Unknown;
  /// Processor time in 100-nanosecond units; the caller takes shares from two readings.
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  /// The base priority in the scale of `ProcessEntry::priorityBase` (4 idle to 24 real time).
  std::int32_t priorityBase = 0;
  /// The nice value where the system has them (Linux, per thread); empty elsewhere.
  std::optional<int> niceValue;
};

/// What an open file is.
enum class OpenFileKind {
  File,             ///< a regular file
  Folder,           ///< a directory
  Pipe,             ///< a pipe or a FIFO
  Socket,           ///< a network or local socket (see `connections`)
  Device,           ///< a character or block device (a terminal, /dev/null)
  AnonymousMemory,  ///< memory without a file (Linux memfd)
  KernelObject,     ///< an object of the kernel without a path (eventfd, epoll, signalfd, timer)
  Deleted,          ///< a file that was deleted after it was opened
  Other,
};

/// How an open file was opened.
enum class FileAccess { Unknown, Read, Write, ReadWrite };

/// One open file of a process.
struct OpenFileEntry {
  /// The descriptor (Linux) or handle value (Windows) that names it in the process.
  std::uint64_t descriptor = 0;
  /// Its path, UTF-8; for an object without one, the system's name of it ("pipe:[1234]").
  /// A deleted file's path is the one it had, without the system's " (deleted)" mark.
  std::string path;
  OpenFileKind kind = OpenFileKind::Other;
  FileAccess access = FileAccess::Unknown;
};

/// The protocols of `ConnectionEntry`.
enum class ConnectionProtocol { Tcp, Tcp6, Udp, Udp6, Local };

/// One socket of a process.
struct ConnectionEntry {
  ConnectionProtocol protocol = ConnectionProtocol::Tcp;
  /// Numeric addresses as the system writes them ("127.0.0.1", "::1"); for a local socket the
  /// path it is bound to (an abstract name starts with "@"), empty when it has none.
  std::string localAddress;
  std::uint16_t localPort = 0;
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
  /// The TCP state in the usual upper-case words ("LISTEN", "ESTABLISHED"); for UDP and local
  /// sockets "CONNECTED", "UNCONNECTED" or "LISTEN"; empty when unknown.
  std::string state;
  /// For a local socket connected to a process of this system: that process, where known.
  std::optional<std::uint32_t> peerProcessId;
  /// The descriptor or handle of the socket in the process; 0 where the system does not tell
  /// (Windows' tables name the owning process only).
  std::uint64_t descriptor = 0;
};

/// One variable of a process's environment, as the process was started with it.
struct EnvironmentVariable {
  std::string name;
  std::string value;
};

/// The memory of a process in bytes, each figure empty where the system does not tell it.
struct MemoryRollup {
  std::optional<std::uint64_t> resident;      ///< in physical memory
  std::optional<std::uint64_t> privateBytes;  ///< resident, used by this process alone
  std::optional<std::uint64_t> shared;        ///< resident, shared with other processes
  std::optional<std::uint64_t> swapped;       ///< moved out to the swap space
  std::optional<std::uint64_t> proportional;  ///< each shared page divided among its users
};

/// One mapping of a process's address space.
struct MemoryMapping {
  std::uint64_t address = 0;
  std::uint64_t size = 0;      ///< of the address range
  std::uint64_t resident = 0;  ///< of it in physical memory
  std::uint64_t privateBytes = 0;
  /// "rwxp" as the system writes it; empty where it does not tell.
  std::string permissions;
  /// The file mapped, else the system's name of the region ("[heap]", "[stack]"), else empty.
  std::string path;
};

/// `MemoryRollup` and the largest mappings.
struct MemoryDetails {
  InspectionStatus status = InspectionStatus::Done;
  MemoryRollup rollup;
  /// Largest resident first, at most the number asked for.
  std::vector<MemoryMapping> largestMappings;
};

/// What `heldFiles` lists: a file held open, a file mapped into memory, a loaded module.
enum class HeldFileKind { OpenFile, MappedFile, Module };

struct HeldFile {
  HeldFileKind kind = HeldFileKind::OpenFile;
  std::string path;
};

/// A look into one process beyond its row: threads, open files, sockets, environment, memory;
/// and the files every process holds, for the search over them.
///
/// Each call reads the system anew (a backend may keep what is dear to find and cheap to confirm,
/// as Linux keeps the owners of local sockets' peers), so a process that ended since the last call
/// answers `Gone` and a process whose id was given to another is read as
/// that other one (callers show the answers next to the id and refresh them with the list).
/// A process that ends during a call answers `Gone` or what was read of it before it ended,
/// never a mix of two processes' data within one answer on systems that can prevent it (Linux
/// reads through one folder of /proc it opened first).
///
/// Refusals: a system that refuses the look answers `AccessDenied` (Linux: another user's
/// process without privilege; Windows: a protected process); one that cannot answer at all
/// answers `NotAvailable`, so that the window can say so plainly.
///
/// Thread: every member may be called from any thread at the same time (the window's tabs on the
/// user-interface thread, the search on its worker). Calls take as long as their reads; the costs
/// are said per member.
class ProcessInspection {
 public:
  virtual ~ProcessInspection() = default;

  /// The threads of the process, in the system's order. Cost: a small read per thread.
  virtual Inspected<ThreadEntry> threads(std::uint32_t processId) = 0;

  /// Its open files in descriptor order. Cost: a link and a small read per descriptor.
  virtual Inspected<OpenFileEntry> openFiles(std::uint32_t processId) = 0;

  /// Its sockets with their addresses and states. Cost: the system's socket tables once per call
  /// (Linux: /proc/net/{tcp,tcp6,udp,udp6,unix} of the process's network namespace), and for
  /// local sockets the peer process by a walk over every process's descriptors, only when the
  /// process has a connected local socket.
  virtual Inspected<ConnectionEntry> connections(std::uint32_t processId) = 0;

  /// Its environment as it was started, in the process's order. `AccessDenied` unless this user
  /// may read it (Linux: the process's own user, or root). Values are handed out whole: a caller
  /// decides what it shows (see `base::looksSecret`) and never logs them.
  virtual Inspected<EnvironmentVariable> environment(std::uint32_t processId) = 0;

  /// Its memory figures and its `largest` largest mappings by resident size. Cost: the kernel
  /// walks the process's page tables (Linux smaps_rollup, and smaps for the mappings), in the
  /// order of a millisecond per 100 MB of address space.
  virtual MemoryDetails memory(std::uint32_t processId, std::size_t largest) = 0;

  /// The private memory alone, as the list's column shows it; empty when it cannot be read.
  /// Cost: one page-table walk of the process (Linux smaps_rollup), so the list asks only for the
  /// rows it shows, and only while the column is shown.
  virtual std::optional<std::uint64_t> privateMemory(std::uint32_t processId) = 0;

  /// The files the process holds, for the search over every process: its open files that have a
  /// path, the distinct files mapped into its memory, its loaded modules. Kinds are given as the
  /// system knows them (a Linux shared object is a mapped file; a Windows DLL a module). Cost:
  /// its descriptors' links and its memory map, no page-table walk.
  virtual Inspected<HeldFile> heldFiles(std::uint32_t processId) = 0;
};

}  // namespace platform
