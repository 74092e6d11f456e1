// SPDX-License-Identifier: MIT
// The main window under churn, and what it keeps after a large drop.
//
//   churn_bench [--rows N] [--replace R] [--passes P] [--query Q] [--flat]
//   churn_bench --drop [--peak N] [--rest M]
//
// The first form drives the real window (its own timers, its sampling worker) over a fake
// machine of N processes (default 10,000) in a tree of parents and children, with Tree View on
// and the find filter set to Q (default "proc1", which about a third of the rows match), and
// before every pass replaces R processes (default 1,000: a pass a second) chosen at random, so
// that the rows that go are spread over the whole list. For P passes (default 10) it prints the
// window thread's time in each pass (every event it handled between two pass ends, the menus
// below left out; of it, the queued calls (the pass's hand-overs and its end), the timers and the
// painting), and at moments spread at random over the run it asks the window thread, as a
// click would, to open the Edit menu and prints how long that took from the request until the
// menu was shown. `--flat` leaves Tree View off.
//
// `--drop` fills the window with N processes (default 32,000), lets it show them, ends all but M
// (default 50) and prints the resident size at the peak and after two passes more.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ui/commands.h"
#include "ui/main_window.h"
#include "window_machine.h"

namespace {

using benchsupport::Clock;
using benchsupport::TimedApplication;

struct Options {
  int rows = 10000;
  int replace = 1000;
  int passes = 10;
  std::string query = "proc1";
  bool tree = true;
  bool drop = false;
  int peak = 32000;
  int rest = 50;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&](int& into) {
      if (i + 1 < argc) into = std::atoi(argv[++i]);
    };
    if (arg == "--rows") {
      number(options.rows);
    } else if (arg == "--replace") {
      number(options.replace);
    } else if (arg == "--passes") {
      number(options.passes);
    } else if (arg == "--query" && i + 1 < argc) {
      options.query = argv[++i];
    } else if (arg == "--flat") {
      options.tree = false;
    } else if (arg == "--drop") {
      options.drop = true;
    } else if (arg == "--peak") {
      number(options.peak);
    } else if (arg == "--rest") {
      number(options.rest);
    }
  }
  return options;
}

// The fake machine: processes of a few hundred programs, each started after its parent.
struct Machine : benchsupport::FakeBackends {
  std::uint32_t nextId = 100;
  std::vector<std::uint32_t> alive;
  std::mt19937 random{7};

  void addProcess() {
    const std::uint32_t id = nextId++;
    // A quarter at the top, the others below a process that runs already.
    const std::uint32_t parent =
        alive.empty() || random() % 4 == 0 ? 1 : alive[random() % alive.size()];
    processes.add(id, {"proc" + std::to_string(id % 300),
                       testsupport::kNow - 600 * testsupport::kSecond + id * 1000ull, id % 13,
                       4096ull * (id % 5000), parent});
    alive.push_back(id);
  }
  void endProcess(std::size_t index) {
    processes.exit(alive[index]);
    alive[index] = alive.back();
    alive.pop_back();
  }
  void replace(int count) {
    for (int i = 0; i < count && !alive.empty(); ++i) endProcess(random() % alive.size());
    for (int i = 0; i < count; ++i) addProcess();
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

double milliseconds(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

void printSummary(const char* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (double value : values) sum += value;
  std::printf("%s samples=%zu median_ms=%.2f mean_ms=%.2f max_ms=%.2f\n", what, values.size(),
              values[values.size() / 2], sum / static_cast<double>(values.size()), values.back());
}

int runChurn(const Options& options, TimedApplication& app) {
  Machine machine;
  for (int i = 0; i < options.rows; ++i) machine.addProcess();
  ui::MainWindow window(machine.backend);
  window.resize(900, 700);
  window.show();
  waitForPassEnd(window);  // the population and a first pass
  if (options.tree) window.command(ui::Command::TreeView).trigger();
  window.command(ui::Command::Find).trigger();
  if (auto* query = window.findChild<QLineEdit*>(QStringLiteral("findQuery"))) {
    query->setText(QString::fromStdString(options.query));
  }
  QMenu* edit = window.findChild<QMenu*>(QStringLiteral("menuedit"));
  waitForPassEnd(window);

  // The menu requests come from another thread at moments of its own, as input does.
  std::mutex menuMutex;
  std::vector<double> menuTimes;
  Clock::duration menuSpent{};
  std::atomic<bool> done{false};
  std::thread clicker([&] {
    std::mt19937 random(11);
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 350));
      if (done.load()) break;
      const auto asked = Clock::now();
      QMetaObject::invokeMethod(
          &window,
          [&, asked] {
            const auto start = Clock::now();
            edit->popup(window.mapToGlobal(QPoint(10, 10)));
            const auto shown = Clock::now();
            edit->hide();
            std::lock_guard lock(menuMutex);
            menuTimes.push_back(milliseconds(shown - asked));
            menuSpent += Clock::now() - start;
          },
          Qt::QueuedConnection);
    }
  });

  std::vector<double> passTimes;
  for (int pass = 0; pass < options.passes; ++pass) {
    machine.replace(options.replace);
    app.clear();
    {
      std::lock_guard lock(menuMutex);
      menuSpent = {};
    }
    waitForPassEnd(window);
    std::lock_guard lock(menuMutex);
    const double ms = milliseconds(app.busy - menuSpent);
    passTimes.push_back(ms);
    std::printf(
        "pass %d rows=%zu window_ms=%.2f (queued calls %.2f, timers %.2f, painting %.2f) "
        "resident_MiB=%.1f\n",
        pass + 1, window.rows().size(), ms, milliseconds(app.calls - menuSpent),
        milliseconds(app.timers), milliseconds(app.painting), benchsupport::residentMiB());
    std::fflush(stdout);
  }
  done = true;
  clicker.join();
  QApplication::processEvents();
  std::printf("rows=%d replaced_per_pass=%d tree=%s query=%s\n", options.rows, options.replace,
              options.tree ? "on" : "off", options.query.c_str());
  printSummary("window_thread_per_pass", passTimes);
  printSummary("menu_open", menuTimes);
  window.close();
  return 0;
}

int runDrop(const Options& options) {
  Machine machine;
  const double before = benchsupport::residentMiB();
  for (int i = 0; i < options.peak; ++i) machine.addProcess();
  ui::MainWindow window(machine.backend);
  window.resize(900, 700);
  window.show();
  waitForPassEnd(window);
  waitForPassEnd(window);
  const double peak = benchsupport::residentMiB();
  while (static_cast<int>(machine.alive.size()) > options.rest) {
    machine.endProcess(machine.alive.size() - 1);
  }
  waitForPassEnd(window);
  waitForPassEnd(window);
  const double after = benchsupport::residentMiB();
  std::printf(
      "drop rows_peak=%d rows_after=%zu resident_start_MiB=%.1f resident_peak_MiB=%.1f "
      "resident_after_MiB=%.1f\n",
      options.peak, window.rows().size(), before, peak, after);
  window.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  const Options options = parse(argc, argv);
  return options.drop ? runDrop(options) : runChurn(options, app);
}
