// SPDX-License-Identifier: MIT
// The user-interface thread's share of the process list: per refresh pass (the hand-overs' row
// work, the change notifications and one repaint of a visible 566 x 400 list) at 1,000, 10,000
// and 30,000 rows, with processes coming and going and without, and a header-click sort of
// 10,000 rows with the view attached; and how long a menu takes to open while passes run on a
// worker at 10,000 and 30,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "sampling/refresh_pass.h"
#include "sampling/row_sort.h"
#include "sampling/sampling_fixture.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/qt_ui_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs every hand-over at once on the calling thread and adds up the time spent in them: that
// is the user-interface thread's part of a pass.
class TimedUi final : public platform::UiDispatcher {
 public:
  void runOnUi(std::function<void()> fn) override {
    const auto start = Clock::now();
    fn();
    spent += Clock::now() - start;
  }
  void runPending() override {}
  void waitAndRunPending(int /*timeoutMs*/) override {}

  Clock::duration spent{};
};

// The fake machine with `count` processes, the list, its model and a visible view.
struct ListUi {
  testsupport::SamplingFixture f;
  TimedUi ui;
  sampling::SamplingServices services{f.processes, f.files, f.clock,
                                      ui,          f.rows,  f.titles,
                                      f.sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                      {}};
  ui::ProcessListModel model{f.rows};
  ui::ProcessListView view;
  ui::ProcessListDelegate delegate{[](std::int32_t) { return QIcon(); }};
  std::uint32_t nextId = 100;
  std::deque<std::uint32_t> alive;

  explicit ListUi(int count) {
    for (int i = 0; i < count; ++i) addProcess();
    if (getenv("NOVIEW")) {
      if (getenv("NOMODEL")) f.rows.setObserver(nullptr);
      pass();
      return;
    }
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      view.setColumnShown(column,
                          column != 2 && column != 3 && column != 4 && column != 8 && column != 9);
    }
    view.resize(566, 400);
    view.show();
    pass();
    QApplication::processEvents();
  }
  ~ListUi() { f.rows.setObserver(nullptr); }

  void addProcess() {
    const std::uint32_t id = nextId++;
    // A few hundred distinct programs, as on a real machine; many processes share one.
    f.add(id, "proc" + std::to_string(id % 300), id % 13);
    alive.push_back(id);
  }

  void pass() {
    std::atomic<bool> stop{false};
    sampling::RefreshPass(services).run(stop);
  }
};

// Arguments: the number of processes, and whether one in a hundred ends and is replaced between
// passes (else the same processes run on, as on an idle machine).
void BM_RefreshPassUi(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool churn = state.range(1) != 0;
  ListUi list(count);
  std::mt19937 random(7);
  std::uint64_t machine = 0;
  double handOverSeconds = 0;
  double notifyAndPaintSeconds = 0;
  for (auto _ : state) {
    // Between passes: one process in a hundred ends and as many start; some use the processor.
    for (int i = 0; churn && i < count / 100; ++i) {
      list.f.processes.exit(list.alive.front());
      list.alive.pop_front();
      list.addProcess();
    }
    for (int i = 0; i < 50; ++i) {
      list.f.processes.addCpuTime(list.alive[random() % list.alive.size()], 0,
                                  random() % testsupport::kSecond);
    }
    machine += 10 * testsupport::kSecond;
    list.f.load.setMachine(machine / 2, machine);

    list.ui.spent = {};
    list.pass();
    const auto start = Clock::now();
    list.model.passEnded();
    list.view.viewport()->repaint();
    const Clock::duration paint = Clock::now() - start;
    handOverSeconds += std::chrono::duration<double>(list.ui.spent).count();
    notifyAndPaintSeconds += std::chrono::duration<double>(paint).count();
    state.SetIterationTime(std::chrono::duration<double>(list.ui.spent + paint).count());
    QApplication::processEvents();
  }
  state.counters["rows"] = static_cast<double>(list.f.rows.size());
  // Mean microseconds per pass of the two parts of the user-interface thread's time.
  const double passes = static_cast<double>(state.iterations());
  state.counters["handOver_us"] = handOverSeconds * 1e6 / passes;
  state.counters["notifyPaint_us"] = notifyAndPaintSeconds * 1e6 / passes;
}
BENCHMARK(BM_RefreshPassUi)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({30000, 1})
    ->Args({10000, 0})
    ->Args({30000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Tells when a menu has painted itself, that is when the user sees it open.
class PaintWatch final : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

// How long a menu takes to open (shown and painted) while refresh passes run on a worker, as the
// window runs them: the hand-overs queue on the user-interface thread through the Qt dispatcher.
// Arguments: the number of processes, and when the menu is asked for: 0 at a random moment of a
// pass, 1 just as the pass's change notice and the list's repaint are due (the worst moment).
void BM_MenuOpensDuringPasses(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool atPassEnd = state.range(1) != 0;
  testsupport::SamplingFixture f;
  ui::QtUiDispatcher qt;
  sampling::SamplingServices services{f.processes,
                                      f.files,
                                      f.clock,
                                      qt.dispatcher(),
                                      f.rows,
                                      f.titles,
                                      f.sampler,
                                      nullptr,
                                      platform::PathSyntax{"/", '/', false},
                                      {}};
  ui::ProcessListModel model{f.rows};
  ui::ProcessListView view;
  ui::ProcessListDelegate delegate{[](std::int32_t) { return QIcon(); }};
  view.setModel(&model);
  view.setItemDelegate(&delegate);
  view.resize(566, 400);
  view.show();
  std::uint32_t nextId = 100;
  std::deque<std::uint32_t> alive;
  const auto addProcess = [&] {
    const std::uint32_t id = nextId++;
    f.add(id, "proc" + std::to_string(id % 300), id % 13);
    alive.push_back(id);
  };
  for (int i = 0; i < count; ++i) addProcess();
  std::mt19937 random(5);
  std::uint64_t machine = 0;
  // A pass on a worker while this thread runs the events; `during` runs once on this thread
  // while the worker is still busy, at a random moment.
  const auto passWith = [&](const std::function<void()>& during) {
    machine += 10 * testsupport::kSecond;
    f.load.setMachine(machine / 2, machine);
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      sampling::RefreshPass(services).run(stop);
      done = true;
    });
    const auto wake = Clock::now() + std::chrono::milliseconds(random() % 400);
    bool ran = !during;
    while (!done) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (!ran && Clock::now() >= wake) {
        during();
        ran = true;
      }
    }
    worker.join();
    if (!ran) during();
  };
  passWith({});
  model.passEnded();
  QApplication::processEvents();

  QMenu menu;
  for (int i = 0; i < 12; ++i) menu.addAction(QStringLiteral("Command %1").arg(i));
  PaintWatch watch;
  menu.installEventFilter(&watch);
  double worst = 0;
  const auto openMenu = [&](bool passEnds) {
    watch.painted = false;
    const auto start = Clock::now();
    // The pass's end is told through a queued call, as the scheduler does, ahead of the click.
    if (passEnds)
      QMetaObject::invokeMethod(&model, &ui::ProcessListModel::passEnded, Qt::QueuedConnection);
    menu.popup(QPoint(20, 20));
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    menu.hide();
    QApplication::processEvents();
    worst = std::max(worst, seconds);
    return seconds;
  };
  for (auto _ : state) {
    for (int i = 0; i < count / 100; ++i) {
      f.processes.exit(alive.front());
      alive.pop_front();
      addProcess();
    }
    for (int i = 0; i < 50; ++i) {
      f.processes.addCpuTime(alive[random() % alive.size()], 0, random() % testsupport::kSecond);
    }
    double seconds = 0;
    if (atPassEnd) {
      passWith({});
      seconds = openMenu(true);
    } else {
      passWith([&] { seconds = openMenu(false); });
      model.passEnded();
    }
    QApplication::processEvents();
    state.SetIterationTime(seconds);
  }
  state.counters["rows"] = static_cast<double>(f.rows.size());
  state.counters["worst_ms"] = worst * 1e3;
  f.rows.setObserver(nullptr);
}
BENCHMARK(BM_MenuOpensDuringPasses)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SortRows(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  sampling::ProcessList rows;
  ui::ProcessListModel model(rows);
  ui::ProcessListView view;
  view.setModel(&model);
  std::mt19937 random(11);
  for (int i = 0; i < 10000; ++i) {
    sampling::ProcessRecord& record = rows.append();
    record.processId = static_cast<std::uint32_t>(i);
    record.name = "proc" + std::to_string(random() % 5000);
  }
  view.resize(566, 400);
  view.show();
  view.selectionModel()->setCurrentIndex(
      model.index(5000, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QApplication::processEvents();
  bool ascending = true;
  for (auto _ : state) {
    state.PauseTiming();
    {
      sampling::ProcessList::WriteView locked = rows.write();
      for (std::size_t i = 0; i < locked.size(); ++i) {
        locked.at(i).cpu = static_cast<double>(random() % 10000) / 100.0;
      }
    }
    // Name sorts start from the order of a CPU sort, CPU sorts from the last one.
    if (column == sampling::kColumnName) sampling::sortRows(rows, sampling::kColumnCpu, true);
    state.ResumeTiming();
    model.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortRows)
    ->Arg(sampling::kColumnName)
    ->Arg(sampling::kColumnCpu)
    ->Unit(benchmark::kMicrosecond);

// The list model's own share of a pass, without a view and without the pass: the end of a pass
// over `rows` rows of which one in a hundred changed a shown value, and with churn the removal of
// one row in a hundred (from the last to the first, as a pass removes them) and as many new rows
// before it.
void BM_ModelPassEnd(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool churn = state.range(1) != 0;
  sampling::ProcessList rows;
  ui::ProcessListModel model(rows);
  std::mt19937 random(13);
  std::uint32_t nextId = 1;
  const auto append = [&] {
    sampling::ProcessRecord& record = rows.append(nextId);
    record.processId = nextId;
    record.name = "proc" + std::to_string(nextId % 300);
    record.exePath = "/usr/bin/" + record.name;
    record.exeName = record.name;
    record.company = "The Company";
    record.startedText = "04/01/2027 10:00:00";
    record.commandLine = "--flag";
    record.memUsage = 4096ull * nextId;
    record.priorityBase = 8;
    record.threadCount = 1;
    record.history.emplace();
    ++nextId;
  };
  for (std::size_t i = 0; i < count; ++i) append();
  model.passEnded();
  model.passEnded();
  for (auto _ : state) {
    {
      const auto lock = rows.write();
      for (std::size_t i = 0; i < count / 100; ++i)
        rows.at(random() % rows.size()).memUsage += 1 << 20;
    }
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; churn && i < count / 100; ++i) gone.push_back(random() % rows.size());
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    const auto start = Clock::now();
    if (churn) {
      rows.beginBatch();
      for (std::size_t i = 0; i < gone.size(); ++i) append();
      for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows.removeAt(*it);
      rows.endBatch();
    }
    model.passEnded();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  rows.setObserver(nullptr);
}
BENCHMARK(BM_ModelPassEnd)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({30000, 0})
    ->Args({30000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
