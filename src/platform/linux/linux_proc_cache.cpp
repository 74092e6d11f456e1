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

ProcFileCache::ProcFileCache(bool pinning)
    : pinning_(pinning),
      budget_(std::make_shared<FdBudget>()),
      buffer_(std::make_unique<char[]>(kSmallFileLimit)) {}

ProcFileCache::~ProcFileCache() = default;

std::shared_ptr<CachedProcess> ProcFileCache::find(std::uint32_t processId) const {
  std::lock_guard lock(mapMutex_);
  const auto it = processes_.find(processId);
  return it == processes_.end() ? nullptr : it->second;
}

ProcFileCache::Snapshot::Snapshot(ProcFileCache& cache, int rootFd)
    : cache_(cache), serial_(cache.snapshotMutex_), rootFd_(rootFd) {
  number_ = ++cache_.snapshotNumber_;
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

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::visit(std::uint32_t processId) {
  // Only a snapshot changes the map, and this is the one that runs: no lock to look up.
  const auto it = cache_.processes_.find(processId);
  const std::shared_ptr<CachedProcess> known = it == cache_.processes_.end() ? nullptr : it->second;
  if (known) {
    // A known process without a pinned stat is read through its path, unless there is room now
    // to pin it.
    const bool roomToPin = cache_.pinning_ && cache_.budget_->canTake(1);
    if (known->pinsStat() || !roomToPin) {
      if (auto listed = refresh(known)) return listed;
    }
  }
  // A new process, one that ended (its id may have passed to another), or one to pin.
  return create(processId, known);
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::refresh(
    const std::shared_ptr<CachedProcess>& known) {
  char* const buffer = cache_.buffer_.get();
  const std::uint32_t processId = known->processId();
  const bool pinned = known->pinsStat();
  const auto text = pinned ? readSmallAt(known->statFd_.get(), buffer, kSmallFileLimit)
                           : readSmallFileAt(rootFd_, ProcPath(processId, "stat").c_str(), buffer,
                                             kSmallFileLimit);
  auto stat = text ? parseStatOf(*text, processId, known->startTicks()) : std::nullopt;
  if (!stat || stat->isKernelThread() != known->kernelThread()) return std::nullopt;
  auto marks = execMarksOf(*stat);
  return store(known, std::move(*stat), std::move(marks), -1);
}

std::optional<ProcFileCache::Listed> ProcFileCache::Snapshot::create(
    std::uint32_t processId, const std::shared_ptr<CachedProcess>& previous) {
  char* const buffer = cache_.buffer_.get();
  // Everything goes through the process's folder, opened once: the folder stays with the
  // process that had the id when it was opened, so all reads are of that one process.
  const FileDescriptor dirFd(
      ::openat(rootFd_, ProcPath(processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor statFd;
  if (dirFd.valid()) statFd = FileDescriptor(::openat(dirFd.get(), "stat", O_RDONLY | O_CLOEXEC));
  const auto text =
      statFd.valid() ? readSmallAt(statFd.get(), buffer, kSmallFileLimit) : std::nullopt;
  auto stat = text ? parseStatOf(*text, processId) : std::nullopt;
  if (!stat) {
    if (previous) drop(processId);
    return std::nullopt;  // ended since the listing, or not a process
  }
  auto marks = execMarksOf(*stat);

  const bool kernelThread = stat->isKernelThread();
  auto process = std::make_shared<CachedProcess>(processId, stat->startTicks, kernelThread);
  if (cache_.pinning_ && cache_.budget_->take(1)) {
    process->statFd_ = std::move(statFd);
    process->budget_ = cache_.budget_;
    process->heldFds_ = 1;
  }
  // The same process seen before (it gets its files now): what was read of it still holds.
  if (previous && previous->startTicks() == stat->startTicks &&
      previous->kernelThread() == kernelThread) {
    std::lock_guard lock(previous->mutex_);
    process->executablePath_ = previous->executablePath_;
    process->executableName_ = previous->executableName_;
    process->marks_ = previous->marks_;
  }
  {
    std::lock_guard lock(cache_.mapMutex_);
    auto& slot = cache_.processes_[processId];
    if (slot) dropped_.push_back(std::move(slot));
    slot = process;
  }
  return store(process, std::move(*stat), std::move(marks), dirFd.get());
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
