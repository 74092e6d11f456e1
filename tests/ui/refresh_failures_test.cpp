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

 private:
  testsupport::TempDir dir_;
  const std::string logPath_ = dir_.file("timing.log");
  testsupport::FakeDesktop desktop_;
};

QTEST_MAIN(RefreshFailuresTest)
#include "refresh_failures_test.moc"
