// SPDX-License-Identifier: MIT
// What one refresh pass over the real /proc costs, side by side in one run with the least a pass
// must read (proc_baseline) and with procps top, over the same processes: this machine's own
// plus N idle children that this program starts (through proc_idle_children) and ends itself.
//
//   proc_pass_bench [--children N] [--passes P] [--top-frames K] [--nofile M] [--real-files]
//   proc_pass_bench --first-population [--children N]
//
// The figures are processor time (user + system) of the measuring process per process of /proc
// and per pass:
// - ours: RefreshPass through LinuxProcessSource in the steady state (after a pass that made the
//   rows and one more), hand-overs run inline on this thread; then the same with every optional
//   column shown (the user and the I/O counters read for each process);
// - baseline: proc_baseline, which opens, reads and closes stat and statm and reads the exe link
//   of every process;
// - top: `top -b -d 1 -n 1+K` minus `top -b -d 1 -n 1`, divided by K frames.
// --nofile sets this program's own soft limit of open files first (root may raise the hard
// limit), to show what the descriptor budget of the cache (the soft limit less a reserve) gives.
// --real-files runs the passes with the real file information (the package database), and so
// with the integrity check after each pass.
//
// --first-population measures the time from constructing the sources to the first population's
// first hand-over (every row shown, named and rated) and to its end (file information complete),
// at the machine's own process count plus N idle children, with scripted and with real file
// information, through the scheduler's worker as in the window.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/environment.h"
#include "base/hand_over_queue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/linux/linux_boot_clock.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_system_load.h"
#include "sampling/columns.h"
#include "sampling/refresh_pass.h"
#include "sampling/refresh_scheduler.h"
#include "sampling/sampling_services.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  long children = 0;
  int passes = 5;
  int topFrames = 3;
  long nofile = 0;
  bool firstPopulation = false;
  bool realFiles = false;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t countEntries(const char* folder) {
  std::size_t count = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') ++count;
  }
  return count;
}

// A program run to its end; its processor time from wait4 and what it wrote.
struct Run {
  double cpuSeconds = -1;
  std::string output;
};

Run runProgram(const std::vector<std::string>& args, bool keepOutput) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Run run;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    if (keepOutput) run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return run;
}

// The idle children: proc_idle_children started with a pipe on its standard input; closing the
// pipe makes it kill and reap its own children, then it exits and is reaped here.
class IdleChildren {
 public:
  IdleChildren(const std::string& helper, long count) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      const std::string n = std::to_string(count);
      ::execl(helper.c_str(), helper.c_str(), n.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char line[128] = {};
    std::size_t used = 0;
    while (used + 1 < sizeof line) {
      const ssize_t got = ::read(out[0], line + used, 1);
      if (got <= 0 || line[used] == '\n') break;
      ++used;
    }
    ::close(out[0]);
    std::sscanf(line, "ready %ld", &started_);
  }
  ~IdleChildren() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  IdleChildren(const IdleChildren&) = delete;
  IdleChildren& operator=(const IdleChildren&) = delete;

  long started() const { return started_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  long started_ = 0;
};

// The shipped English catalogue, so that looking texts up costs what it costs in the tool.
void installTexts() {
  if (base::hasEnvironment()) return;
  auto vars = std::make_unique<base::Environment>();
  std::ifstream in(TM_SOURCE_DIR "/languages/english.lng");
  for (std::string line; std::getline(in, line);) vars->englishTexts.push_back(line);
  vars->languageTexts = vars->englishTexts;
  base::installEnvironment(std::move(vars));
}

// The sampling engine over the real machine, with a hand-over queue whose user-interface thread
// is this one.
struct Engine {
  explicit Engine(bool realFiles)
      : files(realFiles ? std::unique_ptr<platform::FileInfoSource>(
                              std::make_unique<platform::linuxos::LinuxFileInfoSource>())
                        : std::make_unique<platform::fake::FakeFileInfoSource>()) {}

  platform::linuxos::LinuxProcessSource processes;
  std::unique_ptr<platform::FileInfoSource> files;
  platform::linuxos::LinuxBootClock clock;
  platform::linuxos::LinuxSystemLoad load;
  sampling::SystemCpuSampler sampler{load};
  sampling::WindowTitleList titles;
  sampling::ProcessList rows;
  base::HandOverQueue queue{nullptr};
  sampling::SamplingServices services{processes, *files,  clock,
                                      queue,     rows,    titles,
                                      sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                      {}};

  void pass() {
    const std::atomic<bool> stop{false};
    sampling::RefreshPass(services).run(stop);
  }
};

// Notes when the rows first appear: the end of the first batch of row insertions.
class FirstRowsWatch final : public sampling::ProcessListObserver {
 public:
  void rowsAboutToBeInserted(std::size_t, std::size_t) override {}
  void rowsInserted() override {}
  void rowsAboutToBeRemoved(std::size_t, std::size_t) override {}
  void rowsRemoved() override {}
  void batchEnded() override {
    if (!shown) shown = std::chrono::steady_clock::now();
  }
  std::optional<std::chrono::steady_clock::time_point> shown;
};

int firstPopulation(const Options& options, const std::string& binFolder) {
  IdleChildren children(binFolder + "/proc_idle_children", options.children);
  if (children.started() < options.children) {
    std::fprintf(stderr, "only %ld of %ld children could be started\n", children.started(),
                 options.children);
    return 1;
  }
  for (const bool realFiles : {false, true}) {
    const double cpuBefore = ownCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    Engine engine(realFiles);
    FirstRowsWatch watch;
    engine.rows.setObserver(&watch);
    bool populated = false;
    {
      sampling::RefreshScheduler scheduler(engine.services, nullptr, [&] { populated = true; });
      scheduler.startFirstPopulation();
      while (!populated) engine.queue.waitAndRunPending(100);
      scheduler.stopAndWait();
    }
    engine.rows.setObserver(nullptr);
    const auto since = [&](std::chrono::steady_clock::time_point then) {
      return std::chrono::duration<double>(then - wallBefore).count() * 1e3;
    };
    std::printf(
        "first population, %s file information: children=%ld rows=%zu, all rows shown after "
        "%.1f ms, complete after %.1f ms wall, %.1f ms cpu\n",
        realFiles ? "real" : "scripted", children.started(), engine.rows.size(),
        watch.shown ? since(*watch.shown) : -1.0, since(std::chrono::steady_clock::now()),
        (ownCpuSeconds() - cpuBefore) * 1e3);
  }
  return 0;
}

std::optional<double> field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + "=");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

int comparison(const Options& options, const std::string& binFolder) {
  IdleChildren children(binFolder + "/proc_idle_children", options.children);
  if (children.started() < options.children) {
    std::fprintf(stderr, "only %ld of %ld children could be started\n", children.started(),
                 options.children);
  }
  const std::size_t processes = countEntries("/proc");

  double ours = 0;
  double oursAllColumns = 0;
  double oursUser = 0;
  double oursDiskIo = 0;
  double slowestPass = 0;
  double snapshotOnly = 0;
  std::size_t rows = 0;
  std::size_t heldFiles = 0;
  std::size_t memoryCompared = 0;
  std::size_t memoryEqual = 0;
  std::string memoryMismatches;  // the first few, "pid:ours/ps" in KiB
  int memoryShown = 0;
  {
    Engine engine(options.realFiles);
    engine.pass();  // makes the rows
    engine.pass();
    const double cpuBefore = ownCpuSeconds();
    for (int i = 0; i < options.passes; ++i) {
      const auto wallBefore = std::chrono::steady_clock::now();
      engine.pass();
      slowestPass = std::max(
          slowestPass,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count());
    }
    ours = (ownCpuSeconds() - cpuBefore) / options.passes / static_cast<double>(processes);
    rows = engine.rows.size();
    // The same passes with the optional columns that cost reads of their own shown: User alone,
    // Disk I/O alone, every column.
    const auto perPass = [&](int column) {
      sampling::OptionalReads& reads = *engine.services.optionalReads;
      reads.setColumnShown(sampling::kColumnUser, false);
      reads.setColumnShown(sampling::kColumnDiskIo, false);
      // As the window shows them (the reads spread over passes), not as the listing reads.
      if (column < 0) {
        reads.setColumnShown(sampling::kColumnUser, true);
        reads.setColumnShown(sampling::kColumnDiskIo, true);
      } else {
        reads.setColumnShown(column, true);
      }
      engine.pass();
      const double before = ownCpuSeconds();
      for (int i = 0; i < options.passes; ++i) engine.pass();
      return (ownCpuSeconds() - before) / options.passes / static_cast<double>(processes);
    };
    oursUser = perPass(sampling::kColumnUser);
    oursDiskIo = perPass(sampling::kColumnDiskIo);
    oursAllColumns = perPass(-1);
    // Mem Usage against `ps -o rss` read right after a pass: equal for every row whose process
    // did not change in between (the idle children never do).
    engine.pass();
    const Run ps = runProgram({"ps", "-e", "-o", "pid=,rss="}, true);
    std::unordered_map<std::uint32_t, std::uint64_t> psResident;
    std::istringstream psLines(ps.output);
    for (std::uint64_t pid = 0, rss = 0; psLines >> pid >> rss;) {
      psResident[static_cast<std::uint32_t>(pid)] = rss;
    }
    for (std::size_t i = 0; i < engine.rows.size(); ++i) {
      const sampling::ProcessRecord& row = engine.rows.at(i);
      const auto it = psResident.find(row.processId);
      if (row.processId == 0 || it == psResident.end()) continue;
      ++memoryCompared;
      if (row.memUsage / 1024 == it->second) {
        ++memoryEqual;
      } else if (++memoryShown <= 5) {
        memoryMismatches += " " + std::to_string(row.processId) + ":" +
                            std::to_string(row.memUsage / 1024) + "/" + std::to_string(it->second);
      }
    }
    const double snapshotBefore = ownCpuSeconds();
    for (int i = 0; i < options.passes; ++i) (void)engine.processes.snapshot();
    snapshotOnly =
        (ownCpuSeconds() - snapshotBefore) / options.passes / static_cast<double>(processes);
    heldFiles = countEntries("/proc/self/fd");
  }

  const Run baselineRun =
      runProgram({binFolder + "/proc_baseline", std::to_string(options.passes)}, true);
  const auto baseline = field(baselineRun.output, "cpu_us_per_process_pass");

  const std::string frames = std::to_string(1 + options.topFrames);
  const Run topOnce = runProgram({"top", "-b", "-d", "1", "-n", "1"}, false);
  const Run topMore = runProgram({"top", "-b", "-d", "1", "-n", frames}, false);
  double top = -1;
  if (topOnce.cpuSeconds >= 0 && topMore.cpuSeconds >= 0) {
    top = (topMore.cpuSeconds - topOnce.cpuSeconds) / options.topFrames /
          static_cast<double>(processes);
  }

  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  std::printf(
      "children=%ld processes=%zu rows=%zu nofile_soft=%llu open_fds=%zu | us per process and "
      "pass: ours=%.2f (snapshot alone %.2f; shown: User %.2f, Disk I/O %.2f, every column "
      "%.2f) baseline=%.2f top=%.2f | "
      "ours/top=%.2f every-column/top=%.2f baseline/top=%.2f | slowest pass %.1f ms\n",
      children.started(), processes, rows, static_cast<unsigned long long>(files.rlim_cur),
      heldFiles, ours * 1e6, snapshotOnly * 1e6, oursUser * 1e6, oursDiskIo * 1e6,
      oursAllColumns * 1e6, baseline.value_or(-1), top * 1e6, top > 0 ? ours / top : -1,
      top > 0 ? oursAllColumns / top : -1, top > 0 && baseline ? *baseline / (top * 1e6) : -1,
      slowestPass * 1e3);
  std::printf("Mem Usage equal to ps -o rss: %zu of %zu rows%s%s\n", memoryEqual, memoryCompared,
              memoryMismatches.empty() ? "" : "; first differences (KiB, ours/ps):",
              memoryMismatches.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--children") {
      options.children = std::atol(value), ++i;
    } else if (arg == "--passes") {
      options.passes = std::atoi(value), ++i;
    } else if (arg == "--top-frames") {
      options.topFrames = std::atoi(value), ++i;
    } else if (arg == "--nofile") {
      options.nofile = std::atol(value), ++i;
    } else if (arg == "--first-population") {
      options.firstPopulation = true;
    } else if (arg == "--real-files") {
      options.realFiles = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (options.passes <= 0 || options.topFrames <= 0 || options.children < 0) return 2;
  if (options.nofile > 0) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = static_cast<rlim_t>(options.nofile);
    if (files.rlim_max < files.rlim_cur) files.rlim_max = files.rlim_cur;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
      std::perror("setrlimit(RLIMIT_NOFILE)");
      return 1;
    }
  }
  installTexts();
  const std::string binFolder = fs::canonical("/proc/self/exe").parent_path().string();
  if (options.firstPopulation) return firstPopulation(options, binFolder);
  return comparison(options, binFolder);
}
