// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ProcessInspection;

/// How a process runs at the moment the system was asked. `Unknown` where the system does not
/// tell (or the backend does not ask it).
enum class ProcessState {
  Unknown,
  Running,      ///< on a processor or ready to run (Linux R)
  Sleeping,     ///< waiting for an event, interruptible (S)
  DiskSleep,    ///< waiting for the hardware, uninterruptible (D)
  Stopped,      ///< stopped by a signal until it is continued (T): a suspended process
  TracingStop,  ///< held by a debugger that traces it (t)
  Zombie,       ///< ended, its parent has not collected its exit status yet (Z)
  Dead,         ///< being removed (X)
  Idle,         ///< an idle kernel thread (I)
};

/// Process times in 100-nanosecond units. `creation` and `exit` count from 1601-01-01 UTC
/// (the file-time epoch); `kernel` and `user` are durations. All zero when unknown.
struct ProcessTimes {
  std::uint64_t creation = 0;
  std::uint64_t exit = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

/// One process as the system's process snapshot lists it.
///
/// The numbers are the ones the list copies into the process's row unchanged
/// (`sampling::copyEntry`).
struct ProcessEntry {
  std::uint32_t processId = 0;
  std::uint32_t threadCount = 0;
  std::uint32_t parentProcessId = 0;
  /// Base priority of the process's threads: 4 idle, 6 below normal, 8 normal,
  /// 10 above normal, 13 high, 24 real time.
  std::int32_t priorityBase = 0;
  /// The bare executable file name (UTF-8), never a full path on the supported systems.
  std::string exeFile;
  /// The state the snapshot saw, `Unknown` where the snapshot does not tell. Windows tells it
  /// by the process's threads: `Stopped` when all are suspended, `Running` when one runs or is
  /// ready, else `Sleeping`.
  ProcessState state = ProcessState::Unknown;

  /// What a backend whose snapshot reads them anyway hands over with the entry, as of the
  /// snapshot, so that a pass over all processes is one sweep (Linux reads each stat file once
  /// per snapshot): the times that `ProcessHandle::times` would give (creation time included),
  /// and the working set in bytes that `ProcessHandle::workingSet` would give. Empty where the
  /// backend does not read them with its snapshot; callers then `open` the process. An entry
  /// with `times` counts as a process that could be opened.
  std::optional<ProcessTimes> times;
  std::optional<std::uint64_t> workingSet;
};

/// Bytes that a process made the storage layer read and write since it started (Linux:
/// read_bytes and write_bytes of /proc/<pid>/io). Reads served from the page cache and data
/// passed through pipes or terminals are not counted on Linux; Windows counts every transfer of
/// the process (its read and write transfer counts: files, devices, pipes, the network).
struct IoCounters {
  std::uint64_t readBytes = 0;
  std::uint64_t writtenBytes = 0;

  bool operator==(const IoCounters&) const = default;
};

/// The parts of `ProcessStatus` that `ProcessSource::status` is asked for, as bits: each costs
/// a read of its own per process, so a caller asks only for what it shows.
enum StatusField : std::uint32_t {
  kStatusUser = 1u << 0,      ///< `realUserId` and `userName`
  kStatusIo = 1u << 1,        ///< `io`
  kStatusNice = 1u << 2,      ///< `niceValue`
  kStatusResident = 1u << 3,  ///< `residentBytes`
};

/// What `ProcessSource::status` found out; a part not asked for, or that could not be read, is
/// empty.
struct ProcessStatus {
  /// The real user (Linux: the first figure of the "Uid:" line of /proc/<pid>/status). Always
  /// empty on Windows, whose accounts are security identifiers, not numbers.
  std::optional<std::uint32_t> realUserId;
  /// The name of the real user; empty when unknown, and then the caller may show the number.
  std::string userName;
  /// `std::nullopt` when the system does not let this user read them (another user's process
  /// without privilege, a kernel thread on some systems) or the process is gone.
  std::optional<IoCounters> io;
  /// The nice value of the process (-20 highest to 19 lowest; Linux: of its main thread, as
  /// `getpriority` tells it). Always empty on Windows, whose priorities are classes, not nice
  /// values.
  std::optional<int> niceValue;
  /// The resident set in bytes, counted exactly (Linux: statm's second figure, as ps shows it;
  /// the snapshot's figure comes from the stat line, whose count the kernel only approximates).
  /// Empty where the backend has no more exact figure than its snapshot's (Windows).
  std::optional<std::uint64_t> residentBytes;
};

/// Which file a process runs, and which version of it: a file replaced or changed in place has
/// another stamp. Compared whole only.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  /// When the file's status last changed (Linux: ctime), in nanoseconds since the Unix epoch.
  std::int64_t changeTime = 0;

  bool operator==(const FileStamp&) const = default;
};

/// A process named by its id together with its creation time (file-time units). Every
/// operation that acts on a process some time after it was seen takes one, so that a
/// recycled id never leads to an unrelated process.
struct ProcessIdentity {
  std::uint32_t processId = 0;
  std::uint64_t creationTime = 0;
};

/// One module (the executable or a shared library) mapped into a process.
struct ModuleEntry {
  std::string path;               ///< full path, UTF-8
  std::uint64_t baseAddress = 0;  ///< where the module starts in the process's address space
  std::uint64_t size = 0;         ///< bytes mapped from the base address on
  bool deleted = false;           ///< the file was deleted or replaced after it was mapped
};

/// The priority classes of the priority commands, in the order of their menu.
enum class PriorityClass { RealTime, High, AboveNormal, Normal, BelowNormal, Idle };

/// The processors a process may run on: entry i is processor i of the machine (the system's
/// numbering, 0 first). Its size is the machine's processor count as the system reports it.
using ProcessorSet = std::vector<bool>;

/// How the system schedules a process's disk reads and writes against other processes'.
/// Linux: the I/O scheduling classes of `ioprio_set` (`RealTime` and `BestEffort` with a level,
/// 0 first served, 7 last; `Idle` served only when no other process waits for the disk); `None`
/// is a process that set no class, served as best effort at a level that follows its nice value.
/// Windows: the process's I/O priority hint (`Idle` very low, `BestEffort` levels 5-7 low, 0-4
/// normal, `RealTime` high).
enum class IoClass { None, RealTime, BestEffort, Idle };

struct IoPriority {
  IoClass ioClass = IoClass::None;
  int level = 4;  ///< 0-7, for `RealTime` and `BestEffort` (and what `None` is served at)
  bool operator==(const IoPriority&) const = default;
};

/// What an operation on a live process came to, and when it was refused, why, as far as the
/// system tells.
///
/// Compares with a `Status` directly (`result == ProcessActionResult::Done`) and converts from
/// one, so that a bare status stands for a result without details.
struct ProcessActionResult {
  enum Status {
    Done,          ///< the system carried the operation out
    Gone,          ///< no process with that id runs any more
    Replaced,      ///< the id now names another process (it was reused after the process ended)
    AccessDenied,  ///< the process runs but this user may not act on it
    Failed,        ///< any other refusal of the system
  };

  Status status = Done;
  /// The system's error number of the refusal (errno on Linux); 0 when there is none.
  int systemError = 0;
  /// For `AccessDenied`: the user name of the process's owner; empty when unknown.
  std::string owner;
  /// For `AccessDenied`: the process belongs to the user this tool runs as, so what was refused
  /// needs a privilege (raising a priority does) rather than another user's consent.
  bool ownProcess = false;

  // Implicit: a bare status is a result without details.
  ProcessActionResult(Status result = Done) : status(result) {}
  bool operator==(Status other) const { return status == other; }
  bool operator==(const ProcessActionResult&) const = default;
};

/// How `ProcessSource::terminate` ends a process.
enum class TerminateMode {
  /// Asks the process to end (Linux: SIGTERM), so that it can save and clean up; it may take a
  /// moment, or refuse by ignoring the request. Where the system has no such request, the same
  /// as `Immediate` (Windows: `TerminateProcess` for both).
  Gentle,
  /// Ends the process at once, without its cooperation (Linux: SIGKILL).
  Immediate,
};

/// An opened process. Obtained from `ProcessSource::open`; closing is destroying it.
///
/// Thread: any thread may use a handle, one thread at a time. The handle keeps naming the
/// process it was opened on: if the process ends, queries fail instead of reading another
/// process that got the same id (on Windows the handle keeps the ended process's object, whose
/// id no other process gets meanwhile: its times then carry the exit time, its working set is 0).
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;

  /// The process's times; `std::nullopt` when the system refuses them.
  virtual std::optional<ProcessTimes> times() = 0;

  /// The working set (resident memory) in bytes, 64-bit; 0 when it cannot be queried.
  virtual std::uint64_t workingSet() = 0;
};

/// The system's processes: snapshots, executable paths, command lines, modules, and the
/// operations that end a process or change its priority.
///
/// Thread: every member may be called from any thread, including the sampling worker and the
/// user-interface thread at the same time; implementations keep no state that needs a lock
/// beyond what they guard themselves. No call blocks for longer than the reads it makes.
///
/// Failure: no member throws for a process that is gone or inaccessible; each says how it
/// reports that. Errors of the implementation itself (out of memory) may throw.
class ProcessSource {
 public:
  virtual ~ProcessSource() = default;

  /// A snapshot of all processes, taken at once, in the system's order.
  /// `std::nullopt` when no snapshot can be taken (the walk then yields nothing).
  virtual std::optional<std::vector<ProcessEntry>> snapshot() = 0;

  /// Full path of the executable (first module) of a process, UTF-8; empty when the process
  /// is gone, cannot be inspected by this user, or has no executable file (kernel threads).
  /// Process 0 is not special here: callers handle it (it yields empty).
  virtual std::string executablePath(std::uint32_t processId) = 0;

  /// Opens a process for queries; `nullptr` when it is gone or cannot be inspected by this
  /// user. Process 0 cannot be opened.
  virtual std::unique_ptr<ProcessHandle> open(std::uint32_t processId) = 0;

  /// The command line the process was started with, as one line: arguments joined by
  /// blanks, an argument that holds a blank in double quotes. Empty when it cannot be read
  /// (gone, no access, kernel thread, zombie).
  virtual std::string commandLine(std::uint32_t processId) = 0;

  /// The title a process wrote over its command line, where the system lets a process do so
  /// (on Linux sshd shows "sshd: user [priv]", postgres "postgres: checkpointer"): such a command
  /// line is one text, not a program and its arguments. Empty for any other command line and
  /// when it cannot be read. The default is for systems whose command lines hold no titles.
  virtual std::string commandLineTitle(std::uint32_t processId) {
    (void)processId;
    return {};
  }

  /// The working folder of a process, as an absolute path: what a relative path on its command
  /// line (a script that an interpreter runs) is relative to. Empty when it cannot be read (gone,
  /// no access) and where the system does not tell it; the default is for such systems.
  virtual std::string workingFolder(std::uint32_t processId) {
    (void)processId;
    return {};
  }

  /// Leaves `count` more open files to the rest of the program (an HTTP server's connections)
  /// than a source that keeps files open between snapshots leaves by itself; the next snapshot
  /// sizes its files by it. Any thread. The default is for sources that keep no files open.
  virtual void leaveFiles(std::size_t count) { (void)count; }

  /// The tool's own process and those it was started from, nearest first: itself, its parent,
  /// that one's parent, and so on up to and including the leader of its session (on Linux the
  /// shell or terminal it was started from; on Windows, which has no session leaders, up to the
  /// first ancestor that is gone or younger than its child, whose id then names another
  /// process). The block enforcement never ends these. Process 0 and init are never in it. Read
  /// anew each call: a parent may end and the tool be handed to another.
  virtual std::vector<ProcessIdentity> ownLineage() = 0;

  /// Gives the memory that this tool freed back to the system, where its allocator keeps freed
  /// memory for reuse (after many rows went, which may be tens of megabytes). Linux: glibc's
  /// `malloc_trim`; Windows: the process heap compacted; elsewhere (another C library) nothing.
  /// Any thread; costs a few milliseconds, so the caller calls it after large drops only.
  virtual void releaseFreedMemory() {}

  /// The modules of a process in the system's order, the executable first; `std::nullopt`
  /// when no module list can be had (gone, no access).
  virtual std::optional<std::vector<ModuleEntry>> modules(std::uint32_t processId) = 0;

  /// Whether the process is one of the system's services: on Linux a process of a system
  /// service unit (its control group lies under `system.slice`), on Windows a process of
  /// session 0, where the service control manager starts services and no user's desktop runs. False
  /// when the process is gone, cannot be inspected, is process 0 or a kernel thread, or the system
  /// cannot tell. Reads what it needs each call.
  virtual bool isService(std::uint32_t processId) = 0;

  /// Ends the process, `Gentle`ly (asked to end) or at once (`Immediate`), with exit code 0
  /// where the system has exit codes. Refuses with `Replaced` when the live process with that id
  /// was created at another time, and with `Gone` when no process has the id or the process has
  /// ended and merely waits to be reaped. `Done` for `Gentle` means the request was delivered,
  /// not that the process has ended: a caller that must see it end asks again later with
  /// `Immediate` (End Process does so after a grace period; the block enforcement ends at once).
  /// It does not test `isCritical`: callers do, before they act.
  virtual ProcessActionResult terminate(const ProcessIdentity& process, TerminateMode mode) = 0;

  /// Sets the priority class of every thread of the process. Same identity check as
  /// `terminate`.
  virtual ProcessActionResult setPriorityClass(const ProcessIdentity& process,
                                               PriorityClass priority) = 0;

  /// The processors the process may run on (Linux: the affinity of its main thread; Windows: the
  /// process's affinity mask). `std::nullopt` when it is gone or this user may not inspect it.
  /// Read now. The defaults of these four are for a system that offers neither: nothing to
  /// read, every change refused with `Failed`.
  virtual std::optional<ProcessorSet> affinity(std::uint32_t processId) {
    (void)processId;
    return std::nullopt;
  }

  /// Lets every thread of the process run on `processors` only. Same identity check as
  /// `terminate`. A set without any processor, or naming none the machine has online, is refused
  /// with `Failed` (EINVAL) before anything changes.
  virtual ProcessActionResult setAffinity(const ProcessIdentity& process,
                                          const ProcessorSet& processors) {
    (void)process;
    (void)processors;
    return ProcessActionResult::Failed;
  }

  /// The I/O priority of the process (Linux: of its main thread). `std::nullopt` when it is gone,
  /// this user may not inspect it, or the system does not tell (then the commands stay off).
  virtual std::optional<IoPriority> ioPriority(std::uint32_t processId) {
    (void)processId;
    return std::nullopt;
  }

  /// Sets the I/O priority of every thread of the process. Same identity check as `terminate`.
  /// `RealTime` needs an administrator (Linux: CAP_SYS_ADMIN) and is refused with
  /// `AccessDenied` otherwise, as the system refuses it.
  virtual ProcessActionResult setIoPriority(const ProcessIdentity& process,
                                            IoPriority priority) {
    (void)process;
    (void)priority;
    return ProcessActionResult::Failed;
  }

  /// What the system tells of the process `processId` beyond its snapshot entry: the parts of
  /// `fields` (a set of `StatusField` bits), each read now. The id is not checked against a
  /// creation time: callers ask right after the snapshot that listed the process, as they do
  /// for its command line. Everything empty for process 0, a process that is gone, or one this
  /// user may not inspect. User names are looked up once per user id and kept for a while
  /// (`kUserNameLifetime` on Linux and Windows), so a name costs a lookup in the user database
  /// per user, not per process.
  virtual ProcessStatus status(std::uint32_t processId, std::uint32_t fields) = 0;

  /// Suspends every thread of the process until `resume` (Linux: SIGSTOP; Windows: each thread
  /// suspended once, a thread suspended already left at its count). Same identity check
  /// as `terminate`; a zombie answers `Gone`. `Done` means the request was delivered: the
  /// process shows as `ProcessState::Stopped` once the system has stopped it, at once in
  /// practice. Suspending a stopped process changes nothing and answers `Done`. It does not test
  /// `isCritical`: callers do, before they act.
  virtual ProcessActionResult suspend(const ProcessIdentity& process) = 0;

  /// Lets a suspended (stopped) process run on (Linux: SIGCONT; Windows: each thread resumed
  /// once). Same identity check as
  /// `terminate`; resuming a process that runs changes nothing and answers `Done`. It does not
  /// test `isCritical`: callers do, before they act.
  virtual ProcessActionResult resume(const ProcessIdentity& process) = 0;

  /// Whether the process is one that the system or the user's session cannot do without, and
  /// so is never ended or blocked: on Linux init (id 1), the idle task (id 0) and the kernel's
  /// threads, the core system daemons and the display server, compositor, window manager and
  /// session manager of a desktop, each recognised by its package-owned executable path; on
  /// Windows the idle process, the kernel (id 4) and the programs of `kWindowsCriticalNames` that
  /// run from the system folder itself (a copy elsewhere is an ordinary program). False when no
  /// live process has that identity (there is nothing to protect, and any action on it is refused
  /// as `Gone` or `Replaced`).
  ///
  /// Cost: answers are kept per identity, so that asking about every row on every tick costs a
  /// lookup and at most one small read per process; the first answer about a program that may be
  /// critical can read the package database once.
  virtual bool isCritical(const ProcessIdentity& process) = 0;

  /// The stamp of the file that the process runs (its executable), so that what was learnt of
  /// one process's program can stand for another's; `std::nullopt` when the process is gone,
  /// cannot be inspected, or the system does not tell it cheaply (the default).
  virtual std::optional<FileStamp> executableStamp(std::uint32_t processId) {
    (void)processId;
    return std::nullopt;
  }

  /// The longest a process that has not run goes between two readings of all its figures by
  /// `snapshot`, where the backend reads only what changed (Linux: the stat line and the
  /// memory of a process are read again when it ran, when the source itself changed it, and at
  /// least this often, since memory can change without the process running). Any thread; the
  /// next snapshot follows it. The default is for backends that read everything each snapshot.
  virtual void setFullReadInterval(std::chrono::milliseconds interval) { (void)interval; }

  /// Asks for the widest right to inspect other users' processes that this user may have, where
  /// the system grants such a right on request (Windows: the debug privilege of the tool's own
  /// token). Returns false when it was refused; callers report nothing, since without it other
  /// users' processes show what can be read of them. Call once, before the first snapshot. Where
  /// what a user may inspect is settled without asking (Linux: the kernel decides per process),
  /// it does nothing and returns true.
  virtual bool requestInspectionRights() = 0;

  /// The look into a process beyond its row (threads, open files, sockets, environment, memory)
  /// and the files every process holds (`process_inspection.h`); it lives as long as this source.
  /// Null where a source offers none (the default, for sources made for one test).
  virtual ProcessInspection* inspection() { return nullptr; }
};

}  // namespace platform
