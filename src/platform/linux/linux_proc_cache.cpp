// SPDX-License-Identifier: MIT
#include "platform/linux/linux_proc_cache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::linuxos {

// Upper bound of a stat text; the kernel's own are a few hundred bytes, and anything
// longer did not come from it.
constexpr std::size_t kSmallFileLimit = 64 * 1024;
// Reads through pinned files, which only the kernel writes.
constexpr std::size_t kPinnedReadLimit = 4096;
// schedstat and statm are one short line of figures.
constexpr std::size_t kFigureLineLimit = 256;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
// Without a soft limit of open files, as if it were this.
constexpr rlim_t kUnlimitedFiles = 1 << 20;

/// The files the cache may hold open, shared with its entries so that an entry which outlives
/// the cache (in a handle) still gives its files back.
class FdBudget {
 public:
  void setLimit(int limit) { limit_.store(limit, std::memory_order_relaxed); }
  bool canTake(int count) const {
    return held_.load(std::memory_order_relaxed) + count <= limit_.load(std::memory_order_relaxed);
  }
  bool take(int count) {
    int held = held_.load(std::memory_order_relaxed);
    while (held + count <= limit_.load(std::memory_order_relaxed)) {
      if (held_.compare_exchange_weak(held, held + count, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void give(int count) { held_.fetch_sub(count, std::memory_order_relaxed); }

 private:
  std::atomic<int> limit_{0};
  std::atomic<int> held_{0};
};

namespace {

std::optional<CachedProcess::ExecMarks> execMarksOf(const PidStat& stat) {
  if (!stat.codeLayout) return std::nullopt;
  const auto& layout = *stat.codeLayout;
  return CachedProcess::ExecMarks{stat.name, layout[0], layout[1], layout[2]};
}

std::optional<PidStat> parseStatOf(std::string_view text, std::uint32_t processId,
                                   std::optional<std::uint64_t> startTicks = std::nullopt) {
  auto stat = parsePidStat(text);
  if (!stat || stat->processId != processId) return std::nullopt;
  if (startTicks && stat->startTicks != *startTicks) return std::nullopt;
  return stat;
}

// The exe link's target without " (deleted)"; empty when it cannot be read.
std::string executablePathAt(int dirFd, const char* relative) {
  const auto target = readLinkAt(dirFd, relative);
  if (!target) return {};
  return std::string(stripDeletedSuffix(*target).first);
}

// The start of a command line, enough for its first argument: `std::nullopt` when it cannot be
// read or its first argument runs past what is read.
std::optional<std::string> commandLineStartAt(int dirFd, const char* relative) {
  char buffer[4096];
  const FileDescriptor fd(::openat(dirFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  while (true) {
    const ssize_t got = ::pread(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(got));
    if (text.size() == sizeof buffer && text.find('\0') == std::string_view::npos) {
      return std::nullopt;
    }
    return std::string(text);
  }
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::string_view> readSmallAt(int fd, char* buffer, std::size_t capacity) {
  while (true) {
    const ssize_t got = ::pread(fd, buffer, capacity, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || static_cast<std::size_t>(got) >= capacity) return std::nullopt;
    return std::string_view(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::string_view> readSmallFileAt(int dirFd, const char* relative, char* buffer,
                                                std::size_t capacity) {
  const FileDescriptor fd(::openat(dirFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  return readSmallAt(fd.get(), buffer, capacity);
}

std::optional<std::string> readLinkAt(int dirFd, const char* relative) {
  std::string target(256, '\0');
  while (target.size() <= 64 * 1024) {
    const ssize_t got = ::readlinkat(dirFd, relative, target.data(), target.size());
    if (got < 0) return std::nullopt;
    // readlink() truncates silently: a result that fills the buffer may be cut short.
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 4);
  }
  return std::nullopt;
}

std::optional<PidStat> readPidStatAt(int dirFd, const char* relative, std::uint32_t processId,
                                     std::optional<std::uint64_t> startTicks) {
  char buffer[kSmallFileLimit];
  const auto text = readSmallFileAt(dirFd, relative, buffer, sizeof buffer);
  return text ? parseStatOf(*text, processId, startTicks) : std::nullopt;
}

ProcPath::ProcPath(std::uint32_t processId, std::string_view leaf) {
  char* end = std::to_chars(text_, text_ + 10, processId).ptr;
  if (!leaf.empty()) {
    leaf = leaf.substr(0, sizeof text_ - 12);
    *end++ = '/';
    std::memcpy(end, leaf.data(), leaf.size());
    end += leaf.size();
  }
  *end = '\0';
}

CachedProcess::CachedProcess(std::uint32_t processId, std::uint64_t startTicks, bool kernelThread)
    : processId_(processId), startTicks_(startTicks), kernelThread_(kernelThread) {}

CachedProcess::~CachedProcess() {
  if (budget_) budget_->give(heldFds_);
}

std::optional<PidStat> CachedProcess::readStat() const {
  if (!pinsStat()) return std::nullopt;
  char buffer[kPinnedReadLimit];
  const auto text = readSmallAt(statFd_.get(), buffer, sizeof buffer);
  return text ? parseStatOf(*text, processId_, startTicks_) : std::nullopt;
}

std::optional<std::uint64_t> CachedProcess::readResidentPages() const {
  if (!pinsStatm()) return std::nullopt;
  char buffer[kFigureLineLimit];
  const auto text = readSmallAt(statmFd_.get(), buffer, sizeof buffer);
  return text ? parseStatmResidentPages(*text) : std::nullopt;
}

std::optional<std::string_view> CachedProcess::readIo(const char* path, char* buffer,
                                                      std::size_t capacity) {
  if (!pinsStat()) return std::nullopt;
  std::lock_guard lock(ioMutex_);
  if (!ioOpened_) {
    ioOpened_ = true;
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // Opened after the id might have passed to another process: only while the pinned stat
    // still reads is the id this process's.
    if (!fd.valid() || !readStat()) return std::nullopt;
    if (budget_ && budget_->take(1)) {
      ioFd_ = std::move(fd);
      ++heldFds_;
    } else {
      return readSmallAt(fd.get(), buffer, capacity);
    }
  }
  if (!ioFd_.valid()) return std::nullopt;
  return readSmallAt(ioFd_.get(), buffer, capacity);
}

std::optional<std::string> CachedProcess::freshExecutablePath() const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (now - listedAt_ >= kExecutableLifetime) return std::nullopt;
  return executablePath_;
}

ProcFileCache::ProcFileCache(bool pinning, std::uint64_t ticksPerSecond)
    : pinning_(pinning),
      ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 100),
      budget_(std::make_shared<FdBudget>()),
      buffer_(std::make_unique<char[]>(kSmallFileLimit)) {}

ProcFileCache::~ProcFileCache() = default;

std::shared_ptr<CachedProcess> ProcFileCache::find(std::uint32_t processId) const {
  std::lock_guard lock(mapMutex_);
  const auto it = processes_.find(processId);
  return it == processes_.end() ? nullptr : it->second;
}

void ProcFileCache::setFullReadInterval(std::chrono::milliseconds interval) {
  fullReadIntervalMs_.store(std::max<std::int64_t>(0, interval.count()), std::memory_order_relaxed);
}

void ProcFileCache::markChanged(std::uint32_t processId) const {
  if (const auto process = find(processId)) process->markChanged();
}

ProcFileCache::Snapshot::Snapshot(ProcFileCache& cache, int rootFd, std::size_t listedCount)
    : cache_(cache), serial_(cache.snapshotMutex_), rootFd_(rootFd) {
  number_ = ++cache_.snapshotNumber_;
  now_ = std::chrono::steady_clock::now();
  fullReadInterval_ =
      std::chrono::milliseconds(cache_.fullReadIntervalMs_.load(std::memory_order_relaxed));
  int limit = 0;
  rlimit files{};
  if (cache_.pinning_ && ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t soft = files.rlim_cur == RLIM_INFINITY ? kUnlimitedFiles : files.rlim_cur;
    const rlim_t reserve =
        kReservedFiles +
        std::min<rlim_t>(cache_.extraReserve_.load(std::memory_order_relaxed), kUnlimitedFiles);
    const rlim_t usable = std::min<rlim_t>(soft, kUnlimitedFiles);
    limit = usable > reserve ? static_cast<int>(usable - reserve) : 0;
  }
  cache_.budget_->setLimit(limit);
  // Every process gets its schedstat pinned before any gets more: that one is read every
  // snapshot, stat and statm only when the process ran.
  if (listedCount > 0) {
    filesPerProcess_ = static_cast<int>(
        std::clamp<std::size_t>(static_cast<std::size_t>(limit) / listedCount, 1, 3));
  }
}

ProcFileCache::Snapshot::~Snapshot() {
  {
    std::lock_guard lock(cache_.mapMutex_);
    for (auto it = cache_.processes_.begin(); it != cache_.processes_.end();) {
      if (it->second->seenInSnapshot_ == number_) {
        ++it;
        continue;
      }
      dropped_.push_back(std::move(it->second));
      it = cache_.processes_.erase(it);
    }
  }
  // Closing files costs a system call each; it happens after the lock is given back.
  dropped_.clear();
}

void ProcFileCache::Snapshot::drop(std::uint32_t processId) {
  std::lock_guard lock(cache_.mapMutex_);
  const auto it = cache_.processes_.find(processId);
  if (it == cache_.processes_.end()) return;
  dropped_.push_back(std::move(it->second));
  cache_.processes_.erase(it);
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::visit(std::uint32_t processId,
                                                                    bool readAll) {
  // Only a snapshot changes the map, and this is the one that runs: no lock to look up.
  const auto it = cache_.processes_.find(processId);
  const std::shared_ptr<CachedProcess> known = it == cache_.processes_.end() ? nullptr : it->second;
  if (known) {
    // A known process without its files pinned is read through its paths, unless there is room
    // now to pin them.
    // It holds what its share of the descriptors gives (schedstat first), or there is no room
    // for more: a process beyond the budget gets its files when a later snapshot finds room.
    const int pinnable = known->schedMissing_ ? 2 : 3;
    const int pinned = static_cast<int>(known->schedFd_.valid()) +
                       static_cast<int>(known->statFd_.valid()) +
                       static_cast<int>(known->statmFd_.valid());
    const bool wantsMore = cache_.pinning_ && pinned < std::min(pinnable, filesPerProcess_);
    if (!wantsMore || !cache_.budget_->canTake(filesPerProcess_)) {
      if (auto listed = refresh(known, readAll)) return listed;
    }
  }
  // A new process, one that ended (its id may have passed to another), or one to pin.
  return create(processId, known);
}

std::optional<std::uint64_t> ProcFileCache::Snapshot::readSchedNs(const CachedProcess& process) {
  if (process.schedMissing_) return std::nullopt;
  char buffer[kFigureLineLimit];
  const auto text =
      process.schedFd_.valid()
          ? readSmallAt(process.schedFd_.get(), buffer, sizeof buffer)
          : readSmallFileAt(rootFd_, ProcPath(process.processId(), "schedstat").c_str(), buffer,
                            sizeof buffer);
  return text ? parseSchedstatRunNanoseconds(*text) : std::nullopt;
}

std::optional<std::uint64_t> ProcFileCache::Snapshot::readResidentPages(
    const CachedProcess& process, int dirFd) {
  if (process.pinsStatm()) return process.readResidentPages();
  char buffer[kFigureLineLimit];
  const auto text = dirFd >= 0
                        ? readSmallFileAt(dirFd, "statm", buffer, sizeof buffer)
                        : readSmallFileAt(rootFd_, ProcPath(process.processId(), "statm").c_str(),
                                          buffer, sizeof buffer);
  return text ? parseStatmResidentPages(*text) : std::nullopt;
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::refresh(
    const std::shared_ptr<CachedProcess>& known, bool readAll) {
  const bool changed = known->changed_.exchange(false, std::memory_order_relaxed);
  const bool due =
      readAll || changed || !known->lastStat_ || now_ - known->fullReadAt_ >= fullReadInterval_;
  // schedstat counts the main thread only: it tells that a process did not run when that thread
  // is all there is. Such a process has not changed its times, its threads or its state; its
  // memory may have (reclaim, shared pages), which the reading every interval catches up with.
  const auto schedNs = readSchedNs(*known);
  if (!due && schedNs && known->schedNs_ == schedNs && known->lastStat_->threadCount == 1) {
    Listed listed;
    listed.runNanoseconds = noteReading(*known, *known->lastStat_, schedNs, false, false);
    listed.stat = *known->lastStat_;
    listed.reused = true;
    {
      std::lock_guard lock(known->mutex_);
      known->listedAt_ = std::chrono::steady_clock::now();
      listed.executableName = known->executableName_;
    }
    known->seenInSnapshot_ = number_;
    return listed;
  }

  char* const buffer = cache_.buffer_.get();
  const std::uint32_t processId = known->processId();
  const bool pinned = known->pinsStat();
  const auto text = pinned ? readSmallAt(known->statFd_.get(), buffer, kSmallFileLimit)
                           : readSmallFileAt(rootFd_, ProcPath(processId, "stat").c_str(), buffer,
                                             kSmallFileLimit);
  auto stat = text ? parseStatOf(*text, processId, known->startTicks()) : std::nullopt;
  if (!stat || stat->isKernelThread() != known->kernelThread()) return std::nullopt;
  // The memory is read again when the process ran (by its main thread's run time, or its
  // ticks where it has more threads) or it is due.
  // (A reading is due whenever there is no last one.)
  const bool fullRead = due || (schedNs && known->schedNs_ != schedNs) ||
                        stat->userTicks + stat->systemTicks !=
                            known->lastStat_->userTicks + known->lastStat_->systemTicks;
  if (fullRead) {
    if (const auto pages = readResidentPages(*known, -1)) stat->residentPages = pages;
  } else {
    stat->residentPages = known->lastStat_->residentPages;
  }
  auto marks = execMarksOf(*stat);
  auto listed = store(known, std::move(*stat), std::move(marks), -1);
  if (!listed) return std::nullopt;
  listed->runNanoseconds = noteReading(*known, listed->stat, schedNs, fullRead, true);
  return listed;
}

std::uint64_t ProcFileCache::Snapshot::noteReading(CachedProcess& process, const PidStat& stat,
                                                   std::optional<std::uint64_t> schedNs,
                                                   bool fullRead, bool newStat) {
  const std::uint64_t ticks = stat.userTicks + stat.systemTicks;
  const std::uint64_t perSecond = cache_.ticksPerSecond_;
  const std::uint64_t statNs = ticks / perSecond * kNanosecondsPerSecond +
                               ticks % perSecond * kNanosecondsPerSecond / perSecond;
  std::uint64_t runNs = statNs;
  if (schedNs && stat.threadCount == 1) {
    // The stat line counts the threads that ended too; the main thread's schedstat does not.
    // Their share is measured once and added on, so that the total goes on from where the
    // stat line stood. The stat line's ticks are cut to whole ticks and read a moment later:
    // a difference below a tick is no ended thread.
    if (!process.endedThreadsNs_) {
      const std::uint64_t tickNs = kNanosecondsPerSecond / perSecond;
      process.endedThreadsNs_ = statNs > *schedNs + tickNs ? statNs - *schedNs : 0;
    }
    runNs = *schedNs + *process.endedThreadsNs_;
  } else {
    process.endedThreadsNs_.reset();
  }
  // Moving from one count to the other (a thread started or ended) may step back by less than a
  // tick: the time handed out never goes back.
  runNs = std::max(runNs, process.reportedRunNs_);
  process.reportedRunNs_ = runNs;
  process.schedNs_ = schedNs;
  if (fullRead) process.fullReadAt_ = now_;
  if (newStat) process.lastStat_ = stat;
  return runNs;
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::create(
    std::uint32_t processId, const std::shared_ptr<CachedProcess>& previous) {
  char* const buffer = cache_.buffer_.get();
  // Everything goes through the process's folder, opened once: the folder stays with the
  // process that had the id when it was opened, so all reads are of that one process.
  const FileDescriptor dirFd(
      ::openat(rootFd_, ProcPath(processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto openInFolder = [&](const char* leaf) {
    return dirFd.valid() ? FileDescriptor(::openat(dirFd.get(), leaf, O_RDONLY | O_CLOEXEC))
                         : FileDescriptor();
  };
  // schedstat before stat: the stat line, read after it, has counted at least as much.
  FileDescriptor schedFd = openInFolder("schedstat");
  char figures[kFigureLineLimit];
  const auto schedText =
      schedFd.valid() ? readSmallAt(schedFd.get(), figures, sizeof figures) : std::nullopt;
  const auto schedNs = schedText ? parseSchedstatRunNanoseconds(*schedText) : std::nullopt;
  FileDescriptor statFd = openInFolder("stat");
  const auto text =
      statFd.valid() ? readSmallAt(statFd.get(), buffer, kSmallFileLimit) : std::nullopt;
  auto stat = text ? parseStatOf(*text, processId) : std::nullopt;
  if (!stat) {
    if (previous) drop(processId);
    return std::nullopt;  // ended since the listing, or not a process
  }
  FileDescriptor statmFd = openInFolder("statm");
  const auto statmText =
      statmFd.valid() ? readSmallAt(statmFd.get(), figures, sizeof figures) : std::nullopt;
  if (const auto pages = statmText ? parseStatmResidentPages(*statmText) : std::nullopt) {
    stat->residentPages = pages;
  }
  auto marks = execMarksOf(*stat);

  const bool kernelThread = stat->isKernelThread();
  auto process = std::make_shared<CachedProcess>(processId, stat->startTicks, kernelThread);
  // A kernel without scheduler statistics has no schedstat: such a process is read in full
  // every snapshot.
  process->schedMissing_ = !schedNs;
  if (cache_.pinning_) {
    // schedstat first, read every snapshot; then stat and statm, read when the process ran.
    int room = filesPerProcess_;
    for (FileDescriptor* fd : {&schedFd, &statFd, &statmFd}) {
      if (room == 0 || !fd->valid()) continue;
      if (fd == &schedFd && !schedNs) continue;
      if (!cache_.budget_->take(1)) break;
      --room;
      ++process->heldFds_;
      FileDescriptor& kept = fd == &schedFd  ? process->schedFd_
                             : fd == &statFd ? process->statFd_
                                             : process->statmFd_;
      kept = std::move(*fd);
    }
    if (process->heldFds_ > 0) process->budget_ = cache_.budget_;
  }
  // The same process seen before (it gets its files now): what was read of it still holds.
  if (previous && previous->startTicks() == stat->startTicks &&
      previous->kernelThread() == kernelThread) {
    std::lock_guard lock(previous->mutex_);
    process->executablePath_ = previous->executablePath_;
    process->executableName_ = previous->executableName_;
    process->marks_ = previous->marks_;
    process->endedThreadsNs_ = previous->endedThreadsNs_;
    process->reportedRunNs_ = previous->reportedRunNs_;
  }
  {
    std::lock_guard lock(cache_.mapMutex_);
    auto& slot = cache_.processes_[processId];
    if (slot) dropped_.push_back(std::move(slot));
    slot = process;
  }
  auto listed = store(process, std::move(*stat), std::move(marks), dirFd.get());
  if (!listed) return std::nullopt;
  listed->runNanoseconds = noteReading(*process, listed->stat, schedNs, true, true);
  return listed;
}

bool ProcFileCache::Snapshot::stillRuns(const CachedProcess& process) {
  if (process.pinsStat()) return process.readStat().has_value();
  return readPidStatAt(rootFd_, ProcPath(process.processId(), "stat").c_str(), process.processId(),
                       process.startTicks())
      .has_value();
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::store(
    const std::shared_ptr<CachedProcess>& process, PidStat stat,
    std::optional<CachedProcess::ExecMarks> marks, int linkDirFd) {
  bool readLink = false;
  if (!process->kernelThread()) {
    std::lock_guard lock(process->mutex_);
    readLink = !marks || !process->marks_ || *marks != *process->marks_;
  }
  std::string executablePath;
  std::string executableName;
  if (readLink) {
    // Without a readable link (a zombie, another user's process) the process goes by the program
    // its command line names, else by the kernel's short name; never by nothing.
    const auto nameWithoutLink = [&](std::optional<std::string> commandLine) {
      return fallbackProcessName(commandLine.value_or(std::string()), stat.name,
                                 process->processId());
    };
    if (linkDirFd >= 0) {
      executablePath = executablePathAt(linkDirFd, "exe");
      if (executablePath.empty())
        executableName = nameWithoutLink(commandLineStartAt(linkDirFd, "cmdline"));
    } else {
      // Through the id: a read of the same process after it proves the link was its own.
      executablePath = executablePathAt(rootFd_, ProcPath(process->processId(), "exe").c_str());
      if (executablePath.empty()) {
        executableName = nameWithoutLink(
            commandLineStartAt(rootFd_, ProcPath(process->processId(), "cmdline").c_str()));
      }
      if (!stillRuns(*process)) {
        drop(process->processId());
        return std::nullopt;
      }
    }
  }

  Listed listed;
  {
    std::lock_guard lock(process->mutex_);
    if (readLink) {
      process->executableName_ = executablePath.empty() ? std::move(executableName)
                                                        : std::string(fileNamePart(executablePath));
      process->executablePath_ = std::move(executablePath);
      // The marks were read before the link: an exec after them shows as other marks next time.
      process->marks_ = std::move(marks);
    }
    process->listedAt_ = std::chrono::steady_clock::now();
    listed.executableName = process->executableName_;
  }
  process->seenInSnapshot_ = number_;
  listed.stat = std::move(stat);
  return listed;
}

}  // namespace platform::linuxos
