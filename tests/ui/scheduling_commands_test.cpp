// SPDX-License-Identifier: MIT
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_system_load.h"
#include "sampling/sampling_fixture.h"
#include "ui/main_window.h"
#include "ui/performance_window.h"
#include "ui/scheduling_commands.h"
#include "ui/window_fixture.h"

namespace {

using platform::IoClass;
using platform::IoPriority;
using platform::ProcessActionResult;
using platform::ProcessorSet;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;
using ui::Command;

using testsupport::fakeProcess;
using testsupport::WindowFixture;

// Actions without an object name are left out, so a menu can be compared with a plain list of
// command names. The menu's order is kept.
QStringList actionNames(const QList<QAction*>& actions) {
  QStringList names;
  for (QAction* action : actions) {
    if (!action->objectName().isEmpty()) names << action->objectName();
  }
  return names;
}

// The order counts: the submenu's actions are compared with this list entry by entry.
const Command kIoCommands[] = {Command::IoPriorityRealtime, Command::IoPriorityHigh,
                               Command::IoPriorityNormal, Command::IoPriorityLow,
                               Command::IoPriorityIdle};

// findChild searches the whole tree of children by type and name; the window goes on owning what
// is found.
ui::SchedulingCommands* schedulingOf(ui::MainWindow& window) {
  return window.findChild<ui::SchedulingCommands*>("schedulingCommands");
}

}  // namespace

// The scheduling commands are triggered in a real main window over a fake process source, with the
// answers to its questions set beforehand and its questions and messages collected by the fixture.
// A trigger runs to its end before it returns: it reads the process's identity, asks, acts and
// tells. The tests therefore prepare every answer and every mid-way change first and check
// afterwards. The later tests turn to the affinity dialog on its own and to the Performance
// window, which reads a fake system load.
class SchedulingCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void processorListsAsTheQuestionNamesThem() {
    // The place in the set is the processor's number. Three or more neighbours are joined with a
    // dash, while two are listed singly: places 1, 3, 4, 5 and 7 give "1, 3-5, 7", and places 0
    // and 1 give "0, 1". A set with nothing chosen gives an empty text, whatever its size.
    const struct {
      ProcessorSet set;
      const char* text;
    } cases[] = {
        {{}, ""},
        {{false, false}, ""},
        {{true}, "0"},
        {{true, true}, "0, 1"},
        {{true, true, true}, "0-2"},
        {{false, true, false, true, true, true, false, true}, "1, 3-5, 7"},
    };
    for (const auto& c : cases) QCOMPARE(ui::processorListText(c.set), std::string(c.text));
  }

  void inTheEditMenuAndThePopup() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    for (const char* menuName : {"menuedit", "popupMenu"}) {
      QMenu* menu = window.findChild<QMenu*>(menuName);
      QVERIFY(menu);
      QVERIFY2(actionNames(menu->actions()).contains(ui::commandName(Command::SetAffinity)),
               menuName);
    }
    QMenu* io = window.findChild<QMenu*>("menusetiopriority");
    QVERIFY(io);
    QStringList expected;
    for (Command c : kIoCommands) expected << ui::commandName(c);
    QCOMPARE(actionNames(io->actions()), expected);
    // A submenu hangs in its parent through its menuAction(), so that action is what the Edit menu
    // must contain.
    QVERIFY(window.menuBar()->findChild<QMenu*>("menuedit")->actions().contains(io->menuAction()));
    // Nothing selected: nothing to act on.
    QVERIFY(!window.command(Command::SetAffinity).isEnabled());
    for (Command c : kIoCommands) QVERIFY(!window.command(c).isEnabled());
  }

  // Each I/O priority command asks, acts on the identity it read before asking, marks what the
  // system then tells, and tells every refusal; a process whose I/O priority cannot be read
  // leaves the commands off.
  void ioPriorityCommandsAskActAndTell() {
    ProcessActionResult denied(ProcessActionResult::AccessDenied);
    denied.owner = "root";
    const QString subject = "p (p) with the process id 60";
    // Of the four cases only the first changes the process. A "no" is the user's own choice and
    // needs no message, while a refusal and a reused id must each be explained.
    const struct {
      const char* what;
      bool yes;
      std::optional<ProcessActionResult> refusal;
      bool replacedWhileAsking;
      QString message;  // empty: none
    } cases[] = {
        {"done", true, std::nullopt, false, {}},
        {"answered no", false, std::nullopt, false, {}},
        {"another user's", true, denied, false,
         "The I/O priority of the process " + subject +
             " was not changed.\n\nNot permitted: the process belongs to root."},
        {"id reused while asking", true, std::nullopt, true,
         "The I/O priority of the process " + subject +
             " was not changed.\n\nThe process id now belongs to another process."},
    };
    // A new fixture for each case keeps the questions, messages and actions of one from being
    // counted in the next.
    for (const auto& c : cases) {
      WindowFixture f;
      FakeProcess p = fakeProcess(60, "p");
      p.ioPriority = IoPriority{IoClass::None, 4};
      p.refusal = c.refusal;
      // The process is put in two places: here in the fake system, on which the command acts, and
      // by addRow() in the window's list, where it can be selected.
      f.processes.add(p);
      ui::MainWindow& window = f.window();
      f.addRow(p);
      QVERIFY(f.select(60));
      QVERIFY2(window.command(Command::IoPriorityNormal).isChecked(), c.what);
      QVERIFY2(window.command(Command::IoPriorityIdle).isEnabled(), c.what);
      // The answer must be ready before the trigger, because the question is asked and answered
      // inside it.
      f.answer(c.yes);
      if (c.replacedWhileAsking) {
        f.whileAsking([&](const QString&) {
          FakeProcess successor = fakeProcess(60, "p");
          // The successor has the same id and the same name, and only its later creation time
          // tells it apart. A check of the id or the name alone would change the wrong process.
          successor.creationTime += testsupport::kSecond;
          successor.ioPriority = IoPriority{IoClass::None, 4};
          f.processes.reuseId(60, successor);
        });
      }
      window.command(Command::IoPriorityIdle).trigger();
      QCOMPARE(f.questions.size(), 1);
      QVERIFY2(f.questions[0].contains("I/O priority of the process " + subject + " to Idle?"),
               qPrintable(f.questions[0]));
      const bool done = c.yes && !c.refusal && !c.replacedWhileAsking;
      if (done) {
        // The action carries the creation time along with the id, and it must be that of the
        // process selected before the question.
        QCOMPARE(f.actions(),
                 (std::vector<FakeAction>{{FakeAction::Kind::SetIoPriority, 60, p.creationTime,
                                           std::nullopt, std::nullopt}}));
        QCOMPARE(f.processes.find(60)->ioPriority, (IoPriority{IoClass::Idle, 7}));
      } else {
        QVERIFY2(f.actions().empty(), c.what);
      }
      // The marks follow what the system holds and not what was asked for. The successor was given
      // the same I/O priority as the first process, so Normal is the right mark in every case that
      // changed nothing.
      QCOMPARE(window.command(Command::IoPriorityIdle).isChecked(), done);
      QCOMPARE(window.command(Command::IoPriorityNormal).isChecked(), !done);
      if (c.message.isEmpty()) {
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join("|")));
      } else {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].startsWith(c.message), qPrintable(f.messages[0]));
      }
    }
    // The process here is only a row, with no I/O priority set. None of the commands may then be
    // marked, since a mark would claim a value that nobody read.
    WindowFixture f;
    f.addRow(fakeProcess(61, "q"));  // its I/O priority is not told
    QVERIFY(f.select(61));
    for (Command c : kIoCommands) {
      QVERIFY(!f.window().command(c).isEnabled());
      QVERIFY(!f.window().command(c).isChecked());
    }
  }

  // Set Affinity reads the identity before its dialog: a process that ends, or whose id is
  // reused, while the dialog or the question is open is never the one changed.
  void setAffinityActsOnTheProcessItWasAskedFor() {
    const ProcessorSet all{true, true, true, true};
    // Only processor 1 is left out, which the question must tell as "0, 2, 3": the pair 2 and 3 is
    // too short for a dash.
    const ProcessorSet chosen{true, false, true, true};
    const struct {
      const char* what;
      bool cancel;
      bool yes;
      bool reuseInDialog;
      bool endInDialog;
      QString message;
    } cases[] = {
        {"done", false, true, false, false, {}},
        {"cancelled", true, true, false, false, {}},
        {"answered no", false, false, false, false, {}},
        {"id reused while choosing", false, true, true, false,
         "The processors of the process p (p) with the process id 70 were not changed.\n\nThe "
         "process id now belongs to another process."},
        {"ended while choosing", false, true, false, true,
         "The processors of the process p (p) with the process id 70 were not changed."},
    };
    for (const auto& c : cases) {
      WindowFixture f;
      FakeProcess p = fakeProcess(70, "p");
      p.processors = all;
      f.processes.add(p);
      ui::MainWindow& window = f.window();
      f.addRow(p);
      QVERIFY(f.select(70));
      QVERIFY(window.command(Command::SetAffinity).isEnabled());
      f.answer(c.yes);
      ProcessorSet offered;
      // The chooser takes the place of the dialog, so no window waits for a user. It runs after
      // the identity was read and before the question, which makes it the moment to let the
      // process end or its id be reused.
      schedulingOf(window)->setAffinityChooser(
          [&](const ProcessorSet& current, const QString& subject) -> std::optional<ProcessorSet> {
            offered = current;
            // A subject that does not name the process cancels the choice. No question would then
            // follow, and the count of questions below would fail.
            if (!subject.contains("70")) return std::nullopt;
            if (c.reuseInDialog) {
              FakeProcess successor = fakeProcess(70, "p");
              successor.creationTime += testsupport::kSecond;
              successor.processors = all;
              f.processes.reuseId(70, successor);
            }
            if (c.endInDialog) f.processes.exit(70);
            if (c.cancel) return std::nullopt;
            return chosen;
          });
      window.command(Command::SetAffinity).trigger();
      QCOMPARE(offered, all);
      // Cancelling ends the command before any question. A process that ended or was replaced is
      // still asked about, as the change is noticed only when the command acts.
      QCOMPARE(f.questions.size(), c.cancel ? 0 : 1);
      if (!c.cancel) {
        QVERIFY2(f.questions[0].contains("run only on processors 0, 2, 3?"),
                 qPrintable(f.questions[0]));
      }
      const bool done = !c.cancel && c.yes && !c.reuseInDialog && !c.endInDialog;
      if (done) {
        QCOMPARE(f.processes.find(70)->processors, chosen);
        QCOMPARE(f.actions().size(), std::size_t{1});
      } else {
        QVERIFY2(f.actions().empty(), c.what);
        // After an exit there is no process to look at. After a reuse the one found is the
        // successor, which must still have all its processors.
        if (const auto now = f.processes.find(70)) QCOMPARE(now->processors, all);
      }
      if (c.message.isEmpty()) {
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join("|")));
      } else {
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].startsWith(c.message), qPrintable(f.messages[0]));
      }
    }
  }

  // The dialog: OK only with a processor chosen, and the box for all of them.
  void affinityDialogNeedsOneProcessor() {
    WindowFixture f;
    // Processor 1 starts unchosen, so the box for all of them starts unchecked although OK is
    // already allowed.
    ui::AffinityDialog dialog({true, false, true}, "p", &f.window());
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    auto* all = dialog.findChild<QCheckBox*>("allProcessors");
    QVERIFY(ok->isEnabled());
    QVERIFY(!all->isChecked());
    all->click();
    QCOMPARE(dialog.chosen(), (ProcessorSet{true, true, true}));
    // The second click clears every processor, the ones chosen at the start included: the earlier
    // choice does not come back.
    all->click();
    QCOMPARE(dialog.chosen(), (ProcessorSet{false, false, false}));
    QVERIFY(!ok->isEnabled());
    dialog.findChild<QCheckBox*>("processor1")->click();
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.chosen(), (ProcessorSet{false, true, false}));
  }

  // The Performance window samples only while shown, and each graph tells its current figure
  // (or that the system does not give it).
  void performanceWindowSamplesOnlyWhileShown() {
    WindowFixture f;
    platform::fake::FakeSystemLoad load;
    // The processor's times are running totals, so a load needs two readings. From 5 of 10 seconds
    // here to 6 of 12 below, one second of two was added, hence the 50.0 %.
    load.setProcessors({{5 * testsupport::kSecond, 10 * testsupport::kSecond}});
    load.setMemoryStatus(platform::MemoryStatus{4096, 1024});
    load.setSwapStatus(platform::SwapStatus{0, 0});
    load.setNetworkTransfers(platform::TransferCounters{0, 0});
    ui::PerformanceWindow window(load, &f.window());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTimer* timer = window.findChild<QTimer*>("performanceTimer");
    QVERIFY(timer->isActive());
    load.setProcessors({{6 * testsupport::kSecond, 12 * testsupport::kSecond}});
    load.setNetworkTransfers(platform::TransferCounters{1 << 20, 0});
    // The short wait puts some time between the two readings.
    QTest::qWait(5);
    window.sampleNow();
    QCOMPARE(window.history().points().size(), std::size_t{1});
    QCOMPARE(window.graph("processorGraph")->figure(), QString("50.0 %"));
    // The figure is the memory in use: 4096 less the 1024 available is 3072 bytes, or 3.0 KiB.
    QCOMPARE(window.graph("memoryGraph")->figure(), QString("3.0\u00a0KiB of 4.0\u00a0KiB"));
    QCOMPARE(window.graph("swapGraph")->figure(), QString("no swap space"));
    // No disk counters were given to the fake, and that is told apart from a known zero such as
    // the swap's.
    QCOMPARE(window.graph("diskGraph")->figure(), QString("not available on this system"));
    QVERIFY2(window.graph("networkGraph")->figure().startsWith("received "),
             qPrintable(window.graph("networkGraph")->figure()));
    QVERIFY(window.graph("processor0Graph"));
    window.hide();
    QVERIFY(!timer->isActive());
    // Hiding also drops the points, so a window shown again does not join its new figures to old
    // ones across the gap.
    QVERIFY(window.history().points().empty());
    // The count of reads is taken after the hide and compared after a wait: a tick that still
    // sampled in that time would raise it.
    const int reads = load.transferReads();
    QTest::qWait(1200);
    QCOMPARE(load.transferReads(), reads);
  }

  void performanceOverviewOpensFromTheViewMenu() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    QAction& command = window.command(Command::ShowPerformance);
    QVERIFY(command.isEnabled());
    // The window is made only when the command is first used, so there must be none before the
    // trigger.
    QVERIFY(!window.findChild<ui::PerformanceWindow*>());
    command.trigger();
    auto* performance = window.findChild<ui::PerformanceWindow*>();
    QVERIFY(performance);
    QVERIFY(performance->isVisible());
    command.trigger();  // a second time: the same window
    QCOMPARE(window.findChildren<ui::PerformanceWindow*>().size(), 1);
    performance->close();
  }
};

// The macro supplies main() with a QApplication, without which no widget can be made.
QTEST_MAIN(SchedulingCommandsTest)
#include "scheduling_commands_test.moc"
