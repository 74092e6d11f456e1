// SPDX-License-Identifier: MIT
// The whole main window over a fake machine of 300 and 10,000 processes, driven by its own
// timers: the user-interface thread's time per refresh pass (every event it handles between two
// pass ends: the hand-overs, the change notification, the repaint, the other timers), the
// busiest of those passes, a header-click sort of 10,000 rows, and the resident memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "sampling/columns.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "window_machine.h"

namespace {

using benchsupport::Clock;
using benchsupport::residentMiB;
using benchsupport::TimedApplication;

// The window's machine: `count` processes of a few hundred programs.
struct Machine : benchsupport::FakeBackends {
  std::uint32_t nextId = 100;
  std::deque<std::uint32_t> alive;

  explicit Machine(int count) {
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
