// SPDX-License-Identifier: MIT
// A refresh pass that fails is told everywhere a user or an operator looks: once on standard
// error, in the window's timing log, in the status bar while it lasts, and in the exporter's
// counter of failures.
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/shipped_files.h"
#ifdef TM_TEST_EXPORTER
#include "exporter/metrics_exporter.h"
#endif

namespace {

// Standard error into a text, until it goes.
class CapturedStandardError {
 public:
  CapturedStandardError() : previous_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(previous_); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

int linesContaining(const std::string& path, const QString& part) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int count = 0;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
    if (line.contains(part)) ++count;
  }
  return count;
}

}  // namespace

class RefreshFailuresTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The log is opened at its first use, by the first window.
    qputenv("TASKSMANAGER_TIMING_LOG", QByteArray::fromStdString(logPath_));
    desktop_.install();
  }

  void cleanupTestCase() { base::releaseEnvironment(); }

  void aFailingPassIsToldWhileItLasts() {
    platform::fake::FakeProcessSource processes;
    for (std::uint32_t id : {1u, 2u}) {
      platform::fake::FakeProcess p;
      p.processId = id;
      p.exeFile = "tool" + std::to_string(id);
      p.executablePath = "/usr/bin/" + p.exeFile;
      processes.add(p);
    }
    std::atomic<bool> failing{false};
    processes.setHook([&failing](platform::fake::FakeCall call, std::uint32_t) {
      if (call == platform::fake::FakeCall::Snapshot && failing.load()) {
        throw std::runtime_error("no process table");
      }
    });
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{2});  // the population walked the snapshot
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusBar()->currentMessage(), QString());

    const QString told = "The list could not be refreshed: the snapshot walk: no process table";
    {
      CapturedStandardError err;
      failing = true;
      QVERIFY(passes.wait(5000));
      QCOMPARE(window.statusBar()->currentMessage(), told);
      QVERIFY(passes.wait(5000));
      QCOMPARE(window.statusBar()->currentMessage(), told);
      // Two passes failed alike: said once.
      QCOMPARE(
          err.text(),
          std::string("tasksmanager: refresh failed at the snapshot walk: no process table\n"));
    }
    QCOMPARE(linesContaining(logPath_,
                             " refresh-failure step=snapshot_walk count=1 "
                             "message=no process table"),
             2);
    QCOMPARE(window.monitor().failures().total(sampling::PassStep::SnapshotWalk), 2u);
#ifdef TM_TEST_EXPORTER
    exporter::ExecutableLedger ledger;
    const std::string page = exporter::metricsPage(window.monitor(), ledger, 0, nullptr);
    QVERIFY2(page.find("tasksmanager_refresh_failures_total{step=\"snapshot_walk\"} 2\n") !=
                 std::string::npos,
             page.c_str());
    QVERIFY2(page.find("tasksmanager_refresh_failures_total{step=\"share_step\"} 0\n") !=
                 std::string::npos,
             page.c_str());
#endif

    failing = false;
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusBar()->currentMessage(), QString());  // the pass went through
    QTRY_COMPARE(window.rows().size(), std::size_t{2});
    window.close();
  }

  // The system cannot start the sampling worker's thread (out of process ids) for the first
  // tries: each is told in the status bar (and once on standard error), the window goes on with
  // the rows it has, and the next tick tries again until the thread starts.
  void aWorkerThatCannotStartIsToldAndTriedAgain_data() {
    QTest::addColumn<int>("refusals");
    QTest::newRow("refused once") << 1;
    QTest::newRow("refused three times") << 3;
  }
  void aWorkerThatCannotStartIsToldAndTriedAgain() {
    QFETCH(int, refusals);
    platform::fake::FakeProcessSource processes;
    platform::fake::FakeProcess p;
    p.processId = 7;
    p.exeFile = "tool";
    p.executablePath = "/usr/bin/tool";
    processes.add(p);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    int attempts = 0;
    window.samplingServices().startThread = [&](std::function<void()> body) {
      if (++attempts <= refusals) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
    };
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    const QString told =
        "The list could not be refreshed: starting the sampling worker: Resource temporarily "
        "unavailable";
    {
      CapturedStandardError err;
      window.show();
      QCOMPARE(attempts, 1);
      QCOMPARE(window.statusBar()->currentMessage(), told);
      QVERIFY(window.rows().empty());
      for (int tried = 2; tried <= refusals; ++tried) {
        QVERIFY(passes.wait(5000));
        QCOMPARE(attempts, tried);
        QCOMPARE(window.statusBar()->currentMessage(), told);
        QVERIFY(window.rows().empty());
      }
      QCOMPARE(err.text(),
               std::string("tasksmanager: refresh failed at starting the sampling worker: "
                           "Resource temporarily unavailable\n"));
    }
    // The next tick starts the thread, and the first population with it.
    QTRY_COMPARE_WITH_TIMEOUT(window.rows().size(), std::size_t{1}, 5000);
    QCOMPARE(attempts, refusals + 1);
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(window.monitor().failures().total(sampling::PassStep::WorkerStart),
             static_cast<std::uint64_t>(refusals));
    window.close();
  }

 private:
  testsupport::TempDir dir_;
  const std::string logPath_ = dir_.file("timing.log");
  testsupport::FakeDesktop desktop_;
};

QTEST_MAIN(RefreshFailuresTest)
#include "refresh_failures_test.moc"
