// SPDX-License-Identifier: MIT
// The whole main window over a fake machine of 300 and 10,000 processes, driven by its own
// timers: the user-interface thread's time per refresh pass (every event it handles between two
// pass ends: the hand-overs, the change notification, the repaint, the other timers), the
// busiest of those passes, a header-click sort of 10,000 rows, and the resident memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "base/environment.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/columns.h"
#include "sampling/sampling_fixture.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds up the time the user-interface thread spends handling events (outermost ones only).
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    busy += Clock::now() - start;
    --depth_;
    return handled;
  }
  Clock::duration busy{};

 private:
  int depth_ = 0;
};

// A fake machine whose processes are found by id in logarithmic time (the shared fake looks
// them up one by one, which at 10,000 processes would be the worker's whole pass).
class IndexedProcessSource final : public platform::ProcessSource {
 public:
  struct Process {
    std::string name;
    std::uint64_t creation = 0;
    std::uint64_t user = 0;
    std::uint64_t workingSet = 0;
  };

  void add(std::uint32_t id, Process process) {
    std::lock_guard lock(mutex_);
    processes_[id] = std::move(process);
  }
  void exit(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
  }
  void addUserTime(std::uint32_t id, std::uint64_t time) {
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(id); it != processes_.end()) it->second.user += time;
  }

  std::optional<std::vector<platform::ProcessEntry>> snapshot() override {
    std::lock_guard lock(mutex_);
    std::vector<platform::ProcessEntry> entries;
    entries.reserve(processes_.size());
    for (const auto& [id, process] : processes_) {
      platform::ProcessEntry entry;
      entry.processId = id;
      entry.parentProcessId = 1;
      entry.threadCount = 1;
      entry.priorityBase = 8;
      entry.exeFile = process.name;
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::string executablePath(std::uint32_t processId) override {
    std::lock_guard lock(mutex_);
    const auto it = processes_.find(processId);
    return it == processes_.end() ? std::string() : "/usr/bin/" + it->second.name;
  }
  std::unique_ptr<platform::ProcessHandle> open(std::uint32_t processId) override {
    std::lock_guard lock(mutex_);
    const auto it = processes_.find(processId);
    if (it == processes_.end() || processId == 0) return nullptr;
    return std::make_unique<Handle>(it->second);
  }
  std::string commandLine(std::uint32_t processId) override {
    return executablePath(processId) + " --flag";
  }
  std::optional<std::vector<platform::ModuleEntry>> modules(std::uint32_t) override {
    return std::nullopt;
  }
  bool isService(std::uint32_t) override { return false; }
  std::vector<platform::ProcessIdentity> ownLineage() override { return {}; }
  platform::ProcessActionResult terminate(const platform::ProcessIdentity&,
                                          platform::TerminateMode) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessActionResult setPriorityClass(const platform::ProcessIdentity&,
                                                 platform::PriorityClass) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  bool isCritical(const platform::ProcessIdentity&) override { return false; }
  bool requestInspectionRights() override { return true; }
  platform::ProcessStatus status(std::uint32_t, std::uint32_t) override { return {}; }
  platform::ProcessActionResult suspend(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::Failed;
  }
  platform::ProcessActionResult resume(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::Failed;
  }

 private:
  class Handle final : public platform::ProcessHandle {
   public:
    explicit Handle(const Process& process) : process_(process) {}
    std::optional<platform::ProcessTimes> times() override {
      return platform::ProcessTimes{process_.creation, 0, 0, process_.user};
    }
    std::uint64_t workingSet() override { return process_.workingSet; }

   private:
    Process process_;
  };

  std::mutex mutex_;
  std::map<std::uint32_t, Process> processes_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  double size = 0;
  double resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The fake backends with the shipped language file and process database, and the window.
struct Machine {
  IndexedProcessSource processes;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeFolders folders;
  platform::fake::FakeClock clock;
  platform::fake::FakeFileSystem fileSystem;
  platform::fake::FakeFileInfoSource files;
  testsupport::ScriptedLoad load;
  platform::fake::FakeWindowSource windows;
  platform::fake::FakeDesktopServices desktop;
  ui::Backend backend{processes, registry, folders, clock,  fileSystem,
                      files,     load,     windows, desktop};
  std::uint32_t nextId = 100;
  std::deque<std::uint32_t> alive;

  explicit Machine(int count) {
    // bench/scale_bench beside bin/ in the build folder; the sources one folder above this file.
    const std::string build = folder(folder(std::filesystem::read_symlink("/proc/self/exe")));
    folders.setExecutablePath("/opt/tm/tasksmanager");
    fileSystem.addFile("/opt/tm/languages/english.lng",
                       FileText(folder(folder(__FILE__)) + "/languages/english.lng"));
    fileSystem.addFile("/opt/tm/data/process.dat", FileText(build + "/bin/data/process.dat"));
    clock.setCurrentFileTime(testsupport::kNow);
    clock.setTickCount(3600 * 1000);
    load.setMachine(0, 0);
    if (!base::hasEnvironment()) {
      base::installEnvironment(base::buildEnvironment(folders, fileSystem, registry));
    }
    for (int i = 0; i < count; ++i) addProcess();
  }

  void addProcess() {
    const std::uint32_t id = nextId++;
    // A few hundred distinct programs, as on a real machine; many processes share one.
    processes.add(id, {"proc" + std::to_string(id % 300),
                       testsupport::kNow - 60 * testsupport::kSecond - id, id % 13, 4096ull * id});
    alive.push_back(id);
  }

  // Between passes one process in a hundred ends and as many start; some use the processor.
  void churn(std::mt19937& random) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, alive.size() / 100); ++i) {
      processes.exit(alive.front());
      alive.pop_front();
      addProcess();
    }
    for (int i = 0; i < 50; ++i) {
      processes.addUserTime(alive[random() % alive.size()], random() % testsupport::kSecond);
    }
  }
};

void waitForPassEnd(ui::MainWindow& window) {
  QEventLoop loop;
  QObject::connect(&window, &ui::MainWindow::passEnded, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_MainWindowPass(benchmark::State& state) {
  auto& app = *static_cast<TimedApplication*>(QCoreApplication::instance());
  const double residentBefore = residentMiB();
  Machine machine(static_cast<int>(state.range(0)));
  std::mt19937 random(7);
  ui::MainWindow window(machine.backend);
  window.resize(800, 600);
  window.show();
  waitForPassEnd(window);  // the population and a first pass
  double busiest = 0;
  double total = 0;
  for (auto _ : state) {
    machine.churn(random);
    app.busy = {};
    waitForPassEnd(window);
    const double seconds = std::chrono::duration<double>(app.busy).count();
    busiest = std::max(busiest, seconds);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["rows"] = static_cast<double>(window.rows().size());
  state.counters["busiest_ms"] = busiest * 1e3;
  state.counters["mean_ms"] = total * 1e3 / static_cast<double>(state.iterations());
  state.counters["resident_MiB"] = residentMiB();
  state.counters["window_MiB"] = residentMiB() - residentBefore;
  window.close();
}
// The window refreshes once a second: a few passes are what there is time for.
BENCHMARK(BM_MainWindowPass)
    ->Arg(300)
    ->Arg(10000)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MainWindowSort(benchmark::State& state) {
  Machine machine(10000);
  ui::MainWindow window(machine.backend);
  window.resize(800, 600);
  window.show();
  waitForPassEnd(window);
  auto* view = window.findChild<ui::ProcessListView*>();
  const int column = static_cast<int>(state.range(0));
  bool ascending = true;
  for (auto _ : state) {
    // What a header click does: the sort of the rows and the layout change of the model.
    view->model()->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending = !ascending;
  }
  state.counters["rows"] = static_cast<double>(window.rows().size());
  window.close();
}
BENCHMARK(BM_MainWindowSort)
    ->Arg(sampling::kColumnName)
    ->Arg(sampling::kColumnCpu)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
