// SPDX-License-Identifier: MIT
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "knowledge/blocked_names.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_source.h"
#endif
#include "sampling/row_texts.h"
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/info_panel.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace ui {

// Failed comparisons of commands name them.
char* toString(Command command) { return qstrdup(commandName(command)); }

}  // namespace ui

namespace {

using platform::PriorityClass;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;
using ui::Command;

constexpr std::uint64_t kStarted = testsupport::kNow - 600 * testsupport::kSecond;
const Command kPriorityCommands[] = {Command::PriorityRealtime,    Command::PriorityHigh,
                                     Command::PriorityAboveNormal, Command::PriorityNormal,
                                     Command::PriorityBelowNormal, Command::PriorityLow};

[[maybe_unused]] QString uiText(const char* id) {
  return QString::fromStdString(base::lookupText(id));
}

FakeProcess Process(std::uint32_t id, const std::string& exe) {
  FakeProcess p;
  p.processId = id;
  p.exeFile = exe;
  p.executablePath = "/usr/bin/" + exe;
  p.creationTime = kStarted + id;
  return p;
}

// A row as a pass would have left it for `p`, added by hand to a window that runs no passes.
void addRow(ui::MainWindow& window, const FakeProcess& p, const std::string& name = {}) {
  sampling::ProcessRecord& row = window.rows().append();
  row.processId = p.processId;
  row.creationTime = p.creationTime;
  row.exeName = p.exeFile;
  row.exePath = p.executablePath;
  row.programName = row.exeName;
  row.programPath = row.exePath;
  row.name = name.empty() ? p.exeFile : name;
  row.priorityBase = p.priorityBase;
}

int rowOf(ui::MainWindow& window, std::uint32_t processId) {
  std::lock_guard lock(window.rows().rowLock());
  for (std::size_t i = 0; i < window.rows().size(); ++i) {
    if (window.rows().at(i).processId == processId) return static_cast<int>(i);
  }
  return -1;
}

bool selectRow(ui::MainWindow& window, int row) {
  ui::ProcessListView* view = window.processList();
  if (row < 0) return false;
  view->selectionModel()->setCurrentIndex(
      view->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return view->selectedRecord() != nullptr;
}

[[maybe_unused]] bool selectProcess(ui::MainWindow& window, std::uint32_t processId) {
  return selectRow(window, rowOf(window, processId));
}

[[maybe_unused]] QString priorityTextOf(ui::MainWindow& window, std::uint32_t processId) {
  const int row = rowOf(window, processId);
  if (row < 0) return "<no row>";
  std::lock_guard lock(window.rows().rowLock());
  return QString::fromStdString(
      sampling::priorityCaption(window.rows().at(static_cast<std::size_t>(row)).priorityBase));
}

QList<Command> checkedPriorities(ui::MainWindow& window) {
  QList<Command> checked;
  for (Command command : kPriorityCommands) {
    if (window.command(command).isChecked()) checked << command;
  }
  return checked;
}

#ifdef TM_TEST_LINUX_BACKEND
// A script run by an interpreter that is not copied (`testsupport::ChildProcess` copies its
// program under a unique name): the process's executable is the interpreter itself, as when a
// user runs "sh job.sh". Only this child of the test is ever signalled, and only before it was
// reaped, so its id cannot name another process.
class ScriptChild {
 public:
  ScriptChild(const std::string& interpreter, const std::string& script)
      : interpreter_(std::filesystem::canonical(interpreter).string()), script_(script) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A test that aborts takes its scripts with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(interpreter_.c_str(), interpreter_.c_str(), script_.c_str(), nullptr);
      _exit(127);
    }
  }
  ~ScriptChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ScriptChild(const ScriptChild&) = delete;
  ScriptChild& operator=(const ScriptChild&) = delete;

  pid_t pid() const { return pid_; }
  int waitStatus() const { return status_; }
  // The interpreter runs and its command line names the script.
  bool waitUntilRunning() const {
    const std::string folder = "/proc/" + std::to_string(pid_);
    for (int i = 0; i < 1000; ++i) {
      std::error_code ec;
      if (std::filesystem::read_symlink(folder + "/exe", ec) == interpreter_) {
        std::ifstream in(folder + "/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find(script_) != std::string::npos) return true;
      }
      QTest::qWait(5);
    }
    return false;
  }
  bool reap() {
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

 private:
  std::string interpreter_;
  std::string script_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};
#endif

}  // namespace

class ProcessCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { base::releaseEnvironment(); }

  // ---- Over the fake backend: windows that run no passes, rows added by hand. ----

  void commandsAreEnabledAndDoNothingWithoutASelectedRow() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess tool = Process(30, "tool");
    processes.add(tool);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList questions;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    services_.clearCalls();
    addRow(window, tool);

    QList<Command> wired{Command::EndProcess, Command::BlockProcess, Command::BlockList,
                         Command::Properties, Command::WebLookup};
    for (Command command : kPriorityCommands) wired << command;
    for (Command command : wired) {
      QVERIFY2(window.command(command).isEnabled(), ui::commandName(command));
    }
    wired.removeOne(Command::BlockList);  // needs no row
    for (Command command : wired) window.command(command).trigger();
    QVERIFY(questions.isEmpty());
    QCOMPARE(services_.calls(), std::vector<std::string>{});
    QVERIFY(window.lists().blockedNames.empty());
    QVERIFY(processes.actions().empty());
    QVERIFY(checkedPriorities(window).isEmpty());
    QCOMPARE(commands.enforcementTimer()->interval(), 1000);
    QVERIFY(commands.enforcementTimer()->isActive());
  }

  void priorityChecksFollowTheSelectedRow() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    const std::pair<std::int32_t, Command> cases[] = {
        {24, Command::PriorityRealtime},    {13, Command::PriorityHigh},
        {10, Command::PriorityAboveNormal}, {8, Command::PriorityNormal},
        {7, Command::PriorityNormal},       {0, Command::PriorityNormal},
        {6, Command::PriorityBelowNormal},  {4, Command::PriorityLow},
    };
    for (const auto& [base, expected] : cases) {
      FakeProcess p = Process(static_cast<std::uint32_t>(100 + base), "p");
      p.priorityBase = base;
      addRow(window, p);
    }
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
      QVERIFY(selectRow(window, row));
      QCOMPARE(checkedPriorities(window), QList<Command>{cases[row].second});
    }
    // A pass that changed the selected row's base moves the mark when it ends.
    {
      std::lock_guard lock(window.rows().rowLock());
      window.rows().at(std::size(cases) - 1).priorityBase = 13;
    }
    emit window.passEnded();
    QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityHigh});
    // With no row selected the marks stay as they are.
    window.processList()->selectionModel()->clearSelection();
    QVERIFY(!window.processList()->selectedRecord());
    emit window.passEnded();
    QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityHigh});
  }

  // A critical process is refused with the reason before any question; any other is asked
  // about by name and id, and asked to end after Yes.
  void endProcessAsksWithTheNamesAndSparesCriticalProcesses() {
    struct Case {
      const char* exe;
      bool critical;
      bool answer;
      bool ended;
    } cases[] = {{"gedit", false, false, false},
                 {"gedit", false, true, true},
                 {"Xorg", true, true, false},
                 // A name of Windows's own processes means nothing on Linux.
                 {"lsass.exe", false, true, true}};
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      FakeProcess p = Process(50, c.exe);
      p.critical = c.critical;
      processes.add(p);
      ui::Backend backend = desktop_.backendWith(processes);
      ui::MainWindow window(backend);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      QStringList questions;
      QStringList messages;
      window.setQuestionHandler([&](const QString& q) {
        questions << q;
        return c.answer;
      });
      window.setMessageHandler([&](const QString& m) { messages << m; });
      addRow(window, p, "Text Editor");
      QVERIFY(selectRow(window, 0));
      window.command(Command::EndProcess).trigger();
      const QString subject = "Text Editor (" + QString(c.exe) + ") with the process id 50";
      if (c.critical) {
        QVERIFY(questions.isEmpty());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(subject + " is protected and is not ended: "),
                 qPrintable(messages[0]));
      } else {
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].startsWith("Do you really want to end the process " + subject + "?"),
                 qPrintable(questions[0]));
        QVERIFY(messages.isEmpty());
      }
      QCOMPARE(processes.find(50).has_value(), !c.ended);
      if (c.ended) {
        QCOMPARE(processes.actions().at(0).mode, platform::TerminateMode::Gentle);
      }
    }
  }

  // A process that ignores the request to end is ended at once after the grace period, through
  // its identity; one that ended by then is left alone, whatever now has its id.
  void endProcessEndsAtOnceWhatOutlivesTheGracePeriod() {
    struct Case {
      const char* what;
      bool ignores;
      bool reusedMeanwhile;
      std::vector<platform::TerminateMode> modes;
    } cases[] = {
        {"ends when asked", false, false, {platform::TerminateMode::Gentle}},
        {"ignores the request",
         true,
         false,
         {platform::TerminateMode::Gentle, platform::TerminateMode::Immediate}},
        {"ended and its id reused", true, true, {platform::TerminateMode::Gentle}},
    };
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      FakeProcess p = Process(51, "stubborn");
      p.ignoresGentleEnd = c.ignores;
      processes.add(p);
      ui::Backend backend = desktop_.backendWith(processes);
      ui::MainWindow window(backend);
      ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      commands.setEndGracePeriod(50);
      QStringList messages;
      window.setQuestionHandler([](const QString&) { return true; });
      window.setMessageHandler([&](const QString& m) { messages << m; });
      addRow(window, p);
      QVERIFY(selectRow(window, 0));
      window.command(Command::EndProcess).trigger();
      if (c.reusedMeanwhile) {
        FakeProcess newcomer = p;
        newcomer.creationTime += testsupport::kSecond;
        processes.reuseId(51, newcomer);
      }
      int terminateCalls = 0;
      processes.setHook([&](platform::fake::FakeCall call, std::uint32_t) {
        if (call == platform::fake::FakeCall::Terminate) ++terminateCalls;
      });
      QTRY_COMPARE_WITH_TIMEOUT(terminateCalls, 1, 10000);  // the follow-up after the grace period
      std::vector<platform::TerminateMode> modes;
      for (const FakeAction& action : processes.actions()) modes.push_back(*action.mode);
      QVERIFY2(modes == c.modes, c.what);
      QCOMPARE(processes.find(51).has_value(), c.reusedMeanwhile);
      QVERIFY2(messages.isEmpty(), qPrintable(messages.join("|")));
    }
  }

  // Every refusal tells what failed and why, through the window's message hook.
  void refusedActionsTellWhatFailedAndWhy_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message");
    const QString ended = "The process worker (worker) with the process id 60 was not ended.\n\n";
    const QString unchanged =
        "The priority of the process worker (worker) with the process id 60 was not changed.\n\n";
    QTest::newRow("end, root's") << Command::EndProcess << 0
                                 << ended + "Not permitted: the process belongs to root.";
    QTest::newRow("end, owner unknown")
        << Command::EndProcess << 1
        << ended + "Not permitted: the process belongs to another user.";
    QTest::newRow("end, gone") << Command::EndProcess << 2
                               << ended + "The process has already ended.";
    QTest::newRow("end, id reused")
        << Command::EndProcess << 3 << ended + "The process id now belongs to another process.";
    QTest::newRow("end, other error")
        << Command::EndProcess << 4
        << ended + "The system refused: " + QString::fromLocal8Bit(std::strerror(EIO)) + ".";
    QTest::newRow("end, no details")
        << Command::EndProcess << 5 << ended + "The system refused the operation.";
    QTest::newRow("raise, own process")
        << Command::PriorityHigh << 6
        << unchanged +
               "Not permitted: raising the priority of a process needs administrator rights.";
    QTest::newRow("priority, root's")
        << Command::PriorityLow << 0 << unchanged + "Not permitted: the process belongs to root.";
    QTest::newRow("priority, gone")
        << Command::PriorityHigh << 2 << unchanged + "The process has already ended.";
  }

  void refusedActionsTellWhatFailedAndWhy() {
    QFETCH(Command, command);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    platform::fake::FakeProcessSource processes;
    FakeProcess p = Process(60, "worker");
    using R = platform::ProcessActionResult;
    switch (refusal) {
      case 0:
        p.accessible = false;
        p.owner = "root";
        break;
      case 1:
        p.accessible = false;
        break;
      case 4:
        p.refusal = R(R::Failed);
        p.refusal->systemError = EIO;
        break;
      case 5:
        p.refusal = R(R::Failed);
        break;
      case 6:
        p.refusal = R(R::AccessDenied);
        p.refusal->systemError = EPERM;
        p.refusal->ownProcess = true;
        break;
      default:
        break;
    }
    processes.add(p);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList messages;
    window.setQuestionHandler([&](const QString&) {
      // What happens while the question is open: the process ends, or its id passes on.
      if (refusal == 2) processes.exit(60);
      if (refusal == 3) {
        FakeProcess newcomer = p;
        newcomer.creationTime += testsupport::kSecond;
        processes.reuseId(60, newcomer);
      }
      return true;
    });
    window.setMessageHandler([&](const QString& m) { messages << m; });
    addRow(window, p);
    QVERIFY(selectRow(window, 0));
    window.command(command).trigger();
    QCOMPARE(messages, QStringList{message});
    QVERIFY(processes.actions().empty());
    QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityNormal});
  }

  // Without a hook the message is a warning box of the window that shows a name as it is, even
  // one that looks like markup.
  void theMessageBoxShowsNamesAsPlainText() {
    platform::fake::FakeProcessSource processes;
    FakeProcess p = Process(61, "<b>bold</b>");
    p.critical = true;
    processes.add(p);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    addRow(window, p);
    QVERIFY(selectRow(window, 0));
    QString shown;
    bool plain = false;
    QTimer::singleShot(0, &window, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        plain = box->textFormat() == Qt::PlainText && box->icon() == QMessageBox::Warning &&
                box->parent() == &window;
        box->accept();
      }
    });
    window.command(Command::EndProcess).trigger();
    QVERIFY2(shown.startsWith("<b>bold</b> (<b>bold</b>) with the process id 61 is protected"),
             qPrintable(shown));
    QVERIFY(plain);
  }

  void priorityCommandSetsTheClassOrPutsTheMarkBack() {
    struct Case {
      const char* what;
      bool answer;
      bool accessible;
      bool done;
    } cases[] = {{"answered No", false, true, false},
                 {"refused by the system", true, false, false},
                 {"carried out", true, true, true}};
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      FakeProcess p = Process(60, "worker");
      p.accessible = c.accessible;  // false: listed, but this user may not change it
      processes.add(p);
      ui::Backend backend = desktop_.backendWith(processes);
      ui::MainWindow window(backend);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      QStringList questions;
      QStringList messages;
      window.setQuestionHandler([&](const QString& q) {
        questions << q;
        return c.answer;
      });
      window.setMessageHandler([&](const QString& m) { messages << m; });
      addRow(window, p);
      QVERIFY(selectRow(window, 0));
      QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityNormal});
      window.command(Command::PriorityHigh).trigger();
      QCOMPARE(questions, QStringList{"Changing the priority of a process can make the system "
                                      "unstable. Do you really want to set the priority of the "
                                      "process worker (worker) with the process id 60 to High?"});
      QCOMPARE(messages.size(), c.accessible ? 0 : 1);
      QCOMPARE(processes.find(60)->priorityBase, c.done ? 13 : 8);
      QCOMPARE(checkedPriorities(window),
               c.done ? QList<Command>({Command::PriorityHigh, Command::PriorityNormal})
                      : QList<Command>{Command::PriorityNormal});
      if (c.done) {
        QCOMPARE(processes.actions(),
                 (std::vector<FakeAction>{{FakeAction::Kind::SetPriority, 60, p.creationTime,
                                           PriorityClass::High, std::nullopt}}));
      }
    }
  }

  // Any X client can give any process a window title, and an executable's name is whatever its
  // file is called: the questions show both as they are, markup as text and direction controls
  // as visible markers.
  void questionsShowNamesAsTheyAre_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("subject");
    const QString title = QStringLiteral("Notes - Untitled<font color=#efefef>");
    const QString reversed = QString::fromUtf8("zz\u202Eexe.txt");
    const QString marked = QString::fromUtf8("zz\u2039U+202E\u203Aexe.txt");
    for (Command command : {Command::EndProcess, Command::BlockProcess}) {
      const char* name = ui::commandName(command);
      QTest::addRow("%s, markup title", name) << command << title << "notes" << title + " (notes)";
      QTest::addRow("%s, reversing name", name)
          << command << reversed << reversed << marked + " (" + marked + ")";
      QTest::addRow("%s, both", name)
          << command << title << reversed << title + " (" + marked + ")";
    }
  }

  void questionsShowNamesAsTheyAre() {
    QFETCH(Command, command);
    QFETCH(QString, name);
    QFETCH(QString, exe);
    QFETCH(QString, subject);
    platform::fake::FakeProcessSource processes;
    const FakeProcess p = Process(70, exe.toStdString());
    processes.add(p);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    addRow(window, p, name.toStdString());
    QVERIFY(selectRow(window, 0));

    // Through the window's question hook: the text the question is given.
    QStringList questions;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return false;
    });
    window.command(command).trigger();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains(subject), qPrintable(questions[0]));

    // Without the hook: the box the user reads, answered No.
    window.setQuestionHandler(nullptr);
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, &window, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = box->text();
      format = box->textFormat();
      box->button(QMessageBox::No)->click();
    });
    window.command(command).trigger();
    QCOMPARE(shown, questions[0]);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(processes.find(70).has_value(), true);
    QVERIFY(window.lists().blockedNames.empty());
  }

  // The row was read, then its process ended and the id came back for another process: none of
  // the commands, nor the block enforcement, may reach the newcomer.
  void aReusedIdIsNeverEndedOrChanged() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess listed = Process(7, "tool");
    processes.add(listed);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList questions;
    QStringList messages;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    window.setMessageHandler([&](const QString& m) { messages << m; });
    addRow(window, listed);
    QVERIFY(selectRow(window, 0));
    FakeProcess newcomer = listed;
    newcomer.creationTime += 3 * testsupport::kSecond;
    processes.reuseId(7, newcomer);
    int enforcementCalls = 0;
    processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
      if (call == platform::fake::FakeCall::Terminate && id == 7) ++enforcementCalls;
    });

    window.command(Command::EndProcess).trigger();
    window.command(Command::PriorityHigh).trigger();
    QVERIFY(!window.command(Command::PriorityHigh).isChecked());
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions[2].startsWith("Do you really want to block tool (tool)?"),
             qPrintable(questions[2]));
    QCOMPARE(messages.size(), 2);  // End Process and the priority, each refused
    for (const QString& message : messages) {
      QVERIFY2(message.endsWith("The process id now belongs to another process."),
               qPrintable(message));
    }
    QCOMPARE(window.lists().blockedNames, std::vector<std::string>{"tool"});
    enforcementCalls = 0;
    QTRY_VERIFY_WITH_TIMEOUT(enforcementCalls >= 2, 10000);  // two ticks tried and were refused
    QVERIFY(processes.actions().empty());
    QCOMPARE(processes.find(7)->creationTime, newcomer.creationTime);
    QCOMPARE(processes.find(7)->priorityBase, 8);
  }

  // A step asks the backend about the rows of blocked names alone, by name without the case of
  // its letters; with an empty list it asks nothing at all.
  void blockEnforcementAsksOnlyAboutTheRowsOfBlockedNames_data() {
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QList<int>>("gone");  // rows removed before the step
    QTest::addColumn<QList<int>>("ended");
    QTest::newRow("empty list") << QStringList{} << QList<int>{} << QList<int>{};
    QTest::newRow("a name in other letter cases")
        << QStringList{"EDITOR"} << QList<int>{} << QList<int>{11, 12};
    QTest::newRow("a name twice") << QStringList{"shell", "shell"} << QList<int>{}
                                  << QList<int>{13};
    QTest::newRow("a name no row has") << QStringList{"other"} << QList<int>{} << QList<int>{};
    QTest::newRow("a row that went") << QStringList{"editor"} << QList<int>{11} << QList<int>{12};
  }

  void blockEnforcementAsksOnlyAboutTheRowsOfBlockedNames() {
    QFETCH(QStringList, blocked);
    QFETCH(QList<int>, gone);
    QFETCH(QList<int>, ended);
    platform::fake::FakeProcessSource processes;
    const std::vector<FakeProcess> table{Process(11, "editor"), Process(12, "Editor"),
                                         Process(13, "shell"), Process(14, "viewer")};
    for (const FakeProcess& p : table) processes.add(p);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    // After the window read its stored list.
    for (const QString& name : blocked) window.lists().blockedNames.push_back(name.toStdString());
    for (const FakeProcess& p : table) addRow(window, p);
    for (int id : gone) window.rows().removeAt(static_cast<std::size_t>(rowOf(window, id)));
    std::vector<std::uint32_t> asked;
    int ticks = 0;
    processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
      if (call == platform::fake::FakeCall::IsCritical ||
          call == platform::fake::FakeCall::Terminate) {
        asked.push_back(id);
      }
    });
    connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
    commands.enforcementTimer()->setInterval(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 10000);
    QList<int> terminated;
    for (const FakeAction& action : processes.actions()) {
      QCOMPARE(action.kind, FakeAction::Kind::Terminate);
      terminated << static_cast<int>(action.processId);
    }
    std::sort(terminated.begin(), terminated.end());
    QCOMPARE(terminated, ended);
    for (std::uint32_t id : asked) {
      QVERIFY2(ended.contains(static_cast<int>(id)), qPrintable(QString::number(id)));
    }
  }

  // Block asks once more, with No as the answer Enter gives, when the name reaches further than
  // the chosen process: the question says how many processes it would end now, and what kind
  // of name it is. No leaves nothing blocked.
  void blockAsksASecondQuestionForANameThatReachesFurther_data() {
    QTest::addColumn<QStringList>("running");  // the executables of the rows
    QTest::addColumn<QString>("secondStart");  // how the second question begins; "" for none
    QTest::addColumn<QString>("count");
    QTest::newRow("a name of its own") << QStringList{"editor", "viewer"} << QString() << "";
    QTest::newRow("a shared name") << QStringList{"editor", "editor", "Editor", "viewer"}
                                   << "editor (editor) is not the only process of its name."
                                   << "3";
    QTest::newRow("an interpreter")
        << QStringList{"python3.11", "viewer"} << "python3.11 (python3.11) is an interpreter:"
        << "1";
    QTest::newRow("a login shell")
        << QStringList{"bash", "bash", "viewer"} << "bash (bash) is a shell:"
        << "2";
    QTest::newRow("a login shell of the list only")
        << QStringList{"fish", "viewer"} << "fish (fish) is a shell:"
        << "1";
  }

  void blockAsksASecondQuestionForANameThatReachesFurther() {
    QFETCH(QStringList, running);
    QFETCH(QString, secondStart);
    QFETCH(QString, count);
    platform::fake::FakeProcessSource processes;
    std::vector<FakeProcess> table;
    for (int i = 0; i < running.size(); ++i) {
      table.push_back(Process(static_cast<std::uint32_t>(20 + i), running[i].toStdString()));
      processes.add(table.back());
    }
    fileSystem_.setLoginShells({"/bin/sh", "/usr/bin/bash", "/usr/bin/fish"});
    const auto noShells = qScopeGuard([this] { fileSystem_.setLoginShells({}); });
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    for (const FakeProcess& p : table) addRow(window, p);

    QStringList questions;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    QVERIFY(selectRow(window, 0));
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(questions.size(), secondStart.isEmpty() ? 1 : 2);
    QCOMPARE(window.lists().blockedNames, std::vector<std::string>{table[0].exeFile});
    if (secondStart.isEmpty()) return;
    QVERIFY2(questions[1].startsWith(secondStart), qPrintable(questions[1]));
    QVERIFY2(questions[1].contains("Processes it would end now: " + count),
             qPrintable(questions[1]));
    QCOMPARE(questions[1].contains("every terminal's shell"), secondStart.contains("shell:"));
    window.lists().blockedNames.clear();

    // The real boxes: Yes to the first, then the second offers No for Enter; No blocks nothing.
    window.setQuestionHandler(nullptr);
    QStringList shown;
    bool defaultIsNo = false;
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(10, &window, answer);
        return;
      }
      shown << box->text();
      if (shown.size() == 1) {
        box->button(QMessageBox::Yes)->click();
        QTimer::singleShot(0, &window, answer);
        return;
      }
      defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
      box->button(QMessageBox::No)->click();
    };
    QTimer::singleShot(0, &window, answer);
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1], questions[1]);
    QVERIFY(defaultIsNo);
    QVERIFY(window.lists().blockedNames.empty());
    QVERIFY(processes.actions().empty());
  }

  // The tool, its parent and the shell it was started from are never ended by a block of their
  // name, nor counted among the processes the block would end; the others of the name are.
  void blockEnforcementSparesTheToolAndWhatItWasStartedFrom() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess shell = Process(30, "bash");
    FakeProcess parent = Process(31, "bash");
    parent.parentProcessId = 30;
    FakeProcess tool = Process(32, "tasksmanager");
    tool.parentProcessId = 31;
    const FakeProcess otherShell = Process(33, "bash");
    const FakeProcess otherTool = Process(34, "tasksmanager");
    // A process of the lineage's id but another start is not the tool's ancestor.
    const std::vector<FakeProcess> table{shell, parent, tool, otherShell, otherTool};
    for (const FakeProcess& p : table) processes.add(p);
    processes.setOwnLineage(
        {tool.identity(), parent.identity(), {shell.processId, shell.creationTime + 1}});
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    for (const FakeProcess& p : table) addRow(window, p);
    QCOMPARE(window.monitor().assessBlock("bash").endedNow, std::size_t{2});
    QCOMPARE(window.monitor().assessBlock("tasksmanager").endedNow, std::size_t{1});
    window.lists().blockedNames = {"bash", "TasksManager"};
    int ticks = 0;
    connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
    commands.enforcementTimer()->setInterval(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 10000);
    QList<int> terminated;
    for (const FakeAction& action : processes.actions()) terminated << int(action.processId);
    std::sort(terminated.begin(), terminated.end());
    QCOMPARE(terminated, (QList<int>{30, 33, 34}));
    QVERIFY(processes.find(31));
    QVERIFY(processes.find(32));
  }

  // Block refuses a critical process with the reason; a copy of the same program elsewhere can
  // be blocked, and the enforcement then ends the copies and never the critical process.
  void criticalProcessesAreNeitherBlockedNorEnded() {
    platform::fake::FakeProcessSource processes;
    FakeProcess critical = Process(4, "Xorg");
    critical.executablePath = "/usr/lib/xorg/Xorg";
    critical.critical = true;
    FakeProcess copy = Process(5, "Xorg");
    copy.executablePath = "/tmp/Xorg";
    processes.add(critical);
    processes.add(copy);
    platform::fake::FakeRegistry registry;
    ui::Backend backend{processes, registry, folders_, clock_,   fileSystem_,
                        files_,    load_,    windows_, services_};
    QStringList questions;
    QStringList messages;
    {
      ui::MainWindow window(backend);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      window.setQuestionHandler([&](const QString& q) {
        questions << q;
        return true;
      });
      window.setMessageHandler([&](const QString& m) { messages << m; });
      addRow(window, critical);
      addRow(window, copy);
      QVERIFY(selectRow(window, 0));
      window.command(Command::BlockProcess).trigger();
      QVERIFY(questions.isEmpty());
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages[0].startsWith("Xorg (Xorg) with the process id 4 is protected and cannot "
                                      "be blocked: "),
               qPrintable(messages[0]));
      QVERIFY(window.lists().blockedNames.empty());

      QVERIFY(selectRow(window, 1));
      window.command(Command::BlockProcess).trigger();
      QCOMPARE(questions.size(), 1);
      QTRY_VERIFY_WITH_TIMEOUT(!processes.find(5), 10000);
      int ticks = 0;
      connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
      QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 10000);  // ticks that saw the critical row too
      QVERIFY(processes.find(4));
      QCOMPARE(messages.size(), 1);
      window.close();
    }
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(key);
    QCOMPARE(key->valueNames(), (std::vector<std::string>{"Xorg"}));
  }

  void processLibraryPageKeepsTheNameInOneSegment_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    const QString lib = "https://lib.example.org";
    QTest::newRow("extension and case kept")
        << lib << "Explorer.EXE" << lib + "/processlibrary/process/Explorer.EXE.html";
    QTest::newRow("blanks") << lib + "/"
                            << "System Idle Process"
                            << lib + "/processlibrary/process/System%20Idle%20Process.html";
    QTest::newRow("delimiters of an address")
        << lib << "a#b?c%d/e.exe" << lib + "/processlibrary/process/a%23b%3Fc%25d%2Fe.exe.html";
    QTest::newRow("port and path of the base")
        << "http://lib.example.org:8080/mirror/?q=1#top"
        << "x"
        << "http://lib.example.org:8080/mirror/processlibrary/process/x.html";
    QTest::newRow("not a web address") << "file:///etc"
                                       << "x"
                                       << "";
    QTest::newRow("no host") << "https://"
                             << "x"
                             << "";
    QTest::newRow("no name") << lib << ""
                             << "";
  }

  void processLibraryPageKeepsTheNameInOneSegment() {
    QFETCH(QString, base);
    QFETCH(QString, name);
    QFETCH(QString, page);
    const QUrl url = ui::processLibraryPage(base, name);
    QCOMPARE(url.toString(QUrl::FullyEncoded), page);
    if (!page.isEmpty()) {
      QVERIFY(!url.hasQuery() && !url.hasFragment());
      const QString segment = url.path(QUrl::FullyEncoded).section('/', -1);
      QCOMPARE(QUrl::fromPercentEncoding(segment.toLatin1()), name + ".html");
    }
  }

  void webLookupAndPropertiesUseTheSelectedRow() {
    platform::fake::FakeProcessSource processes;
    FakeProcess p = Process(70, "Explorer.EXE");
    p.executablePath = "/opt/Some Folder/Explorer.EXE";
    processes.add(p);
    platform::fake::FakeRegistry registry;
    ui::Backend backend{processes, registry, folders_, clock_,   fileSystem_,
                        files_,    load_,    windows_, services_};
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    services_.clearCalls();
    addRow(window, p);
    QVERIFY(selectRow(window, 0));

    window.command(Command::Properties).trigger();
    QCOMPARE(services_.calls(),
             std::vector<std::string>{"properties /opt/Some Folder/Explorer.EXE"});

    window.command(Command::WebLookup).trigger();  // the build's default address
    QList<QUrl> pages = testsupport::openedAddresses(services_);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].scheme().startsWith("http") && !pages[0].host().isEmpty());
    QCOMPARE(pages[0].path(), QString("/processlibrary/process/Explorer.EXE.html"));

    auto key = registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true);
    key->writeString(ui::kProcessLibraryValue, "https://lib.example.org");
    emit window.infoPanel()->webLookupRequested();  // the info panel's link runs the same lookup
    key->writeString(ui::kProcessLibraryValue, "javascript:alert(1)");
    window.command(Command::WebLookup).trigger();
    pages = testsupport::openedAddresses(services_);
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[1], QUrl("https://lib.example.org/processlibrary/process/Explorer.EXE.html"));
    QCOMPARE(pages[2], pages[0]);  // an unusable setting leaves the default
  }

  // No browser (as root a browser refuses to start), no file manager on the session, or a
  // process without a program file: each is told through the window's message hook.
  void aLookupOrPropertiesThatCannotBeShownIsTold() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess tool = Process(40, "tool");
    FakeProcess system = Process(41, "System");
    system.executablePath = "System";
    processes.add(tool);
    processes.add(system);
    ui::Backend backend = desktop_.backendWith(processes);
    ui::MainWindow window(backend);
    QStringList messages;
    window.setMessageHandler([&](const QString& m) { messages << m; });
    services_.clearCalls();
    services_.setOpenResult(platform::DesktopResult::failure("xdg-open is not installed"));
    services_.setPropertiesResult(platform::DesktopResult::failure(
        "The name org.freedesktop.FileManager1 was not provided by any .service files"));
    const auto answerAgain = qScopeGuard([this] {
      services_.setOpenResult({});
      services_.setPropertiesResult({});
    });
    addRow(window, tool);
    addRow(window, system);

    QVERIFY(selectRow(window, 0));
    window.command(Command::WebLookup).trigger();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("No browser could be started: the desktop could not open "
                                    "https://"),
             qPrintable(messages[0]));
    QVERIFY2(messages[0].contains("/processlibrary/process/tool.html"), qPrintable(messages[0]));

    window.command(Command::Properties).trigger();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[1], QString("No file manager answered: the properties of /usr/bin/tool "
                                  "cannot be shown.\nThe name org.freedesktop.FileManager1 was "
                                  "not provided by any .service files"));

    // A bare name asks the desktop nothing.
    QVERIFY(selectRow(window, 1));
    window.command(Command::Properties).trigger();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[2], QString("System has no program file whose properties could be shown."));
    QCOMPARE(services_.calls().size(), std::size_t{2});
  }

#ifdef TM_TEST_LINUX_BACKEND
  // ---- Over the real backend, on children that the test started under unique names. ----

  // Two scripts of the system's /bin/sh, one started twice: blocking the script ends its two
  // processes (after the second question, since they share the name) and neither the other
  // script nor any other process of the shell. The rows name the scripts, the shell stays
  // their executable.
  void blockingAScriptEndsItsProcessesAndNoOtherOfItsInterpreter() {
    testsupport::TempDir dir;
    const std::string blockedName = testsupport::uniqueName("tmjob") + ".sh";
    const std::string keptName = testsupport::uniqueName("tmkept") + ".sh";
    // The shell stays the script's process: each turn of the loop waits in a child of its own.
    dir.write(blockedName, "while :; do sleep 1; done\n");
    dir.write(keptName, "while :; do sleep 1; done\n");
    ScriptChild first("/bin/sh", dir.file(blockedName));
    ScriptChild second("/bin/sh", dir.file(blockedName));
    ScriptChild kept("/bin/sh", dir.file(keptName));
    for (ScriptChild* child : {&first, &second, &kept}) QVERIFY(child->waitUntilRunning());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real,   registry, folders_, clock_,   fileSystem_,
                        files_, load_,    windows_, services_};
    ui::MainWindow window(backend);
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList questions;
    // Only the questions about the script are answered Yes: should the row name the shell, the
    // shell is not blocked on this machine.
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return q.contains(QString::fromStdString(blockedName)) && !q.contains("is a shell") &&
             !q.contains("is an interpreter");
    });
    window.show();
    const auto firstId = static_cast<std::uint32_t>(first.pid());
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, firstId), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, static_cast<std::uint32_t>(second.pid())) >= 0, 20000);
    {
      const auto index = static_cast<std::size_t>(rowOf(window, firstId));
      std::lock_guard lock(window.rows().rowLock());
      const sampling::ProcessRecord& row = window.rows().at(index);
      QCOMPARE(row.programName, blockedName);
      QCOMPARE(row.programPath, dir.file(blockedName));
      QCOMPARE(row.exePath, std::filesystem::canonical("/bin/sh").string());
    }
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(window.lists().blockedNames, std::vector<std::string>{blockedName});
    QCOMPARE(questions.size(), 2);
    QVERIFY2(questions[1].contains("Processes it would end now: 2."), qPrintable(questions[1]));
    QTRY_VERIFY_WITH_TIMEOUT(first.reap() && second.reap(), 10000);
    QCOMPARE(WTERMSIG(first.waitStatus()), SIGKILL);
    int ticks = 0;
    connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3 && passes.count() >= 2, 20000);
    QVERIFY(!kept.reap());
    QVERIFY(rowOf(window, static_cast<std::uint32_t>(kept.pid())) >= 0);
    window.lists().blockedNames.clear();
    window.close();
  }

  void blockingANameEndsItsProcessesNowAndLater() {
    testsupport::TempDir dir;
    testsupport::TempDir laterDir;
    const std::string name = testsupport::uniqueName("tmblock");
    testsupport::ChildProcess first(dir, "/bin/sleep", name, {"1000"});
    QVERIFY(first.waitUntilRunning());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real,   registry, folders_, clock_,   fileSystem_,
                        files_, load_,    windows_, services_};
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    window.setQuestionHandler([](const QString&) { return true; });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, static_cast<std::uint32_t>(first.pid())), 20000);
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(window.lists().blockedNames, std::vector<std::string>{name});
    QTRY_VERIFY_WITH_TIMEOUT(first.reap(), 10000);

    // Same name, started after the block: ended once a pass has listed it.
    testsupport::ChildProcess later(laterDir, "/bin/sleep", name, {"1000"});
    QVERIFY(later.waitUntilRunning());
    QTRY_VERIFY_WITH_TIMEOUT(later.reap(), 20000);
    window.close();
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(key);
    QCOMPARE(key->valueNames(), std::vector<std::string>{name});
  }

  void priorityAndEndProcessOnARealChild() {
    testsupport::TempDir dir;
    testsupport::ChildProcess child(dir, "/bin/sleep", testsupport::uniqueName("tmstop"), {"1000"});
    QVERIFY(child.waitUntilRunning());
    const auto id = static_cast<std::uint32_t>(child.pid());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real,   registry, folders_, clock_,   fileSystem_,
                        files_, load_,    windows_, services_};
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    bool answer = true;
    window.setQuestionHandler([&](const QString&) { return answer; });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, id), 20000);

    for (const auto& [command, caption] : {std::pair{Command::PriorityBelowNormal, "24028"},
                                           std::pair{Command::PriorityLow, "24029"}}) {
      window.command(command).trigger();
      QTRY_COMPARE_WITH_TIMEOUT(priorityTextOf(window, id), uiText(caption), 10000);
      QTRY_COMPARE(checkedPriorities(window), QList<Command>{command});
    }

    answer = false;
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.command(Command::EndProcess).trigger();
    QVERIFY(passes.wait(10000));
    QVERIFY(!child.reap());
    QVERIFY(rowOf(window, id) >= 0);

    answer = true;
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(child.reap(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(window, id), -1, 10000);
    window.close();
  }

  // End Process over the real backend, on two children of the test: one that ends when asked is
  // gone by SIGTERM alone; one that ignores SIGTERM is gone by SIGKILL after the grace period.
  void endProcessAsksFirstAndEndsAtOnceAfterTheGracePeriod() {
    testsupport::TempDir dir;
    const std::string stubbornSleep = dir.file(testsupport::uniqueName("tmstubborn"));
    std::filesystem::copy_file("/bin/sleep", stubbornSleep);
    std::filesystem::permissions(stubbornSleep, std::filesystem::perms::owner_all);
    // The exec'd program keeps the ignored disposition that the shell set.
    testsupport::ChildProcess stubborn(dir, "/bin/sh", testsupport::uniqueName("tmshell"),
                                       {"-c", "trap '' TERM; exec '" + stubbornSleep + "' 1000"});
    testsupport::ChildProcess willing(dir, "/bin/sleep", testsupport::uniqueName("tmwilling"),
                                      {"1000"});
    QVERIFY(willing.waitUntilRunning());
    QVERIFY(testsupport::waitUntilRunsIgnoringTerm(stubborn.pid(), stubbornSleep));
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real,   registry, folders_, clock_,   fileSystem_,
                        files_, load_,    windows_, services_};
    ui::MainWindow window(backend);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList messages;
    window.setQuestionHandler([](const QString&) { return true; });
    window.setMessageHandler([&](const QString& m) { messages << m; });
    window.show();

    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, static_cast<std::uint32_t>(willing.pid())),
                             20000);
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(willing.reap(), 10000);
    QVERIFY(WIFSIGNALED(willing.waitStatus()));
    QCOMPARE(WTERMSIG(willing.waitStatus()), SIGTERM);

    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, static_cast<std::uint32_t>(stubborn.pid())),
                             20000);
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(stubborn.reap(), 20000);
    QVERIFY(WIFSIGNALED(stubborn.waitStatus()));
    QCOMPARE(WTERMSIG(stubborn.waitStatus()), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(window, static_cast<std::uint32_t>(stubborn.pid())), -1, 10000);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join("|")));
    window.close();
  }
#endif

 private:
  testsupport::FakeDesktop desktop_;
  platform::fake::FakeFolders& folders_ = desktop_.folders;
  platform::fake::FakeClock& clock_ = desktop_.clock;
  platform::fake::FakeFileSystem& fileSystem_ = desktop_.fileSystem;
  platform::fake::FakeRegistry& registry_ = desktop_.registry;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
  platform::fake::FakeWindowSource& windows_ = desktop_.windows;
  platform::fake::FakeDesktopServices& services_ = desktop_.services;
  testsupport::ScriptedLoad& load_ = desktop_.load;
};

QTEST_MAIN(ProcessCommandsTest)
#include "process_commands_test.moc"
