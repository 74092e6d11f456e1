// SPDX-License-Identifier: MIT
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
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
#include "platform/fake/fake_process_source.h"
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
#include "ui/window_fixture.h"

namespace ui {

// Failed comparisons of commands name them.
char* toString(Command command) { return qstrdup(commandName(command)); }

}  // namespace ui

namespace {

using platform::PriorityClass;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;
using ui::Command;

using testsupport::fakeProcess;
using testsupport::WindowFixture;

const Command kPriorityCommands[] = {Command::PriorityRealtime,    Command::PriorityHigh,
                                     Command::PriorityAboveNormal, Command::PriorityNormal,
                                     Command::PriorityBelowNormal, Command::PriorityLow};

[[maybe_unused]] QString uiText(const char* id) {
  return QString::fromStdString(base::lookupText(id));
}

[[maybe_unused]] QString priorityTextOf(WindowFixture& f, std::uint32_t processId) {
  const int row = f.rowOf(processId);
  if (row < 0) return "<no row>";
  const auto lock = f.rows().read();
  return QString::fromStdString(
      sampling::priorityCaption(f.rows().at(static_cast<std::size_t>(row)).priorityBase));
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
  // ---- Over the fake backend: windows that run no passes, rows added by hand. ----

  void commandsAreEnabledAndDoNothingWithoutASelectedRow() {
    WindowFixture f;
    const FakeProcess tool = fakeProcess(30, "tool");
    f.processes.add(tool);
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    f.desktop.services.clearCalls();
    f.addRow(tool);

    QList<Command> wired{Command::EndProcess, Command::BlockProcess, Command::BlockList,
                         Command::Properties, Command::WebLookup};
    for (Command command : kPriorityCommands) wired << command;
    for (Command command : wired) {
      QVERIFY2(window.command(command).isEnabled(), ui::commandName(command));
    }
    wired.removeOne(Command::BlockList);  // needs no row
    for (Command command : wired) window.command(command).trigger();
    QVERIFY(f.questions.isEmpty());
    QCOMPARE(f.desktop.services.calls(), std::vector<std::string>{});
    QVERIFY(f.lists().blockedNames.empty());
    QVERIFY(f.actions().empty());
    QVERIFY(checkedPriorities(window).isEmpty());
    QCOMPARE(commands.enforcementTimer()->interval(), 1000);
    QVERIFY(commands.enforcementTimer()->isActive());
    QVERIFY(f.messages.isEmpty());  // no box was shown
  }

  void priorityChecksFollowTheSelectedRow() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    const std::pair<std::int32_t, Command> cases[] = {
        {24, Command::PriorityRealtime},    {13, Command::PriorityHigh},
        {10, Command::PriorityAboveNormal}, {8, Command::PriorityNormal},
        {7, Command::PriorityNormal},       {0, Command::PriorityNormal},
        {6, Command::PriorityBelowNormal},  {4, Command::PriorityLow},
    };
    for (const auto& [base, expected] : cases) {
      FakeProcess p = fakeProcess(static_cast<std::uint32_t>(100 + base), "p");
      p.priorityBase = base;
      f.addRow(p);
    }
    for (const auto& [base, expected] : cases) {
      QVERIFY(f.select(static_cast<std::uint32_t>(100 + base)));
      QCOMPARE(checkedPriorities(window), QList<Command>{expected});
    }
    // A pass that changed the selected row's base moves the mark when it ends.
    {
      auto lock = f.rows().write();
      f.rows().at(std::size(cases) - 1).priorityBase = 13;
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
      WindowFixture f;
      FakeProcess p = fakeProcess(50, c.exe);
      p.critical = c.critical;
      f.processes.add(p);
      ui::MainWindow& window = f.window();
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      f.answer(c.answer);
      f.addRow(p, "Text Editor");
      QVERIFY(f.select(50));
      window.command(Command::EndProcess).trigger();
      const QStringList& questions = f.questions;
      const QStringList& messages = f.messages;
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
      QCOMPARE(f.processes.find(50).has_value(), !c.ended);
      if (c.ended) {
        QCOMPARE(f.actions().at(0).mode, platform::TerminateMode::Gentle);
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
      WindowFixture f;
      FakeProcess p = fakeProcess(51, "stubborn");
      p.ignoresGentleEnd = c.ignores;
      f.processes.add(p);
      ui::MainWindow& window = f.window();
      ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      commands.setEndGracePeriod(50);
      f.answer(true);
      f.addRow(p);
      QVERIFY(f.select(51));
      window.command(Command::EndProcess).trigger();
      if (c.reusedMeanwhile) {
        FakeProcess newcomer = p;
        newcomer.creationTime += testsupport::kSecond;
        f.processes.reuseId(51, newcomer);
      }
      int terminateCalls = 0;
      f.processes.setHook([&](platform::fake::FakeCall call, std::uint32_t) {
        if (call == platform::fake::FakeCall::Terminate) ++terminateCalls;
      });
      QTRY_COMPARE_WITH_TIMEOUT(terminateCalls, 1, 10000);  // the follow-up after the grace period
      std::vector<platform::TerminateMode> modes;
      for (const FakeAction& action : f.actions()) modes.push_back(*action.mode);
      QVERIFY2(modes == c.modes, c.what);
      QCOMPARE(f.processes.find(51).has_value(), c.reusedMeanwhile);
      QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join("|")));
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
    WindowFixture f;
    FakeProcess p = fakeProcess(60, "worker");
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
    f.processes.add(p);
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    f.whileAsking([&](const QString&) {
      // What happens while the question is open: the process ends, or its id passes on.
      if (refusal == 2) f.processes.exit(60);
      if (refusal == 3) {
        FakeProcess newcomer = p;
        newcomer.creationTime += testsupport::kSecond;
        f.processes.reuseId(60, newcomer);
      }
    });
    f.addRow(p);
    QVERIFY(f.select(60));
    window.command(command).trigger();
    QCOMPARE(f.messages, QStringList{message});
    QVERIFY(f.actions().empty());
    QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityNormal});
  }

  // Without a hook the message is a warning box of the window that shows a name as it is, even
  // one that looks like markup.
  void theMessageBoxShowsNamesAsPlainText() {
    WindowFixture f;
    FakeProcess p = fakeProcess(61, "<b>bold</b>");
    p.critical = true;
    f.processes.add(p);
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    // The boxes themselves.
    window.setQuestionHandler(nullptr);
    window.setMessageHandler(nullptr);
    f.addRow(p);
    QVERIFY(f.select(61));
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
      WindowFixture f;
      FakeProcess p = fakeProcess(60, "worker");
      p.accessible = c.accessible;  // false: listed, but this user may not change it
      f.processes.add(p);
      ui::MainWindow& window = f.window();
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      f.answer(c.answer);
      f.addRow(p);
      QVERIFY(f.select(60));
      QCOMPARE(checkedPriorities(window), QList<Command>{Command::PriorityNormal});
      window.command(Command::PriorityHigh).trigger();
      QCOMPARE(f.questions, QStringList{"Changing the priority of a process can make the system "
                                        "unstable. Do you really want to set the priority of the "
                                        "process worker (worker) with the process id 60 to High?"});
      QCOMPARE(f.messages.size(), c.accessible ? 0 : 1);
      QCOMPARE(f.processes.find(60)->priorityBase, c.done ? 13 : 8);
      QCOMPARE(checkedPriorities(window),
               c.done ? QList<Command>({Command::PriorityHigh, Command::PriorityNormal})
                      : QList<Command>{Command::PriorityNormal});
      if (c.done) {
        QCOMPARE(f.actions(),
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
    WindowFixture f;
    const FakeProcess p = fakeProcess(70, exe.toStdString());
    f.processes.add(p);
    ui::MainWindow& window = f.window();
    f.addRow(p, name.toStdString());
    QVERIFY(f.select(70));

    // Through the window's question hook: the text the question is given, answered No.
    const QStringList& questions = f.questions;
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
    QCOMPARE(f.processes.find(70).has_value(), true);
    QVERIFY(f.lists().blockedNames.empty());
    QVERIFY(f.messages.isEmpty());  // no box was shown
  }

  // The row was read, then its process ended and the id came back for another process: none of
  // the commands, nor the block enforcement, may reach the newcomer.
  void aReusedIdIsNeverEndedOrChanged() {
    WindowFixture f;
    const FakeProcess listed = fakeProcess(7, "tool");
    f.processes.add(listed);
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    f.addRow(listed);
    QVERIFY(f.select(7));
    FakeProcess newcomer = listed;
    newcomer.creationTime += 3 * testsupport::kSecond;
    f.processes.reuseId(7, newcomer);
    const QStringList& questions = f.questions;
    const QStringList& messages = f.messages;
    int enforcementCalls = 0;
    f.processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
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
    QCOMPARE(f.lists().blockedNames, std::vector<std::string>{"tool"});
    enforcementCalls = 0;
    QTRY_VERIFY_WITH_TIMEOUT(enforcementCalls >= 2, 10000);  // two ticks tried and were refused
    QVERIFY(f.actions().empty());
    QCOMPARE(f.processes.find(7)->creationTime, newcomer.creationTime);
    QCOMPARE(f.processes.find(7)->priorityBase, 8);
  }

  // A question's answer acts on the process the question named, whatever happened while it was
  // open: the selection moved to another row, the row went, or the id passed to a process with
  // another start time. Only the identities taken when asking are ever acted on (End Process
  // Tree: the process and the descendants it had then); Block blocks the asked name.
  void anAnswerActsOnTheProcessTheQuestionNamed_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("meanwhile");
    const struct {
      const char* name;
      Command command;
    } commands[] = {{"End Process", Command::EndProcess},
                    {"End Process Tree", Command::EndProcessTree},
                    {"Block", Command::BlockProcess},
                    {"priority", Command::PriorityHigh}};
    const char* meanwhile[] = {"the selection moves", "the row goes", "the id is reused"};
    for (const auto& command : commands) {
      for (int i = 0; i < 3; ++i) {
        QTest::addRow("%s, %s", command.name, meanwhile[i])
            << static_cast<int>(command.command) << i;
      }
    }
  }
  void anAnswerActsOnTheProcessTheQuestionNamed() {
    QFETCH(int, command);
    QFETCH(int, meanwhile);
    const auto asked = static_cast<Command>(command);
    enum { SelectionMoves, RowGoes, IdReused };
    WindowFixture f;
    const FakeProcess tool = fakeProcess(7, "tool");
    FakeProcess helper = fakeProcess(8, "helper");
    helper.parentProcessId = 7;
    const FakeProcess other = fakeProcess(9, "other");
    for (const FakeProcess& p : {tool, helper, other}) f.processes.add(p);
    ui::MainWindow& window = f.window();
    auto& commands = *window.findChild<ui::ProcessCommands*>();
    commands.setEndGracePeriod(10);
    commands.enforcementTimer()->stop();
    for (const FakeProcess& p : {tool, helper, other}) f.addRow(p);
    f.answer(true);
    FakeProcess newcomer = tool;
    newcomer.creationTime += 3 * testsupport::kSecond;
    f.whileAsking([&](const QString&) {
      switch (meanwhile) {
        case SelectionMoves:
          QVERIFY(f.select(9));
          break;
        case RowGoes:
          f.rows().removeAt(static_cast<std::size_t>(f.rowOf(7)));
          break;
        case IdReused:
          f.processes.reuseId(7, newcomer);
          break;
      }
    });
    QVERIFY(f.select(7));
    window.command(asked).trigger();
    QVERIFY(!f.questions.isEmpty());
    QTest::qWait(50);  // past End Process's grace period

    if (asked == Command::BlockProcess) {
      QCOMPARE(f.lists().blockedNames, std::vector<std::string>{"tool"});
      return;
    }
    const std::vector<FakeAction> actions = f.actions();
    const auto isAsked = [&](const FakeAction& action) {
      return (action.processId == 7 && action.creationTime == tool.creationTime) ||
             (asked == Command::EndProcessTree && action.processId == 8 &&
              action.creationTime == helper.creationTime);
    };
    for (const FakeAction& action : actions) {
      QVERIFY2(isAsked(action), qPrintable(QStringLiteral("acted on %1 started at %2")
                                               .arg(action.processId)
                                               .arg(action.creationTime)));
    }
    const bool actedOnTool =
        std::any_of(actions.begin(), actions.end(),
                    [](const FakeAction& action) { return action.processId == 7; });
    // A reused id is refused by the identity check (and told); otherwise the asked process is
    // acted on, its row gone or not.
    QCOMPARE(actedOnTool, meanwhile != IdReused);
    if (meanwhile == IdReused) {
      QVERIFY(!f.messages.isEmpty());
      QVERIFY2(f.messages.last().contains("The process id now belongs to another process."),
               qPrintable(f.messages.last()));
    }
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
    WindowFixture f;
    const std::vector<FakeProcess> table{fakeProcess(11, "editor"), fakeProcess(12, "Editor"),
                                         fakeProcess(13, "shell"), fakeProcess(14, "viewer")};
    for (const FakeProcess& p : table) f.processes.add(p);
    ui::MainWindow& window = f.window();
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    // After the window read its stored list.
    for (const QString& name : blocked) f.lists().blockedNames.push_back(name.toStdString());
    for (const FakeProcess& p : table) f.addRow(p);
    for (int id : gone) f.rows().removeAt(static_cast<std::size_t>(f.rowOf(id)));
    std::vector<std::uint32_t> asked;
    int ticks = 0;
    f.processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
      if (call == platform::fake::FakeCall::IsCritical ||
          call == platform::fake::FakeCall::Terminate) {
        asked.push_back(id);
      }
    });
    connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
    commands.enforcementTimer()->setInterval(10);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 10000);
    QList<int> terminated;
    for (const FakeAction& action : f.actions()) {
      QCOMPARE(action.kind, FakeAction::Kind::Terminate);
      terminated << static_cast<int>(action.processId);
    }
    std::sort(terminated.begin(), terminated.end());
    QCOMPARE(terminated, ended);
    for (std::uint32_t id : asked) {
      QVERIFY2(ended.contains(static_cast<int>(id)), qPrintable(QString::number(id)));
    }
    QVERIFY(f.questions.isEmpty() && f.messages.isEmpty());  // no box was shown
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
    WindowFixture f;
    std::vector<FakeProcess> table;
    for (int i = 0; i < running.size(); ++i) {
      table.push_back(
          testsupport::fakeProcess(static_cast<std::uint32_t>(20 + i), running[i].toStdString()));
      f.processes.add(table.back());
    }
    f.desktop.fileSystem.setLoginShells({"/bin/sh", "/usr/bin/bash", "/usr/bin/fish"});
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    for (const FakeProcess& p : table) f.addRow(p);

    QStringList questions;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    QVERIFY(f.select(table[0].processId));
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
    QVERIFY(f.actions().empty());
  }

  // The tool, its parent and the shell it was started from are never ended by a block of their
  // name, nor counted among the processes the block would end; the others of the name are.
  void blockEnforcementSparesTheToolAndWhatItWasStartedFrom() {
    WindowFixture f;
    platform::fake::FakeProcessSource& processes = f.processes;
    const FakeProcess shell = testsupport::fakeProcess(30, "bash");
    FakeProcess parent = testsupport::fakeProcess(31, "bash");
    parent.parentProcessId = 30;
    FakeProcess tool = testsupport::fakeProcess(32, "tasksmanager");
    tool.parentProcessId = 31;
    const FakeProcess otherShell = testsupport::fakeProcess(33, "bash");
    const FakeProcess otherTool = testsupport::fakeProcess(34, "tasksmanager");
    // A process of the lineage's id but another start is not the tool's ancestor.
    const std::vector<FakeProcess> table{shell, parent, tool, otherShell, otherTool};
    for (const FakeProcess& p : table) processes.add(p);
    processes.setOwnLineage(
        {tool.identity(), parent.identity(), {shell.processId, shell.creationTime + 1}});
    ui::MainWindow& window = f.window();
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    for (const FakeProcess& p : table) f.addRow(p);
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
    WindowFixture f;
    FakeProcess critical = fakeProcess(4, "Xorg");
    critical.executablePath = "/usr/lib/xorg/Xorg";
    critical.critical = true;
    FakeProcess copy = fakeProcess(5, "Xorg");
    copy.executablePath = "/tmp/Xorg";
    f.processes.add(critical);
    f.processes.add(copy);
    const QStringList& questions = f.questions;
    const QStringList& messages = f.messages;
    {
      ui::MainWindow& window = f.window();
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      f.answer(true);
      f.addRow(critical);
      f.addRow(copy);
      QVERIFY(f.select(4));
      window.command(Command::BlockProcess).trigger();
      QVERIFY(questions.isEmpty());
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages[0].startsWith("Xorg (Xorg) with the process id 4 is protected and cannot "
                                      "be blocked: "),
               qPrintable(messages[0]));
      QVERIFY(f.lists().blockedNames.empty());

      QVERIFY(f.select(5));
      window.command(Command::BlockProcess).trigger();
      QCOMPARE(questions.size(), 1);
      QTRY_VERIFY_WITH_TIMEOUT(!f.processes.find(5), 10000);
      int ticks = 0;
      connect(commands.enforcementTimer(), &QTimer::timeout, &window, [&] { ++ticks; });
      QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 10000);  // ticks that saw the critical row too
      QVERIFY(f.processes.find(4));
      QCOMPARE(messages.size(), 1);
      window.close();
    }
    auto key =
        f.desktop.registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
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
    WindowFixture f;
    FakeProcess p = fakeProcess(70, "Explorer.EXE");
    p.executablePath = "/opt/Some Folder/Explorer.EXE";
    f.processes.add(p);
    platform::fake::FakeDesktopServices& services = f.desktop.services;
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    services.clearCalls();
    f.addRow(p);
    QVERIFY(f.select(70));

    window.command(Command::Properties).trigger();
    QCOMPARE(services.calls(),
             std::vector<std::string>{"properties /opt/Some Folder/Explorer.EXE"});

    window.command(Command::WebLookup).trigger();  // the build's default address
    QList<QUrl> pages = testsupport::openedAddresses(services);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].scheme().startsWith("http") && !pages[0].host().isEmpty());
    QCOMPARE(pages[0].path(), QString("/processlibrary/process/Explorer.EXE.html"));

    auto key = f.desktop.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true);
    key->writeString(ui::kProcessLibraryValue, "https://lib.example.org");
    emit window.infoPanel()->webLookupRequested();  // the info panel's link runs the same lookup
    key->writeString(ui::kProcessLibraryValue, "javascript:alert(1)");
    window.command(Command::WebLookup).trigger();
    pages = testsupport::openedAddresses(services);
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[1], QUrl("https://lib.example.org/processlibrary/process/Explorer.EXE.html"));
    QCOMPARE(pages[2], pages[0]);  // an unusable setting leaves the default
    QVERIFY(f.questions.isEmpty() && f.messages.isEmpty());  // no box was shown
  }

  // No browser (as root a browser refuses to start), no file manager on the session, or a
  // process without a program file: each is told through the window's message hook.
  void aLookupOrPropertiesThatCannotBeShownIsTold() {
    WindowFixture f;
    const FakeProcess tool = fakeProcess(40, "tool");
    FakeProcess system = fakeProcess(41, "System");
    system.executablePath = "System";
    f.processes.add(tool);
    f.processes.add(system);
    ui::MainWindow& window = f.window();
    const QStringList& messages = f.messages;
    platform::fake::FakeDesktopServices& services = f.desktop.services;
    services.clearCalls();
    services.setOpenResult(platform::DesktopResult::failure("xdg-open is not installed"));
    services.setPropertiesResult(platform::DesktopResult::failure(
        "The name org.freedesktop.FileManager1 was not provided by any .service files"));
    f.addRow(tool);
    f.addRow(system);

    QVERIFY(f.select(40));
    window.command(Command::WebLookup).trigger();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("The desktop could not open https://"),
             qPrintable(messages[0]));
    QVERIFY2(messages[0].endsWith(": xdg-open is not installed"), qPrintable(messages[0]));
    QVERIFY2(messages[0].contains("/processlibrary/process/tool.html"), qPrintable(messages[0]));

    window.command(Command::Properties).trigger();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[1], QString("No file manager answered: the properties of /usr/bin/tool "
                                  "cannot be shown.\nThe name org.freedesktop.FileManager1 was "
                                  "not provided by any .service files"));

    // A bare name asks the desktop nothing.
    QVERIFY(f.select(41));
    window.command(Command::Properties).trigger();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[2], QString("System has no program file whose properties could be shown."));
    QCOMPARE(services.calls().size(), std::size_t{2});
    QVERIFY(f.questions.isEmpty());  // no box was shown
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
    WindowFixture f({.processes = &real});
    ui::MainWindow& window = f.window();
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
    QTRY_VERIFY_WITH_TIMEOUT(f.select(firstId), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(f.rowOf(static_cast<std::uint32_t>(second.pid())) >= 0, 20000);
    {
      const auto index = static_cast<std::size_t>(f.rowOf(firstId));
      const auto rows = f.rows().read();
      const sampling::ProcessRecord& row = rows.at(index);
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
    QVERIFY(f.rowOf(static_cast<std::uint32_t>(kept.pid())) >= 0);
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
    WindowFixture f({.processes = &real});
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(f.select(static_cast<std::uint32_t>(first.pid())), 20000);
    window.command(Command::BlockProcess).trigger();
    QCOMPARE(f.lists().blockedNames, std::vector<std::string>{name});
    QTRY_VERIFY_WITH_TIMEOUT(first.reap(), 10000);

    // Same name, started after the block: ended once a pass has listed it.
    testsupport::ChildProcess later(laterDir, "/bin/sleep", name, {"1000"});
    QVERIFY(later.waitUntilRunning());
    QTRY_VERIFY_WITH_TIMEOUT(later.reap(), 20000);
    window.close();
    auto key =
        f.desktop.registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(key);
    QCOMPARE(key->valueNames(), std::vector<std::string>{name});
    QVERIFY(f.messages.isEmpty());  // no box was shown
  }

  void priorityAndEndProcessOnARealChild() {
    testsupport::TempDir dir;
    testsupport::ChildProcess child(dir, "/bin/sleep", testsupport::uniqueName("tmstop"), {"1000"});
    QVERIFY(child.waitUntilRunning());
    const auto id = static_cast<std::uint32_t>(child.pid());
    platform::linuxos::LinuxProcessSource real;
    WindowFixture f({.processes = &real});
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(f.select(id), 20000);

    for (const auto& [command, caption] : {std::pair{Command::PriorityBelowNormal, "24028"},
                                           std::pair{Command::PriorityLow, "24029"}}) {
      window.command(command).trigger();
      QTRY_COMPARE_WITH_TIMEOUT(priorityTextOf(f, id), uiText(caption), 10000);
      QTRY_COMPARE(checkedPriorities(window), QList<Command>{command});
    }

    f.answer(false);
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.command(Command::EndProcess).trigger();
    QVERIFY(passes.wait(10000));
    QVERIFY(!child.reap());
    QVERIFY(f.rowOf(id) >= 0);

    f.answer(true);
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(child.reap(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.rowOf(id), -1, 10000);
    QVERIFY(f.messages.isEmpty());  // no box was shown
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
    WindowFixture f({.processes = &real});
    ui::MainWindow& window = f.window();
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    f.answer(true);
    window.show();

    QTRY_VERIFY_WITH_TIMEOUT(f.select(static_cast<std::uint32_t>(willing.pid())), 20000);
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(willing.reap(), 10000);
    QVERIFY(WIFSIGNALED(willing.waitStatus()));
    QCOMPARE(WTERMSIG(willing.waitStatus()), SIGTERM);

    QTRY_VERIFY_WITH_TIMEOUT(f.select(static_cast<std::uint32_t>(stubborn.pid())), 20000);
    window.command(Command::EndProcess).trigger();
    QTRY_VERIFY_WITH_TIMEOUT(stubborn.reap(), 20000);
    QVERIFY(WIFSIGNALED(stubborn.waitStatus()));
    QCOMPARE(WTERMSIG(stubborn.waitStatus()), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(f.rowOf(static_cast<std::uint32_t>(stubborn.pid())), -1, 10000);
    QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join("|")));
    window.close();
  }
#endif
};

QTEST_MAIN(ProcessCommandsTest)
#include "process_commands_test.moc"
