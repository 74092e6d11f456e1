// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/linux_proc_parser.h"

namespace platform::linuxos {

/// Owns one file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

/// Reads a small file at `fd` from offset 0 in one call into `buffer`. `std::nullopt` on an
/// error, or when the text fills the buffer (it may have been cut off). The proc file system
/// hands out a one-record file such as stat whole in a single read that has room for it.
std::optional<std::string_view> readSmallAt(int fd, char* buffer, std::size_t capacity);

/// The same through the file `relative` below `dirFd`, opened for this read only.
std::optional<std::string_view> readSmallFileAt(int dirFd, const char* relative, char* buffer,
                                                std::size_t capacity);

/// The target of the symbolic link `relative` below `dirFd`, however long.
std::optional<std::string> readLinkAt(int dirFd, const char* relative);

/// The stat of the process `processId` through `relative` below `dirFd`; `std::nullopt` when it
/// cannot be read or names another process (another id, or another start when `startTicks` is
/// given: the id has passed to a new process).
std::optional<PidStat> readPidStatAt(int dirFd, const char* relative, std::uint32_t processId,
                                     std::optional<std::uint64_t> startTicks = std::nullopt);

/// "<id>" or "<id>/<leaf>" for the folders and files below a proc root, without allocating.
class ProcPath {
 public:
  explicit ProcPath(std::uint32_t processId, std::string_view leaf = {});
  const char* c_str() const { return text_; }

 private:
  char text_[48];
};

/// How long the executable path that a snapshot read stands in for another read of the link:
/// one refresh interval, so that a pass that asks for the paths of the processes it has just
/// listed reads no link twice.
inline constexpr std::chrono::milliseconds kExecutableLifetime{1000};

/// The descriptors of the soft limit of open files that the cache leaves to the rest of the
/// program: the settings store, the display connection, the file information's reads.
inline constexpr int kReservedFiles = 512;

/// How long a process that has not run since the last snapshot goes at most without its stat
/// and statm read anew, unless `ProcFileCache::setFullReadInterval` says otherwise.
inline constexpr std::chrono::milliseconds kDefaultFullReadInterval{5000};

class FdBudget;

/// One process, named by its id and its start, as the cache knows it.
///
/// On a proc file system its schedstat, stat and statm files stay open ("pinned") while the
/// descriptor budget allows, schedstat first: it is the file read every snapshot. The kernel ties
/// an open proc file to the process it was opened on, so a read through it fails once that process
/// is gone, even after its id has passed to another process. Without pinned files, reads go through
/// the paths and the start tells whether the id still names this process.
///
/// Thread: any thread; one mutex guards the executable.
class CachedProcess {
 public:
  CachedProcess(std::uint32_t processId, std::uint64_t startTicks, bool kernelThread);
  ~CachedProcess();
  CachedProcess(const CachedProcess&) = delete;
  CachedProcess& operator=(const CachedProcess&) = delete;

  std::uint32_t processId() const { return processId_; }
  std::uint64_t startTicks() const { return startTicks_; }
  bool kernelThread() const { return kernelThread_; }
  bool pinsStat() const { return statFd_.valid(); }
  bool pinsStatm() const { return statmFd_.valid(); }

  /// Reads through the pinned stat; `std::nullopt` once the process is gone (and always when
  /// the file is not pinned).
  std::optional<PidStat> readStat() const;

  /// The resident pages that the pinned statm counts now (the exact count); `std::nullopt`
  /// once the process is gone, and always when the file is not pinned.
  std::optional<std::uint64_t> readResidentPages() const;

  /// The tool itself has just changed the process (its priority, a suspension): the next
  /// snapshot reads its stat and statm whether it ran or not. Any thread.
  void markChanged() { changed_.store(true, std::memory_order_relaxed); }

  /// Reads the process's io file into `buffer` through a file that the first call opens by
  /// `path` and keeps while the descriptor budget allows, so that each later read is one read
  /// (the Disk I/O column reads it every pass). The pinned stat, read after the opening, proves
  /// that the file opened is this process's. A file that cannot be opened (another user's
  /// process) is not tried again for the life of the entry. `std::nullopt` then, when the
  /// process is gone, and for an entry that pins no stat (the caller reads by path).
  std::optional<std::string_view> readIo(const char* path, char* buffer, std::size_t capacity);

  /// The executable path (without " (deleted)", empty when the link could not be read) as of the
  /// latest snapshot that listed the process, when that is younger than `kExecutableLifetime`.
  std::optional<std::string> freshExecutablePath() const;

  /// The name and the layout of the address space as stat shows them (start_code, end_code,
  /// start_stack). An exec replaces the address space and with it these; the kernel shows them
  /// only to a reader who may also read the exe link, so a change of access shows here too.
  struct ExecMarks {
    std::string name;
    std::uint64_t startCode = 0;
    std::uint64_t endCode = 0;
    std::uint64_t startStack = 0;
    bool operator==(const ExecMarks&) const = default;
  };

 private:
  friend class ProcFileCache;

  const std::uint32_t processId_;
  const std::uint64_t startTicks_;
  const bool kernelThread_;
  // Set before the entry is shared, never changed afterwards.
  FileDescriptor statFd_;
  FileDescriptor schedFd_;
  FileDescriptor statmFd_;
  /// The process has no schedstat to read (a kernel without scheduler statistics).
  bool schedMissing_ = false;
  std::shared_ptr<FdBudget> budget_;
  int heldFds_ = 0;

  std::mutex ioMutex_;
  FileDescriptor ioFd_;    // under ioMutex_
  bool ioOpened_ = false;  // under ioMutex_: the first read has tried to open it

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point listedAt_;
  std::string executablePath_;
  std::string executableName_;
  /// The marks of a reading made before the exe link was read; none: read the link again.
  std::optional<ExecMarks> marks_;

  std::atomic<bool> changed_{false};

  // Snapshot thread only.
  /// The number of the last snapshot that listed the process.
  std::uint64_t seenInSnapshot_ = 0;
  /// The stat of the last reading, its resident pages those of statm where statm was read.
  std::optional<PidStat> lastStat_;
  /// When stat and statm were last both read.
  std::chrono::steady_clock::time_point fullReadAt_;
  /// The main thread's run time of the last reading of schedstat, in nanoseconds.
  std::optional<std::uint64_t> schedNs_;
  /// What the process's threads that ended had run (the stat's total beyond the main thread's
  /// schedstat), measured once while the process has a single thread.
  std::optional<std::uint64_t> endedThreadsNs_;
  /// The run time handed out last: the next one is never less.
  std::uint64_t reportedRunNs_ = 0;
};

/// The processes of the latest snapshot, each with its pinned stat and its executable, so that a
/// snapshot reads only what can change: one read of each stat, the exe link only after an exec.
///
/// One snapshot runs at a time (`Snapshot` holds a lock for its life); the other members may be
/// called from any thread at the same time and hold a lock only to look an entry up. An entry is
/// dropped when a snapshot no longer lists its process or finds it gone; handles that still
/// share it keep its files open until they go.
///
/// Descriptors: the cache holds at most the soft limit of open files (read at each snapshot)
/// less `kReservedFiles` and what `leaveFiles` leaves to the program, one per process (its stat;
/// the io file too while the Disk I/O column reads it); the processes beyond are read by opening
/// their files for each read, and get a pinned file when a later snapshot finds room. The backend
/// raises the soft limit to the hard one when it is made, so the budget follows what the system
/// allows.
class ProcFileCache {
 public:
  /// `pinning`: the root is a proc file system, whose open files stay with their process.
  /// `ticksPerSecond`: the unit of the stat line's times (USER_HZ).
  explicit ProcFileCache(bool pinning, std::uint64_t ticksPerSecond = 100);
  ~ProcFileCache();
  ProcFileCache(const ProcFileCache&) = delete;
  ProcFileCache& operator=(const ProcFileCache&) = delete;

  /// What a snapshot learns about one listed process.
  struct Listed {
    /// Its resident pages are statm's exact count where statm could be read, else the stat
    /// line's approximate one. A process that has not run since the last snapshot (its
    /// schedstat unchanged, a single thread) hands over the stat of the last reading.
    PidStat stat;
    /// The processor time of all its threads in nanoseconds: from schedstat for a process with
    /// a single thread, else from the stat line's ticks; never less than the snapshot before
    /// handed out for the same process.
    std::uint64_t runNanoseconds = 0;
    /// The figures are those of the last reading (the process had not run).
    bool reused = false;
    /// File name of the exe link; when it cannot be read, the name `fallbackProcessName` gives
    /// (never empty); empty for a kernel thread.
    std::string executableName;
  };

  /// One snapshot: visit every listed id once, then let it go; what it did not visit is dropped.
  class Snapshot {
   public:
    /// `listedCount`: how many ids the listing holds, so that the descriptors are shared out
    /// among them (0: unknown).
    Snapshot(ProcFileCache& cache, int rootFd, std::size_t listedCount = 0);
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    /// Reads the process `processId`; `std::nullopt` when it is gone or not a process.
    /// `readAll`: read its stat and statm whether it ran or not (its parent has ended: the
    /// process is given to another without running).
    std::optional<Listed> visit(std::uint32_t processId, bool readAll = false);

   private:
    std::optional<Listed> refresh(const std::shared_ptr<CachedProcess>& known, bool readAll);
    std::optional<std::uint64_t> readSchedNs(const CachedProcess& process);
    std::optional<std::uint64_t> readResidentPages(const CachedProcess& process, int dirFd);
    /// Keeps what a reading found (`newStat`: `stat` is a new reading) and gives the run time
    /// to hand out.
    std::uint64_t noteReading(CachedProcess& process, const PidStat& stat,
                              std::optional<std::uint64_t> schedNs, bool fullRead, bool newStat);
    std::optional<Listed> create(std::uint32_t processId,
                                 const std::shared_ptr<CachedProcess>& previous);
    std::optional<Listed> store(const std::shared_ptr<CachedProcess>& process, PidStat stat,
                                std::optional<CachedProcess::ExecMarks> marks, int linkDirFd);
    bool stillRuns(const CachedProcess& process);
    void drop(std::uint32_t processId);

    ProcFileCache& cache_;
    std::unique_lock<std::mutex> serial_;
    int rootFd_;
    std::uint64_t number_;
    std::chrono::steady_clock::time_point now_;
    std::chrono::steady_clock::duration fullReadInterval_;
    int filesPerProcess_ = 3;
    std::vector<std::shared_ptr<CachedProcess>> dropped_;
  };

  /// The entry of the latest snapshot for `processId`, or null.
  std::shared_ptr<CachedProcess> find(std::uint32_t processId) const;

  /// Leaves `count` descriptors more than `kReservedFiles` to the rest of the program, from the
  /// next snapshot on. Any thread.
  void leaveFiles(std::size_t count) { extraReserve_.store(count, std::memory_order_relaxed); }
  /// The longest a process that does not run goes without its stat and statm read anew
  /// (`kDefaultFullReadInterval` until set). Any thread; the next snapshot follows it.
  void setFullReadInterval(std::chrono::milliseconds interval);

  /// `CachedProcess::markChanged` of the entry of `processId`, when there is one.
  void markChanged(std::uint32_t processId) const;

 private:
  using Map = std::unordered_map<std::uint32_t, std::shared_ptr<CachedProcess>>;

  const bool pinning_;
  std::atomic<std::size_t> extraReserve_{0};
  const std::uint64_t ticksPerSecond_;
  std::atomic<std::int64_t> fullReadIntervalMs_{kDefaultFullReadInterval.count()};
  std::shared_ptr<FdBudget> budget_;
  std::mutex snapshotMutex_;
  std::uint64_t snapshotNumber_ = 0;  // under snapshotMutex_
  std::unique_ptr<char[]> buffer_;    // under snapshotMutex_
  // Changed only by the snapshot that runs, under mapMutex_; that snapshot reads it without the
  // lock, since no one else writes it.
  Map processes_;
  mutable std::mutex mapMutex_;
};

}  // namespace platform::linuxos
