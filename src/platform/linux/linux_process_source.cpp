// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <set>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <linux/magic.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/linux/linux_proc_cache.h"
#include "platform/linux/linux_proc_parser.h"
#include "platform/linux/linux_process_status.h"

namespace platform::linuxos {
namespace {

// Upper bounds of what a read takes from one /proc file. The kernel's own stat and statm lines
// are a few hundred bytes; the command line and the maps of large programs can run to megabytes.
constexpr std::size_t kStatLimit = 64 * 1024;
constexpr std::size_t kSystemStatLimit = 4 * 1024 * 1024;
constexpr std::size_t kCommandLineLimit = 1024 * 1024;
constexpr std::size_t kMapsLimit = 64 * 1024 * 1024;
constexpr std::size_t kCgroupLimit = 64 * 1024;

// Threads can be started while the priority is being set; they inherit the priority of the
// thread that starts them, so a few passes over the task folder catch all but a process that
// keeps starting threads without end.
constexpr int kPriorityPasses = 4;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct FileText {
  std::string text;
  bool truncated = false;
};

// Reads a file below `dirFd` to its end or to `limit` bytes. /proc files report size 0, so
// the only way to know their length is to read until read() returns 0.
std::optional<FileText> readFileAt(int dirFd, const char* relative, std::size_t limit) {
  const FileDescriptor fd(::openat(dirFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  FileText file;
  char buffer[16 * 1024];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    const std::size_t room = limit - file.text.size();
    if (static_cast<std::size_t>(got) > room) {
      file.text.append(buffer, room);
      file.truncated = true;
      break;
    }
    file.text.append(buffer, static_cast<std::size_t>(got));
  }
  return file;
}

// The whole file, or nothing when it is longer than `limit`.
std::optional<std::string> readWholeFileAt(int dirFd, const char* relative, std::size_t limit) {
  auto file = readFileAt(dirFd, relative, limit);
  if (!file || file->truncated) return std::nullopt;
  return std::move(file->text);
}

std::optional<PidStat> readPidStat(int processDirFd) {
  const auto text = readWholeFileAt(processDirFd, "stat", kStatLimit);
  if (!text) return std::nullopt;
  return parsePidStat(*text);
}

// The exe link's target without its " (deleted)" suffix, and whether it had one.
std::optional<std::pair<std::string, bool>> readExecutable(int dirFd, const char* link) {
  const auto target = readLinkAt(dirFd, link);
  if (!target || target->empty()) return std::nullopt;
  const auto [path, deleted] = stripDeletedSuffix(*target);
  return std::pair{std::string(path), deleted};
}

// The ids of the numeric folders of the root, ascending: /proc lists them so, and fabricated
// trees list in whatever order their file system keeps.
std::optional<std::vector<std::uint32_t>> listIds(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return std::nullopt;
  DirPtr dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return std::nullopt;
  }
  std::vector<std::uint32_t> ids;
  while (const dirent* item = ::readdir(dir.get())) {
    if (const auto id = parseProcessId(item->d_name)) ids.push_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

int pidfdOpen(std::uint32_t processId) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0U));
}

int pidfdSendSignal(int pidFd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0U));
}

// Whether the process behind a pidfd still holds its id (running or a zombie). Signal 0
// checks without sending anything; a refusal for lack of permission still proves it exists.
bool holdsItsId(int pidFd) { return pidfdSendSignal(pidFd, 0) == 0 || errno == EPERM; }

std::uint64_t sysconfOr(int name, std::uint64_t fallback) {
  const long value = ::sysconf(name);
  return value > 0 ? static_cast<std::uint64_t>(value) : fallback;
}

// An opened process. Its reads go through files that stay with the process they were opened on
// (the pinned files of its cache entry, or a /proc/<pid> folder of its own), or through its
// paths with the start compared, so that once the process is gone they fail, even when its id
// has been given to a new process.
// Each query reads the stat line anew; the working set is its resident pages.
class LinuxProcessHandle final : public ProcessHandle {
 public:
  struct Context {
    std::string root;
    std::uint32_t processId = 0;
    std::uint64_t startTicks = 0;
    std::optional<std::uint64_t> bootSeconds;
    std::uint64_t ticksPerSecond = 100;
    std::uint64_t pageSize = 4096;
    bool kernelThread = false;
    /// The handle stands for all kernel threads.
    bool foldsKernelThreads = false;
  };

  LinuxProcessHandle(std::shared_ptr<CachedProcess> cached, FileDescriptor processDirFd,
                     Context context)
      : cached_(std::move(cached)),
        processDirFd_(std::move(processDirFd)),
        context_(std::move(context)) {}

  std::optional<ProcessTimes> times() override {
    const std::optional<PidStat> stat = readStat();
    if (!stat || !context_.bootSeconds) return std::nullopt;
    std::uint64_t userTicks = stat->userTicks;
    std::uint64_t systemTicks = stat->systemTicks;
    if (context_.foldsKernelThreads) sumKernelThreadTicks(userTicks, systemTicks);
    ProcessTimes times;
    times.creation =
        startFileTime(*context_.bootSeconds, stat->startTicks, context_.ticksPerSecond);
    times.kernel = ticksToFileTimeUnits(systemTicks, context_.ticksPerSecond);
    times.user = ticksToFileTimeUnits(userTicks, context_.ticksPerSecond);
    return times;
  }

  // statm's exact count; the stat line's approximate one only where statm cannot be read.
  std::uint64_t workingSet() override {
    if (context_.kernelThread) return 0;
    if (const auto pages = readResidentPages()) return *pages * context_.pageSize;
    const std::optional<PidStat> stat = readStat();
    return stat && stat->residentPages ? *stat->residentPages * context_.pageSize : 0;
  }

 private:
  std::string path(const char* leaf) const {
    return context_.root + "/" + std::to_string(context_.processId) + "/" + leaf;
  }

  std::optional<std::uint64_t> readResidentPages() const {
    char buffer[256];
    if (processDirFd_.valid()) {
      const auto text = readSmallFileAt(processDirFd_.get(), "statm", buffer, sizeof buffer);
      return text ? parseStatmResidentPages(*text) : std::nullopt;
    }
    if (cached_->pinsStatm()) return cached_->readResidentPages();
    // By the path: a stat read after it, of the same start, proves it was this process's.
    const auto text = readSmallFileAt(AT_FDCWD, path("statm").c_str(), buffer, sizeof buffer);
    const auto pages = text ? parseStatmResidentPages(*text) : std::nullopt;
    return pages && readStat() ? pages : std::nullopt;
  }

  std::optional<PidStat> readStat() const {
    if (processDirFd_.valid()) return readPidStat(processDirFd_.get());
    if (cached_->pinsStat()) return cached_->readStat();
    return readPidStatAt(AT_FDCWD, path("stat").c_str(), context_.processId, context_.startTicks);
  }

  // The folded entry's own ticks are replaced by the sum over every kernel thread that runs
  // now, itself included.
  void sumKernelThreadTicks(std::uint64_t& userTicks, std::uint64_t& systemTicks) const {
    const FileDescriptor rootFd(::open(context_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto ids = rootFd.valid() ? listIds(rootFd.get()) : std::nullopt;
    if (!ids) return;
    userTicks = 0;
    systemTicks = 0;
    for (const std::uint32_t id : *ids) {
      const std::string relative = std::to_string(id) + "/stat";
      const auto text = readWholeFileAt(rootFd.get(), relative.c_str(), kStatLimit);
      const auto stat = text ? parsePidStat(*text) : std::nullopt;
      if (!stat || !stat->isKernelThread()) continue;
      userTicks += stat->userTicks;
      systemTicks += stat->systemTicks;
    }
  }

  std::shared_ptr<CachedProcess> cached_;  // keeps its pinned files open for the handle's life
  FileDescriptor processDirFd_;            // for a process the cache does not know
  Context context_;
};

ProcessActionResult resultOfErrno(int error) {
  ProcessActionResult result;
  switch (error) {
    case ESRCH:
    case ENOENT:
      result.status = ProcessActionResult::Gone;
      break;
    case EPERM:
    case EACCES:
      result.status = ProcessActionResult::AccessDenied;
      break;
    default:
      result.status = ProcessActionResult::Failed;
      break;
  }
  result.systemError = error;
  return result;
}

// The effective user of the process whose folder is `dirFd`, from the "Uid:" line of its status
// (real, effective, saved, file system).
std::optional<uid_t> effectiveUser(int dirFd) {
  char buffer[16 * 1024];
  const auto text = readSmallFileAt(dirFd, "status", buffer, sizeof buffer);
  if (!text) return std::nullopt;
  const std::size_t line = text->find("\nUid:");
  if (line == std::string_view::npos) return std::nullopt;
  std::string_view rest = text->substr(line + 5);
  rest = rest.substr(0, rest.find('\n'));
  uid_t ids[2] = {0, 0};
  for (uid_t& id : ids) {
    const std::size_t digits = rest.find_first_of("0123456789");
    if (digits == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(digits);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (error != std::errc()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  return ids[1];
}

std::string userName(uid_t user) {
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

// Sets one thread's scheduling; 0 or the errno of the refusal.
int applyPriority(pid_t threadId, PriorityClass priority) {
  if (priority == PriorityClass::RealTime) {
    const sched_param realTime{1};
    return ::sched_setscheduler(threadId, SCHED_RR, &realTime) == 0 ? 0 : errno;
  }
  int nice = 0;
  switch (priority) {
    case PriorityClass::High:
      nice = -10;
      break;
    case PriorityClass::AboveNormal:
      nice = -5;
      break;
    case PriorityClass::BelowNormal:
      nice = 5;
      break;
    case PriorityClass::Idle:
      nice = 19;
      break;
    default:
      break;
  }
  const int policy = ::sched_getscheduler(threadId);
  if (policy < 0) return errno;
  // Nice values only matter under the time-sharing policies; a thread under any other (real
  // time, deadline, SCHED_IDLE) would keep ranking by that policy whatever its nice.
  const int basePolicy = policy & ~SCHED_RESET_ON_FORK;
  if (basePolicy != SCHED_OTHER && basePolicy != SCHED_BATCH) {
    const sched_param timeSharing{0};
    if (::sched_setscheduler(threadId, SCHED_OTHER, &timeSharing) != 0) return errno;
  }
  // With PRIO_PROCESS Linux takes the id as a thread's, and changes that thread alone.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0 ? 0 : errno;
}

}  // namespace

// A process found by its identity, ready to be acted on.
struct LinuxProcessSource::LiveProcess {
  FileDescriptor pidFd;
  FileDescriptor processDirFd;
  bool zombie = false;
};

LinuxProcessSource::LinuxProcessSource(std::string procRoot, std::string dpkgRoot)
    : LinuxProcessSource(std::move(procRoot),
                         std::make_shared<CurrentPackageDatabase>(std::move(dpkgRoot))) {}

LinuxProcessSource::LinuxProcessSource(std::string procRoot,
                                       std::shared_ptr<CurrentPackageDatabase> packages)
    : root_(std::move(procRoot)),
      ticksPerSecond_(sysconfOr(_SC_CLK_TCK, 100)),
      pageSize_(sysconfOr(_SC_PAGESIZE, 4096)),
      critical_(root_, std::move(packages)),
      userNames_(std::make_unique<UserNameCache>()),
      inspection_(root_) {
  // Acting on ids is only safe when they are this system's: the root must be a proc file
  // system and show this process as "self" under its own id (not a proc of another pid
  // namespace). Keeping files open to follow a process needs a proc file system only.
  struct statfs fs {};
  const bool procFs = ::statfs(root_.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  if (procFs) {
    const FileDescriptor rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto self = rootFd.valid() ? readLinkAt(rootFd.get(), "self") : std::nullopt;
    realProcFs_ = self && *self == std::to_string(::getpid());
  }
  cache_ = std::make_unique<ProcFileCache>(procFs, ticksPerSecond_);
}

LinuxProcessSource::~LinuxProcessSource() = default;

std::string LinuxProcessSource::processFolder(std::uint32_t processId) const {
  return root_ + "/" + std::to_string(processId);
}

std::optional<std::uint64_t> LinuxProcessSource::bootSeconds() {
  if (const std::uint64_t known = bootSeconds_.load(std::memory_order_relaxed)) return known;
  const auto text = readWholeFileAt(AT_FDCWD, (root_ + "/stat").c_str(), kSystemStatLimit);
  const auto stat = text ? parseSystemStat(*text) : std::nullopt;
  if (!stat || !stat->bootTime || *stat->bootTime == 0) return std::nullopt;
  // Two threads may both read it the first time; whichever stores first wins for good.
  std::uint64_t expected = 0;
  bootSeconds_.compare_exchange_strong(expected, *stat->bootTime);
  return bootSeconds_.load();
}

std::optional<std::vector<ProcessEntry>> LinuxProcessSource::snapshot() {
  const FileDescriptor rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd.valid()) return std::nullopt;
  const auto ids = listIds(rootFd.get());
  if (!ids) return std::nullopt;

  std::vector<ProcessEntry> entries;
  entries.reserve(ids->size() + 1);
  ProcessEntry idle;
  idle.exeFile = "[System Process]";
  const auto systemText = readWholeFileAt(rootFd.get(), "stat", kSystemStatLimit);
  if (const auto system = systemText ? parseSystemStat(*systemText) : std::nullopt) {
    idle.threadCount = static_cast<std::uint32_t>(system->cpus.size());
  }
  entries.push_back(std::move(idle));

  // The kernel threads become one entry, which takes the place of kthreadd (or, should no
  // kernel thread have parent 0, of the first kernel thread).
  std::optional<ProcessEntry> kernel;
  std::size_t kernelPosition = 0;
  bool kernelFromKthreadd = false;
  std::uint32_t kernelThreadCount = 0;

  // What can change is read again for every listed process; what cannot (the executable) only
  // for a process not seen before or one that exec'd.
  ProcFileCache::Snapshot cached(*cache_, rootFd.get(), ids->size());
  // The times and the working set come from the same stat line, so a pass opens no process.
  const std::optional<std::uint64_t> boot = bootSeconds();
  const auto timesOf = [&](const PidStat& stat, std::uint64_t userTicks,
                           std::uint64_t systemTicks) -> std::optional<ProcessTimes> {
    if (!boot) return std::nullopt;
    ProcessTimes times;
    times.creation = startFileTime(*boot, stat.startTicks, ticksPerSecond_);
    times.kernel = ticksToFileTimeUnits(systemTicks, ticksPerSecond_);
    times.user = ticksToFileTimeUnits(userTicks, ticksPerSecond_);
    return times;
  };
  // A process's total to the nanosecond where the cache measured it so; stat's ticks split it
  // into kernel and user time.
  const auto measuredTimesOf = [&](const ProcFileCache::Listed& listed) {
    auto times = timesOf(listed.stat, listed.stat.userTicks, listed.stat.systemTicks);
    if (!times) return times;
    const std::uint64_t total = listed.runNanoseconds / 100;
    const std::uint64_t ticks = listed.stat.userTicks + listed.stat.systemTicks;
    times->kernel = ticks == 0 ? 0
                               : static_cast<std::uint64_t>(static_cast<long double>(total) *
                                                            listed.stat.systemTicks / ticks);
    times->user = total - times->kernel;
    return times;
  };
  // Processes whose figures are those of an earlier reading, by their place in `entries`.
  std::vector<std::size_t> reused;
  std::uint64_t kernelUserTicks = 0;
  std::uint64_t kernelSystemTicks = 0;
  std::optional<PidStat> kernelStat;
  for (const std::uint32_t id : *ids) {
    auto listed = cached.visit(id);
    if (!listed) continue;  // ended since the listing
    const PidStat& stat = listed->stat;

    ProcessEntry entry;
    entry.processId = id;
    entry.parentProcessId = stat.parentProcessId;
    entry.threadCount = stat.threadCount;
    entry.priorityBase = basePriority(stat.policy.value_or(SCHED_OTHER), stat.nice);
    entry.state = processStateOfLetter(stat.state);

    if (stat.isKernelThread()) {
      kernelThreadCount += stat.threadCount;
      kernelUserTicks += stat.userTicks;
      kernelSystemTicks += stat.systemTicks;
      const bool isKthreadd = stat.parentProcessId == 0;
      if (!kernel || (isKthreadd && !kernelFromKthreadd)) {
        entry.exeFile = "System";
        entry.workingSet = 0;
        kernel = std::move(entry);
        kernelStat = stat;
        kernelPosition = entries.size();
        kernelFromKthreadd = isKthreadd;
      }
      continue;
    }

    entry.exeFile = listed->executableName.empty() ? fallbackProcessName({}, stat.name, id)
                                                   : std::move(listed->executableName);
    entry.times = measuredTimesOf(*listed);
    entry.workingSet = stat.residentPages.value_or(0) * pageSize_;
    if (listed->reused) reused.push_back(entries.size());
    entries.push_back(std::move(entry));
  }

  // A process whose parent ended was given to another without running: its stat, read before,
  // names the old parent. Such processes are read again.
  if (!reused.empty()) {
    std::unordered_set<std::uint32_t> listedIds;
    listedIds.reserve(entries.size() + 1);
    for (const ProcessEntry& entry : entries) listedIds.insert(entry.processId);
    if (kernel) listedIds.insert(kernel->processId);
    for (const std::size_t place : reused) {
      ProcessEntry& entry = entries[place];
      if (entry.parentProcessId == 0 || listedIds.count(entry.parentProcessId) != 0) continue;
      // (A kernel thread's parent is kthreadd; only processes are in `reused`.)
      const auto listed = cached.visit(entry.processId, true);
      if (!listed) continue;  // ended meanwhile: the next snapshot leaves it out
      entry.parentProcessId = listed->stat.parentProcessId;
      entry.threadCount = listed->stat.threadCount;
      entry.priorityBase =
          basePriority(listed->stat.policy.value_or(SCHED_OTHER), listed->stat.nice);
      entry.state = processStateOfLetter(listed->stat.state);
      entry.times = measuredTimesOf(*listed);
      entry.workingSet = listed->stat.residentPages.value_or(0) * pageSize_;
    }
  }

  if (kernel) {
    kernel->threadCount = kernelThreadCount;
    // The folded entry's times are those of every kernel thread of this snapshot together.
    kernel->times = timesOf(*kernelStat, kernelUserTicks, kernelSystemTicks);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(kernelPosition),
                   std::move(*kernel));
  }
  return entries;
}

std::string LinuxProcessSource::executablePath(std::uint32_t processId) {
  if (processId == 0) return {};
  // The executable of a process of the latest snapshot was read once and kept.
  if (const auto cached = cache_->find(processId)) {
    if (auto path = cached->freshExecutablePath()) return std::move(*path);
  }
  const std::string link = processFolder(processId) + "/exe";
  auto executable = readExecutable(AT_FDCWD, link.c_str());
  return executable ? std::move(executable->first) : std::string();
}

std::unique_ptr<ProcessHandle> LinuxProcessSource::open(std::uint32_t processId) {
  if (processId == 0) return nullptr;
  // A process of the latest snapshot whose pinned stat still reads: that file stays with the
  // process, so the handle's reads are one read each.
  if (auto cached = cache_->find(processId); cached && cached->pinsStat()) {
    if (const auto stat = cached->readStat()) {
      return makeHandle(std::move(cached), FileDescriptor(), *stat);
    }
  }
  // Not listed by the latest snapshot, or no longer the process it listed: the folder of the
  // process that has the id now. It stays with that process, so a stat read through it proves
  // that the process still runs (or is a zombie).
  FileDescriptor processDirFd(
      ::open(processFolder(processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processDirFd.valid()) return nullptr;
  const auto stat = readPidStat(processDirFd.get());
  if (!stat || stat->processId != processId) return nullptr;
  return makeHandle(nullptr, std::move(processDirFd), *stat);
}

std::unique_ptr<ProcessHandle> LinuxProcessSource::makeHandle(std::shared_ptr<CachedProcess> cached,
                                                              FileDescriptor processDirFd,
                                                              const PidStat& stat) {
  LinuxProcessHandle::Context context;
  context.root = root_;
  context.processId = stat.processId;
  context.startTicks = stat.startTicks;
  context.bootSeconds = bootSeconds();
  context.ticksPerSecond = ticksPerSecond_;
  context.pageSize = pageSize_;
  context.kernelThread = stat.isKernelThread();
  context.foldsKernelThreads = context.kernelThread && stat.parentProcessId == 0;
  return std::make_unique<LinuxProcessHandle>(std::move(cached), std::move(processDirFd),
                                              std::move(context));
}

std::string LinuxProcessSource::commandLine(std::uint32_t processId) {
  if (processId == 0) return {};
  const std::string path = processFolder(processId) + "/cmdline";
  // A cut-off command line is still the best line there is.
  const auto file = readFileAt(AT_FDCWD, path.c_str(), kCommandLineLimit);
  return file ? joinCommandLine(file->text) : std::string();
}

std::string LinuxProcessSource::commandLineTitle(std::uint32_t processId) {
  if (processId == 0) return {};
  const std::string path = processFolder(processId) + "/cmdline";
  const auto file = readFileAt(AT_FDCWD, path.c_str(), kCommandLineLimit);
  if (!file) return {};
  std::string title = platform::linuxos::commandLineTitle(file->text);
  // A program whose path holds a blank, started without arguments, is no title.
  if (!title.empty() && title == executablePath(processId)) return {};
  return title;
}

std::string LinuxProcessSource::workingFolder(std::uint32_t processId) {
  if (processId == 0) return {};
  const std::string link = processFolder(processId) + "/cwd";
  auto folder = readLinkAt(AT_FDCWD, link.c_str());
  // A folder removed since the process entered it has no path to complete anything with.
  if (!folder || folder->empty() || folder->front() != '/' || folder->ends_with(" (deleted)")) {
    return {};
  }
  return std::move(*folder);
}

void LinuxProcessSource::leaveFiles(std::size_t count) { cache_->leaveFiles(count); }
void LinuxProcessSource::releaseFreedMemory() {
#if defined(__GLIBC__)
  // glibc keeps freed small blocks in its arenas; trimming returns whole free pages of every
  // arena to the kernel, not only the top of the main heap.
  ::malloc_trim(0);
#endif
}

std::vector<ProcessIdentity> LinuxProcessSource::ownLineage() {
  std::vector<ProcessIdentity> lineage;
  // Ids of another process tree (a fabricated root, a proc of another pid namespace) are not
  // this process's ancestors.
  if (!realProcFs_) return lineage;
  const auto boot = bootSeconds();
  if (!boot) return lineage;
  const pid_t session = ::getsid(0);
  auto id = static_cast<std::uint32_t>(::getpid());
  std::uint64_t childStart = UINT64_MAX;
  // The bound only guards against a loop read across recycled ids; real chains are short.
  for (int depth = 0; depth < 256 && id > 1; ++depth) {
    const FileDescriptor dir(::open(processFolder(id).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto stat = dir.valid() ? readPidStat(dir.get()) : std::nullopt;
    if (!stat) break;
    const std::uint64_t start = startFileTime(*boot, stat->startTicks, ticksPerSecond_);
    // A parent younger than its child is a process that took the id of one that ended.
    if (start > childStart) break;
    lineage.push_back({id, start});
    if (static_cast<pid_t>(id) == session) break;
    childStart = start;
    id = stat->parentProcessId;
  }
  return lineage;
}

std::optional<std::vector<ModuleEntry>> LinuxProcessSource::modules(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  const FileDescriptor processDirFd(
      ::open(processFolder(processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processDirFd.valid()) return std::nullopt;
  auto maps = readFileAt(processDirFd.get(), "maps", kMapsLimit);
  if (!maps) return std::nullopt;
  if (maps->truncated) maps->text.resize(maps->text.rfind('\n') + 1);
  auto files = parseMaps(maps->text);
  if (!files) return std::nullopt;

  std::vector<ModuleEntry> modules;
  modules.reserve(files->size() + 1);
  if (auto executable = readExecutable(processDirFd.get(), "exe")) {
    ModuleEntry first;
    first.path = std::move(executable->first);
    first.deleted = executable->second;
    const auto mapped = std::find_if(files->begin(), files->end(), [&](const MappedFile& file) {
      return file.path == first.path && file.deleted == first.deleted;
    });
    if (mapped != files->end()) {
      first.baseAddress = mapped->start;
      first.size = mapped->end - mapped->start;
      files->erase(mapped);
    }
    modules.push_back(std::move(first));
  }
  for (MappedFile& file : *files) {
    modules.push_back({std::move(file.path), file.start, file.end - file.start, file.deleted});
  }
  return modules;
}

bool LinuxProcessSource::isService(std::uint32_t processId) {
  if (processId == 0) return false;
  const FileDescriptor processDirFd(
      ::open(processFolder(processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processDirFd.valid()) return false;
  const auto stat = readPidStat(processDirFd.get());
  if (!stat || stat->isKernelThread()) return false;
  const auto cgroup = readWholeFileAt(processDirFd.get(), "cgroup", kCgroupLimit);
  return cgroup && isSystemServiceCgroup(*cgroup);
}

ProcessActionResult LinuxProcessSource::identify(const ProcessIdentity& process,
                                                 LiveProcess& found) {
  if (!realProcFs_) return ProcessActionResult::Failed;
  if (process.processId == 0) return resultOfErrno(EPERM);
  found.pidFd = FileDescriptor(pidfdOpen(process.processId));
  if (!found.pidFd.valid()) {
    // EINVAL: the id is a thread's, not a process's.
    return errno == ESRCH || errno == EINVAL ? ProcessActionResult::Gone : resultOfErrno(errno);
  }
  found.processDirFd = FileDescriptor(
      ::open(processFolder(process.processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!found.processDirFd.valid()) return resultOfErrno(errno);
  const auto stat = readPidStat(found.processDirFd.get());
  if (!stat || !holdsItsId(found.pidFd.get())) return ProcessActionResult::Gone;
  const auto boot = bootSeconds();
  if (!boot) return ProcessActionResult::Failed;
  if (startFileTime(*boot, stat->startTicks, ticksPerSecond_) != process.creationTime) {
    return ProcessActionResult::Replaced;
  }
  found.zombie = stat->isZombie();
  // The kernel does not let its own threads be killed, and renicing them is no business of a
  // task manager.
  if (stat->isKernelThread()) return refusal(EPERM, found);
  return ProcessActionResult::Done;
}

ProcessActionResult LinuxProcessSource::refusal(int error, const LiveProcess& found) {
  ProcessActionResult result = resultOfErrno(error);
  if (result != ProcessActionResult::AccessDenied || !found.processDirFd.valid()) return result;
  if (const auto owner = effectiveUser(found.processDirFd.get())) {
    result.owner = userName(*owner);
    result.ownProcess = *owner == ::geteuid();
  }
  return result;
}

ProcessActionResult LinuxProcessSource::terminate(const ProcessIdentity& process,
                                                  TerminateMode mode) {
  return signalIdentified(process, mode == TerminateMode::Gentle ? SIGTERM : SIGKILL);
}

ProcessStatus LinuxProcessSource::status(std::uint32_t processId, std::uint32_t fields) {
  ProcessStatus result;
  if (processId == 0) return result;
  const std::string folder = processFolder(processId);
  char buffer[16 * 1024];
  if ((fields & kStatusUser) != 0) {
    if (const auto text =
            readSmallFileAt(AT_FDCWD, (folder + "/status").c_str(), buffer, sizeof buffer)) {
      result.realUserId = parseRealUserId(*text);
      if (result.realUserId) result.userName = userNames_->name(*result.realUserId);
    }
  }
  if ((fields & kStatusIo) != 0) {
    // Read every pass while the Disk I/O column is shown: through the file the cache keeps open
    // for a process of the latest snapshot, else by its path.
    const std::string path = folder + "/io";
    const auto cached = cache_->find(processId);
    const auto text = cached && cached->pinsStat()
                          ? cached->readIo(path.c_str(), buffer, sizeof buffer)
                          : readSmallFileAt(AT_FDCWD, path.c_str(), buffer, sizeof buffer);
    if (text) result.io = parseIoCounters(*text);
  }
  if ((fields & kStatusNice) != 0) {
    // The stat file, not getpriority: it names the process under the source's /proc root.
    const std::string path = folder + "/stat";
    if (const auto text = readSmallFileAt(AT_FDCWD, path.c_str(), buffer, sizeof buffer)) {
      if (const auto stat = parsePidStat(*text)) result.niceValue = stat->nice;
    }
  }
  if ((fields & kStatusResident) != 0) {
    const std::string path = folder + "/statm";
    if (const auto text = readSmallFileAt(AT_FDCWD, path.c_str(), buffer, sizeof buffer)) {
      if (const auto pages = parseStatmResidentPages(*text))
        result.residentBytes = *pages * pageSize_;
    }
  }
  return result;
}

ProcessActionResult LinuxProcessSource::signalIdentified(const ProcessIdentity& process,
                                                         int signal) {
  LiveProcess found;
  if (const auto result = identify(process, found); result != ProcessActionResult::Done) {
    return result;
  }
  // A zombie has ended: only its parent's wait is missing, and no signal changes its exit status.
  if (found.zombie) return ProcessActionResult::Gone;
  if (pidfdSendSignal(found.pidFd.get(), signal) != 0) return refusal(errno, found);
  return ProcessActionResult::Done;
}

ProcessActionResult LinuxProcessSource::suspend(const ProcessIdentity& process) {
  const ProcessActionResult result = signalIdentified(process, SIGSTOP);
  // The next snapshot shows the new state, whether the process ran since the last one or not.
  cache_->markChanged(process.processId);
  return result;
}

ProcessActionResult LinuxProcessSource::resume(const ProcessIdentity& process) {
  const ProcessActionResult result = signalIdentified(process, SIGCONT);
  cache_->markChanged(process.processId);
  return result;
}

std::optional<FileStamp> LinuxProcessSource::executableStamp(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  // The exe link is followed to the file the process runs, even one deleted since.
  struct stat file {};
  if (::stat((processFolder(processId) + "/exe").c_str(), &file) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(file.st_dev);
  stamp.inode = static_cast<std::uint64_t>(file.st_ino);
  stamp.size = static_cast<std::uint64_t>(file.st_size);
  stamp.changeTime = static_cast<std::int64_t>(file.st_ctim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(file.st_ctim.tv_nsec);
  return stamp;
}

void LinuxProcessSource::setFullReadInterval(std::chrono::milliseconds interval) {
  cache_->setFullReadInterval(interval);
}

ProcessActionResult LinuxProcessSource::setPriorityClass(const ProcessIdentity& process,
                                                         PriorityClass priority) {
  LiveProcess found;
  if (const auto result = identify(process, found); result != ProcessActionResult::Done) {
    return result;
  }
  // A renice does not make the process run: the next snapshot is told to read it anew.
  cache_->markChanged(process.processId);
  return applyToThreads(found,
                        [priority](pid_t threadId) { return applyPriority(threadId, priority); });
}

ProcessActionResult LinuxProcessSource::applyToThreads(const LiveProcess& found,
                                                       const std::function<int(pid_t)>& apply) {
  // The thread ids come from the task folder of the identified process. A thread that ends
  // between the listing and the call fails with ESRCH and is passed over; its id could only
  // name another thread after the kernel had handed out every other id in between.
  std::set<std::uint32_t> done;
  for (int pass = 0; pass < kPriorityPasses; ++pass) {
    const FileDescriptor taskFd(
        ::openat(found.processDirFd.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!taskFd.valid()) return ProcessActionResult::Gone;
    const auto threadIds = listIds(taskFd.get());
    if (!threadIds) return ProcessActionResult::Gone;
    bool foundNew = false;
    for (const std::uint32_t threadId : *threadIds) {
      if (!done.insert(threadId).second) continue;
      foundNew = true;
      const int error = apply(static_cast<pid_t>(threadId));
      if (error != 0 && error != ESRCH) return refusal(error, found);
    }
    if (!foundNew) break;
  }
  return holdsItsId(found.pidFd.get()) ? ProcessActionResult::Done : ProcessActionResult::Gone;
}

namespace {

// The I/O priority's encoding of the kernel's ioprio syscalls (linux/ioprio.h).
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioWhoProcess = 1;
enum : int { kIoprioClassNone = 0, kIoprioClassRealTime = 1, kIoprioClassBestEffort = 2,
             kIoprioClassIdle = 3 };

std::size_t configuredProcessors() {
  const long count = ::sysconf(_SC_NPROCESSORS_CONF);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace

std::optional<ProcessorSet> LinuxProcessSource::affinity(std::uint32_t processId) {
  if (!realProcFs_ || processId == 0) return std::nullopt;
  // Room for every processor the system may bring online, not only those it has now.
  const std::size_t processors = std::max<std::size_t>(configuredProcessors(), CPU_SETSIZE);
  cpu_set_t* set = CPU_ALLOC(processors);
  if (set == nullptr) return std::nullopt;
  const std::size_t bytes = CPU_ALLOC_SIZE(processors);
  CPU_ZERO_S(bytes, set);
  std::optional<ProcessorSet> result;
  if (::sched_getaffinity(static_cast<pid_t>(processId), bytes, set) == 0) {
    result.emplace(configuredProcessors(), false);
    for (std::size_t cpu = 0; cpu < result->size(); ++cpu) (*result)[cpu] = CPU_ISSET_S(cpu, bytes, set);
  }
  CPU_FREE(set);
  return result;
}

ProcessActionResult LinuxProcessSource::setAffinity(const ProcessIdentity& process,
                                                    const ProcessorSet& processors) {
  if (std::find(processors.begin(), processors.end(), true) == processors.end()) {
    ProcessActionResult empty = ProcessActionResult::Failed;
    empty.systemError = EINVAL;
    return empty;
  }
  LiveProcess found;
  if (const auto result = identify(process, found); result != ProcessActionResult::Done) {
    return result;
  }
  if (found.zombie) return ProcessActionResult::Gone;
  cpu_set_t* set = CPU_ALLOC(processors.size());
  if (set == nullptr) return ProcessActionResult::Failed;
  const std::size_t bytes = CPU_ALLOC_SIZE(processors.size());
  CPU_ZERO_S(bytes, set);
  for (std::size_t cpu = 0; cpu < processors.size(); ++cpu) {
    if (processors[cpu]) CPU_SET_S(cpu, bytes, set);
  }
  const ProcessActionResult result = applyToThreads(found, [set, bytes](pid_t threadId) {
    return ::sched_setaffinity(threadId, bytes, set) == 0 ? 0 : errno;
  });
  CPU_FREE(set);
  return result;
}

std::optional<IoPriority> LinuxProcessSource::ioPriority(std::uint32_t processId) {
  if (!realProcFs_ || processId == 0) return std::nullopt;
  const long value = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, static_cast<int>(processId));
  if (value < 0) return std::nullopt;
  const int data = static_cast<int>(value) & ((1 << kIoprioClassShift) - 1);
  const int level = std::clamp(data, 0, 7);
  switch (static_cast<int>(value) >> kIoprioClassShift) {
    case kIoprioClassRealTime:
      return IoPriority{IoClass::RealTime, level};
    case kIoprioClassBestEffort:
      return IoPriority{IoClass::BestEffort, level};
    case kIoprioClassIdle:
      return IoPriority{IoClass::Idle, 7};
    default: {
      // Without a class of its own a process is served as best effort at the level its nice
      // value gives: (nice + 20) / 5.
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(processId));
      return IoPriority{IoClass::None, errno == 0 ? std::clamp((nice + 20) / 5, 0, 7) : 4};
    }
  }
}

ProcessActionResult LinuxProcessSource::setIoPriority(const ProcessIdentity& process,
                                                      IoPriority priority) {
  int ioClass = kIoprioClassNone;
  int level = std::clamp(priority.level, 0, 7);
  switch (priority.ioClass) {
    case IoClass::RealTime:
      ioClass = kIoprioClassRealTime;
      break;
    case IoClass::BestEffort:
      ioClass = kIoprioClassBestEffort;
      break;
    case IoClass::Idle:
      ioClass = kIoprioClassIdle;
      level = 0;
      break;
    case IoClass::None:
      level = 0;
      break;
  }
  LiveProcess found;
  if (const auto result = identify(process, found); result != ProcessActionResult::Done) {
    return result;
  }
  if (found.zombie) return ProcessActionResult::Gone;
  const int value = (ioClass << kIoprioClassShift) | level;
  return applyToThreads(found, [value](pid_t threadId) {
    return ::syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(threadId), value) == 0
               ? 0
               : errno;
  });
}

bool LinuxProcessSource::isCritical(const ProcessIdentity& process) {
  // The idle task has no folder to read; it is the kernel's own.
  if (process.processId == 0) return true;
  const auto boot = bootSeconds();
  if (!boot) return false;
  const auto names = [&](const PidStat& stat) {
    return stat.processId == process.processId &&
           startFileTime(*boot, stat.startTicks, ticksPerSecond_) == process.creationTime;
  };
  const FileDescriptor processDirFd(
      ::open(processFolder(process.processId).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!processDirFd.valid()) return false;
  // The folder stays with the process it was opened on, so its stat proves which one it is.
  const auto stat = readPidStat(processDirFd.get());
  if (!stat || !names(*stat)) return false;
  if (process.processId == 1 || stat->isKernelThread()) return true;
  // The executable that the latest snapshot read, when it read this process (an exec since
  // then shows in the start marks it compares).
  std::optional<std::string> executable;
  if (const auto cached = cache_->find(process.processId);
      cached && cached->startTicks() == stat->startTicks) {
    executable = cached->freshExecutablePath();
  }
  if (!executable) {
    const auto read = readExecutable(processDirFd.get(), "exe");
    executable = read ? read->first : std::string();
  }
  return critical_.isCritical(processDirFd.get(), *stat, *executable);
}

bool LinuxProcessSource::requestInspectionRights() { return true; }

}  // namespace platform::linuxos
