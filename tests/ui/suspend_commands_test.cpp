// SPDX-License-Identifier: MIT
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <iterator>
#include <mutex>

#include <signal.h>
#include <sys/wait.h>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_source.h"
#endif
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"
#include "ui/suspend_commands.h"

namespace {

using platform::ProcessActionResult;
using platform::ProcessState;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;
using ui::Command;

constexpr std::uint64_t kStarted = testsupport::kNow - 600 * testsupport::kSecond;

FakeProcess Process(std::uint32_t id, const std::string& exe) {
  FakeProcess p;
  p.processId = id;
  p.exeFile = exe;
  p.executablePath = "/usr/bin/" + exe;
  p.creationTime = kStarted + id;
  return p;
}

// A row as a pass would have left it for `p`, added by hand to a window that runs no passes.
void addRow(ui::MainWindow& window, const FakeProcess& p) {
  sampling::ProcessRecord& row = window.rows().append();
  row.processId = p.processId;
  row.creationTime = p.creationTime;
  row.exeName = p.exeFile;
  row.exePath = p.executablePath;
  row.programName = row.exeName;
  row.programPath = row.exePath;
  row.name = p.exeFile;
  row.state = p.state;
}

int rowOf(ui::MainWindow& window, std::uint32_t processId) {
  std::lock_guard lock(window.rows().rowLock());
  for (std::size_t i = 0; i < window.rows().size(); ++i) {
    if (window.rows().at(i).processId == processId) return static_cast<int>(i);
  }
  return -1;
}

bool selectProcess(ui::MainWindow& window, std::uint32_t processId) {
  const int row = rowOf(window, processId);
  if (row < 0) return false;
  ui::ProcessListView* view = window.processList();
  view->selectionModel()->setCurrentIndex(
      view->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return view->selectedRecord() != nullptr;
}

ProcessState stateOf(ui::MainWindow& window, std::uint32_t processId) {
  const int row = rowOf(window, processId);
  if (row < 0) return ProcessState::Unknown;
  std::lock_guard lock(window.rows().rowLock());
  return window.rows().at(static_cast<std::size_t>(row)).state;
}

#ifdef TM_TEST_LINUX_BACKEND
char stateLetter(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}
#endif

QStringList actionNames(const QList<QAction*>& actions) {
  QStringList names;
  for (QAction* action : actions) {
    if (!action->objectName().isEmpty()) names << action->objectName();
  }
  return names;
}

}  // namespace

class SuspendCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { base::releaseEnvironment(); }

  // ---- Over the fake backend: windows that run no passes, rows added by hand. ----

  void inTheEditMenuAndThePopupAfterTheEndCommands() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    const QStringList ends{ui::commandName(Command::EndProcess),
                           ui::commandName(Command::EndProcessTree),
                           ui::commandName(Command::Suspend), ui::commandName(Command::Resume)};
    QMenu* edit = window.menuBar()->findChild<QMenu*>("menuedit");
    QVERIFY(edit);
    QCOMPARE(actionNames(edit->actions()).mid(0, 4), ends);
    QMenu* popup = window.findChild<QMenu*>("popupMenu");
    QVERIFY(popup);
    QCOMPARE(actionNames(popup->actions()).mid(0, 4), ends);
    QCOMPARE(window.command(Command::Suspend).text(), QString("&Suspend"));
    QCOMPARE(window.command(Command::Resume).text(), QString("Resu&me"));
  }

  // Suspend for a process that runs, Resume for a stopped one, neither without a row or for one
  // that cannot run again.
  void enabledByTheSelectedRowsState() {
    struct Case {
      ProcessState state;
      bool suspend;
      bool resume;
    } cases[] = {
        {ProcessState::Running, true, false},      {ProcessState::Sleeping, true, false},
        {ProcessState::DiskSleep, true, false},    {ProcessState::Idle, true, false},
        {ProcessState::Unknown, true, false},      {ProcessState::Stopped, false, true},
        {ProcessState::TracingStop, false, false}, {ProcessState::Zombie, false, false},
        {ProcessState::Dead, false, false},
    };
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    QVERIFY(!window.command(Command::Suspend).isEnabled());
    QVERIFY(!window.command(Command::Resume).isEnabled());
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
      FakeProcess p = Process(100 + i, "p");
      p.state = cases[i].state;
      addRow(window, p);
    }
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
      QVERIFY(selectProcess(window, 100 + i));
      QCOMPARE(window.command(Command::Suspend).isEnabled(), cases[i].suspend);
      QCOMPARE(window.command(Command::Resume).isEnabled(), cases[i].resume);
    }
    // A pass that saw the selected process stop moves the commands when it ends.
    QVERIFY(selectProcess(window, 100));
    {
      std::lock_guard lock(window.rows().rowLock());
      window.rows().at(0).state = ProcessState::Stopped;
    }
    emit window.passEnded();
    QVERIFY(!window.command(Command::Suspend).isEnabled());
    QVERIFY(window.command(Command::Resume).isEnabled());
  }

  // A critical process is refused with the reason; any refusal of the system is told with its
  // reason; a delivered request shows in the row at once.
  void suspendAndResumeTellEveryRefusal() {
    struct Case {
      const char* what;
      bool critical;
      std::optional<ProcessActionResult> refusal;
      bool replacedMeanwhile;
      QString message;  // after the subject; empty: none
    };
    ProcessActionResult denied(ProcessActionResult::AccessDenied);
    denied.owner = "root";
    const QString subject = "p (p) with the process id 50";
    const Case cases[] = {
        {"done", false, std::nullopt, false, {}},
        {"critical", true, std::nullopt, false,
         subject + " is protected and is neither suspended nor resumed: "},
        {"another user's", false, denied, false,
         "%1 was not carried out on the process " + subject +
             ".\n\nNot permitted: the process belongs to root."},
        {"id reused", false, std::nullopt, true,
         "%1 was not carried out on the process " + subject +
             ".\n\nThe process id now belongs to another process."},
    };
    for (const bool suspending : {true, false}) {
      for (const Case& c : cases) {
        const QString command = suspending ? "Suspend" : "Resume";
        const QString trace = command + ": " + c.what;
        platform::fake::FakeProcessSource processes;
        FakeProcess p = Process(50, "p");
        p.critical = c.critical;
        p.refusal = c.refusal;
        p.state = suspending ? ProcessState::Sleeping : ProcessState::Stopped;
        processes.add(p);
        ui::Backend backend = desktop_.backendWith(processes);
        ui::MainWindow window(backend);
        QStringList messages;
        window.setMessageHandler([&](const QString& m) { messages << m; });
        addRow(window, p);
        QVERIFY(selectProcess(window, 50));
        if (c.replacedMeanwhile) {
          FakeProcess successor = Process(50, "p");
          successor.creationTime += testsupport::kSecond;
          processes.reuseId(50, successor);
        }
        QVERIFY2(window.command(suspending ? Command::Suspend : Command::Resume).isEnabled(),
                 qPrintable(trace));
        window.command(suspending ? Command::Suspend : Command::Resume).trigger();
        if (c.message.isEmpty()) {
          QVERIFY2(messages.isEmpty(), qPrintable(trace + ": " + messages.join("|")));
          const FakeAction expected{
              suspending ? FakeAction::Kind::Suspend : FakeAction::Kind::Resume, 50, p.creationTime,
              std::nullopt, std::nullopt};
          QCOMPARE(processes.actions(), std::vector<FakeAction>{expected});
          QCOMPARE(stateOf(window, 50), suspending ? ProcessState::Stopped : ProcessState::Running);
          QCOMPARE(window.command(Command::Suspend).isEnabled(), !suspending);
          QCOMPARE(window.command(Command::Resume).isEnabled(), suspending);
        } else {
          QVERIFY2(messages.size() == 1, qPrintable(trace));
          QString expected = c.message;
          expected.replace("%1", command);
          QVERIFY2(messages[0].startsWith(expected), qPrintable(trace + ": " + messages[0]));
          QVERIFY2(processes.actions().empty(), qPrintable(trace));
          QCOMPARE(stateOf(window, 50), p.state);
        }
      }
    }
  }

#ifdef TM_TEST_LINUX_BACKEND
  // ---- Over the real backend, on a child that the test started under a unique name. ----

  void suspendAndResumeARealChild() {
    testsupport::TempDir dir;
    testsupport::ChildProcess child(dir, "/bin/sleep", testsupport::uniqueName("tmpause"),
                                    {"1000"});
    QVERIFY(child.waitUntilRunning());
    const auto id = static_cast<std::uint32_t>(child.pid());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{
        real,           registry,      desktop_.folders, desktop_.clock,   desktop_.fileSystem,
        desktop_.files, desktop_.load, desktop_.windows, desktop_.services};
    ui::MainWindow window(backend);
    QStringList messages;
    window.setMessageHandler([&](const QString& m) { messages << m; });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, id), 20000);
    QTRY_VERIFY(window.command(Command::Suspend).isEnabled());
    QVERIFY(!window.command(Command::Resume).isEnabled());

    window.command(Command::Suspend).trigger();
    siginfo_t info{};
    QCOMPARE(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WNOWAIT), 0);
    QCOMPARE(stateLetter(child.pid()), 'T');
    // The next pass reads the stop from the system itself.
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    QVERIFY(passes.wait(10000));
    QCOMPARE(stateOf(window, id), ProcessState::Stopped);
    QVERIFY(window.command(Command::Resume).isEnabled());
    QVERIFY(!window.command(Command::Suspend).isEnabled());

    window.command(Command::Resume).trigger();
    info = {};
    QCOMPARE(waitid(P_PID, static_cast<id_t>(child.pid()), &info, WCONTINUED | WNOWAIT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(stateLetter(child.pid()) == 'S', 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(window, id), ProcessState::Sleeping, 10000);
    QVERIFY(!child.reap());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join("|")));
    window.close();
  }
#endif

 private:
  testsupport::FakeDesktop desktop_;
};

QTEST_MAIN(SuspendCommandsTest)
#include "suspend_commands_test.moc"
