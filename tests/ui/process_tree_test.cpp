// SPDX-License-Identifier: MIT
#include <QAbstractItemModelTester>
#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_source.h"
#endif
#include "sampling/refresh_pass.h"
#include "sampling/row_sort.h"
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/list_view_commands.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_commands.h"
#include "ui/process_tree_model.h"
#include "ui/shipped_files.h"
#include "ui/window_fixture.h"

namespace {

using platform::fake::FakeProcess;
using testsupport::kNow;
using testsupport::kSecond;
using testsupport::WindowFixture;
using ui::Command;

// Start times in these tests are offsets in seconds from this point, 3000 seconds before the
// fixture's fixed now. The largest offset used is 201, so every made-up process has started in the
// past.
constexpr std::uint64_t kBoot = kNow - 3000 * kSecond;

// Makes a fake process with just the fields the tree tests depend on. The start time matters as
// much as the parent id: a process is placed under its parent only if the parent is not younger,
// so callers choose startedSeconds to make a link hold or fail.
FakeProcess process(std::uint32_t id, std::uint32_t parent, const std::string& name,
                    std::uint64_t startedSeconds) {
  FakeProcess p;
  p.processId = id;
  p.parentProcessId = parent;
  p.exeFile = name;
  p.executablePath = "/usr/bin/" + name;
  p.creationTime = kBoot + startedSeconds * kSecond;
  return p;
}

// The tree as text: names in row order, children in parentheses.
QString shape(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
  // Recursion goes through the column 0 index because child rows hang from that column, while the
  // text comes from the name column. A level without rows gives an empty string, and a leaf gets
  // no parentheses.
  QStringList parts;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, sampling::kColumnName, parent);
    QString part = index.data().toString();
    const QModelIndex first = model.index(row, 0, parent);
    if (model.rowCount(first) > 0) part += "(" + shape(model, first) + ")";
    parts << part;
  }
  return parts.join(",");
}

// The fake backend with a pass over it, and both models, each checked by the model tester.
struct Harness {
  // The order of these members matters: flat is built over the rows of f, tree over flat and
  // tester over tree, and they are destroyed in reverse. The tester turns a broken model rule into
  // a failure of the running test.
  testsupport::SamplingFixture f;
  ui::ProcessListModel flat{f.rows};
  ui::ProcessTreeModel tree{flat};
  QAbstractItemModelTester tester{&tree, QAbstractItemModelTester::FailureReportingMode::QtTest};

  // A destructor body runs before the members are destroyed, so the rows drop their observer while
  // the models still exist.
  ~Harness() { f.rows.setObserver(nullptr); }

  // Runs one whole refresh on the calling thread; stop stays false, so nothing cuts it short. The
  // flat model must then be told that the pass has ended, and the tests read the tree only after
  // that.
  void pass() {
    std::atomic<bool> stop{false};
    sampling::RefreshPass(f.services).run(stop);
    flat.passEnded();
  }
};

// Gives the first row with that name, or null if there is none. The lock covers only the search,
// so the pointer may be compared later but must not be followed once its process has left the
// list.
const sampling::ProcessRecord* recordNamed(sampling::ProcessList& rows, const std::string& name) {
  const auto lock = rows.read();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).name == name) return &rows.at(i);
  }
  return nullptr;
}

#ifdef TM_TEST_LINUX_BACKEND
// Signal 0 delivers nothing and only checks that the pid exists. An error other than ESRCH, such
// as a lack of permission, still means that it exists. A zombie counts as alive until somebody
// reaps it.
bool isAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }
#endif

}  // namespace

// Tests the process tree at three levels: the model alone over a fake source, the main window with
// its toggle and its end command, and, where the Linux backend is built in, real child processes.
// The model tests run passes by hand through Harness and compare the tree as text. The window
// tests trigger commands and check the models, the stored setting, the questions asked and the
// processes ended.
class ProcessTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    desktop_.install();
    // Orphans of the test's shell come back to the test, which reaps them.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // The environment is released here, while desktop_ still exists, since that member lives as long
  // as the test object.
  void cleanupTestCase() { base::releaseEnvironment(); }

  void buildsByParentAndSortsEachLevel() {
    Harness h;
    h.f.processes.add(process(1, 0, "init", 0));
    h.f.processes.add(process(10, 1, "shell", 10));
    h.f.processes.add(process(12, 10, "zeta", 20));
    h.f.processes.add(process(11, 10, "alpha", 21));
    h.f.processes.add(process(20, 99, "orphan", 30));  // its parent is long gone
    // The id 30 was reused after its first owner, the kid's parent, had exited.
    h.f.processes.add(process(30, 1, "holder", 100));
    h.f.processes.add(process(31, 30, "kid", 50));
    h.pass();
    // Unsorted levels keep the order in which the processes were added, so zeta precedes alpha.
    // The kid started at 50 and the holder of id 30 at 100, so the holder cannot be its parent and
    // the kid stands at the top, like the orphan.
    QCOMPARE(shape(h.tree), QString("init(shell(zeta,alpha),holder),orphan,kid"));

    h.tree.sort(sampling::kColumnName, Qt::AscendingOrder);
    // Each level is sorted by itself: holder before shell under init, alpha before zeta under
    // shell, and init, kid, orphan at the top. No row leaves its parent.
    QCOMPARE(shape(h.tree), QString("init(holder,shell(alpha,zeta)),kid,orphan"));
    h.tree.sort(sampling::kColumnName, Qt::DescendingOrder);
    QCOMPARE(shape(h.tree), QString("orphan,kid,init(shell(zeta,alpha),holder)"));
    h.tree.sort(sampling::kColumnStarted, Qt::AscendingOrder);
    // By start time the top level is init 0, orphan 30, kid 50, and under shell zeta 20 comes
    // before alpha 21.
    QCOMPARE(shape(h.tree), QString("init(shell(zeta,alpha),holder),orphan,kid"));
    // The flat list keeps every row, in the core's order.
    QCOMPARE(h.flat.rowCount(), 7);

    ui::ProcessListView view;
    view.setModel(&h.tree);
    view.selectionModel()->setCurrentIndex(
        h.tree.indexOf(recordNamed(h.f.rows, "alpha")),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const sampling::ProcessRecord* alpha = recordNamed(h.f.rows, "alpha");
    QCOMPARE(view.selectedRecord(), alpha);

    // The shell exits before its children: they move to the top, the selection goes with alpha.
    h.f.processes.exit(10);
    h.pass();
    // The sort by start time still holds after the pass, so zeta (20) and alpha (21) land between
    // init (0) and orphan (30) instead of at the end.
    QCOMPARE(shape(h.tree), QString("init(holder),zeta,alpha,orphan,kid"));
    // The same pointer is expected, so a record has to keep its address for as long as its process
    // stays listed.
    QCOMPARE(view.selectedRecord(), alpha);
    QCOMPARE(view.currentIndex().parent(), QModelIndex());

    // A new child of init arrives at the end of its level; the selected row that goes leaves
    // no selection.
    h.f.processes.add(process(40, 1, "late", 200));
    h.pass();
    QCOMPARE(shape(h.tree), QString("init(holder,late),zeta,alpha,orphan,kid"));
    // The spy starts after the earlier passes, so it sees only the signals caused by the exit of
    // alpha.
    QSignalSpy selection(&view, &ui::ProcessListView::selectedRecordChanged);
    h.f.processes.exit(11);
    h.pass();
    QCOMPARE(view.selectedRecord(), nullptr);
    QVERIFY(!selection.isEmpty());

    // A filter shows the rows it keeps and the rows that lead to them.
    view.setRowFilter("find", [](const sampling::ProcessRecord& r) { return r.name == "late"; });
    const QModelIndex init = h.tree.index(0, 0);
    QCOMPARE(init.data().toString(), QString("init"));
    QVERIFY(!view.isRowHidden(0, QModelIndex()));
    QVERIFY(view.isRowHidden(0, init));   // holder
    QVERIFY(!view.isRowHidden(1, init));  // late
    QVERIFY(view.isRowHidden(1, QModelIndex()));
    // Only rows that match are counted: late is kept, while init is visible merely as the way to
    // it and does not count.
    QCOMPARE(view.keptRowCount(), 1);
    // The view lets go of the tree while both still exist.
    view.setModel(nullptr);
  }

  void treeViewIsAToggleThatIsRemembered() {
    WindowFixture f;
    platform::fake::FakeProcessSource& processes = f.processes;
    processes.add(process(1, 0, "init", 0));
    processes.add(process(10, 1, "shell", 10));
    processes.add(process(11, 10, "child", 20));
    processes.add(process(20, 1, "daemon", 30));
    processes.add(process(21, 20, "worker", 40));
    {
      ui::MainWindow& window = f.window();
      auto& commands = *window.findChild<ui::ListViewCommands*>();
      ui::ProcessListView& view = *window.processList();
      QVERIFY(!window.command(Command::TreeView).isChecked());
      // The tree model exists only while the toggle is on: it is null before the first trigger and
      // null again after the toggle is switched off below.
      QVERIFY(!commands.treeModel());
      window.show();
      // The rows are filled by the window's own refreshing once it is shown, so the test waits for
      // the count instead of checking it at once.
      QTRY_COMPARE_WITH_TIMEOUT(f.rows().size(), std::size_t{5}, 10000);
      window.command(Command::TreeView).trigger();
      ui::ProcessTreeModel* tree = commands.treeModel();
      QVERIFY(tree);
      QCOMPARE(view.model(), tree);
      QVERIFY(view.rootIsDecorated());
      QTRY_COMPARE(shape(*tree), QString("init(shell(child),daemon(worker))"));
      // Expanded by default; a row the user collapsed stays collapsed through the passes.
      const QModelIndex init = tree->index(0, 0);
      const QModelIndex shell = tree->index(0, 0, init);
      const QModelIndex daemon = tree->index(1, 0, init);
      QVERIFY(view.isExpanded(init) && view.isExpanded(shell) && view.isExpanded(daemon));
      view.collapse(shell);
      processes.add(process(12, 10, "second", 50));
      processes.add(process(22, 20, "helper", 60));
      QTRY_COMPARE_WITH_TIMEOUT(f.rows().size(), std::size_t{7}, 10000);
      QTRY_COMPARE(shape(*tree), QString("init(shell(child,second),daemon(worker,helper))"));
      // The indexes taken before the passes are plain ones and may be stale after the tree
      // changed, so they are looked up again from the root.
      QVERIFY(!view.isExpanded(tree->index(0, 0, tree->index(0, 0))));
      QVERIFY(view.isExpanded(tree->index(1, 0, tree->index(0, 0))));
      window.close();
    }
    // The setting is read from the fake registry after the window has closed. The same key is read
    // again at the end, when it must hold 0.
    auto key = f.desktop.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    QVERIFY(key);
    QCOMPARE(key->readNumber("TreeView"), std::optional<std::int32_t>(1));
    {
      // The next start, over the same services and settings.
      ui::MainWindow window(f.backend);
      QVERIFY(window.command(Command::TreeView).isChecked());
      QVERIFY(window.findChild<ui::ListViewCommands*>()->treeModel());
      // Back to the flat list, exactly as before.
      window.command(Command::TreeView).trigger();
      QVERIFY(!window.findChild<ui::ListViewCommands*>()->treeModel());
      QVERIFY(qobject_cast<ui::ProcessListModel*>(window.processList()->model()));
      QVERIFY(!window.processList()->rootIsDecorated());
      window.close();
    }
    QCOMPARE(key->readNumber("TreeView"), std::optional<std::int32_t>(0));
  }

  void endProcessTreeAsksOnceAndSparesCriticalProcesses() {
    // Each case gives whether the root is critical, how the user answers, and the ids expected to
    // be ended, in order. The refused case answers yes on purpose: if the question were asked
    // after all, processes would end and the list would differ.
    struct Case {
      const char* what;
      bool rootCritical;
      bool answer;
      std::vector<std::uint32_t> ended;
    } cases[] = {
        {"ends the process and its descendants, the process first", false, true, {50, 51, 52}},
        {"the user says no", false, false, {}},
        {"a critical process is refused", true, true, {}},
    };
    for (const Case& c : cases) {
      WindowFixture f;
      // 50 -> 51 -> 52, and 50 -> 53 (critical); 54 names 50 as its parent but is older than
      // it (an earlier owner of the id); 60 is unrelated.
      std::vector<FakeProcess> all = {process(50, 1, "gedit", 100),  process(51, 50, "helper", 110),
                                      process(52, 51, "grand", 120), process(53, 50, "guard", 130),
                                      process(54, 50, "older", 90),  process(60, 1, "other", 100)};
      all[0].critical = c.rootCritical;
      all[3].critical = true;
      for (const FakeProcess& p : all) f.processes.add(p);
      ui::MainWindow& window = f.window();
      window.findChild<ui::ProcessCommands*>()->setEndGracePeriod(10);
      // The rows are added directly, beside the fake source, so the command has both a row to
      // select and a process to end without waiting for a pass.
      for (const FakeProcess& p : all) f.addRow(p);
      // The answer has to be set before the trigger, because the question comes up while the
      // command runs.
      f.answer(c.answer);
      const QStringList& questions = f.questions;
      const QStringList& messages = f.messages;
      f.select(50);
      window.command(Command::EndProcessTree).trigger();
      if (c.rootCritical) {
        QVERIFY2(questions.isEmpty(), c.what);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("is protected and is not ended"), qPrintable(messages[0]));
      } else {
        // The count in the question covers only what will be ended: 51 and 52. The critical 53 and
        // the older 54 are left out, although both name 50 as their parent.
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].startsWith("Do you really want to end the process gedit (gedit) with "
                                         "the process id 50 and its 2 descendant processes?"),
                 qPrintable(questions[0]));
      }
      // The order of the actions is compared too, so the root must be ended before its
      // descendants. When the user declines or the root is critical, no action may be recorded at
      // all.
      std::vector<std::uint32_t> ended;
      for (const auto& action : f.actions()) {
        QCOMPARE(action.mode, platform::TerminateMode::Gentle);
        ended.push_back(action.processId);
      }
      QVERIFY2(ended == c.ended, c.what);
      QVERIFY(f.processes.find(53).has_value());
      QVERIFY(f.processes.find(54).has_value());
      QVERIFY(f.processes.find(60).has_value());
      if (!c.rootCritical) QVERIFY2(messages.isEmpty(), qPrintable(messages.join("|")));
      window.close();
    }
  }

#ifdef TM_TEST_LINUX_BACKEND
  // Over the real backend: a shell of the test with two sleeping children of its own.
  void endProcessTreeOnChildrenTheTestStarted() {
    testsupport::TempDir dir;
    // Copies of sleep under unique names give the leaves paths that no other process has, so they
    // can be recognised by path in a list of real processes.
    const std::string first = dir.file(testsupport::uniqueName("tmleaf"));
    const std::string second = dir.file(testsupport::uniqueName("tmleaf"));
    for (const std::string& copy : {first, second}) {
      std::filesystem::copy_file("/bin/sleep", copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    }
    // The final wait keeps the shell alive as the parent of both background sleeps. They would run
    // for 1000 seconds, far longer than the timeouts below, so they do not end by themselves
    // during the test.
    testsupport::ChildProcess shell(dir, "/bin/sh", testsupport::uniqueName("tmtree"),
                                    {"-c", "'" + first + "' 1000 & '" + second + "' 1000 & wait"});
    QVERIFY(shell.waitUntilRunning());
    const auto shellId = static_cast<std::uint32_t>(shell.pid());

    // The source is declared before the fixture that holds a pointer to it, so it is destroyed
    // after it.
    platform::linuxos::LinuxProcessSource real;
    WindowFixture f({.processes = &real});
    ui::MainWindow& window = f.window();
    window.findChild<ui::ProcessCommands*>()->setEndGracePeriod(500);
    f.answer(true);
    const QStringList& questions = f.questions;
    const QStringList& messages = f.messages;
    window.show();

    std::vector<pid_t> leaves;
    // Whatever the outcome, the leaves go with the test: only those that still run a copy of
    // the test's own.
    struct LeafGuard {
      // A reference, so the guard sees the pids that findLeaves stores later. The vector is
      // declared before the guard and therefore outlives it.
      const std::vector<pid_t>& pids;
      std::vector<std::string> copies;
      ~LeafGuard() {
        for (pid_t pid : pids) {
          std::error_code error;
          // A pid may have passed to another process by now, so the executable link is checked
          // before any kill. If the link cannot be read, the pid is left alone.
          const auto exe =
              std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
          if (error) continue;
          for (const std::string& copy : copies) {
            if (exe == copy) ::kill(pid, SIGKILL);
          }
          ::waitpid(pid, nullptr, WNOHANG);
        }
      }
    } guard{leaves, {first, second}};
    const auto findLeaves = [&] {
      // This runs again on every retry, so the results of the last try are dropped first;
      // otherwise the same two pids would pile up.
      leaves.clear();
      sampling::ProcessList& rows = f.rows();
      const auto lock = rows.read();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const sampling::ProcessRecord& row = rows.at(i);
        // The parent id alone is not enough: a freshly forked child still shows the shell's
        // executable until it starts the copy, so the path must match as well.
        if (row.parentProcessId == shellId && (row.exePath == first || row.exePath == second)) {
          leaves.push_back(static_cast<pid_t>(row.processId));
        }
      }
      return leaves.size() == 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(findLeaves(), 20000);
    ui::ProcessListView& view = *window.processList();
    const auto selectShell = [&] {
      // The selected record is read only if the selection succeeded, which keeps a failed try from
      // following a null pointer.
      return f.select(shellId) && view.selectedRecord()->processId == shellId;
    };
    QTRY_VERIFY_WITH_TIMEOUT(selectShell(), 10000);

    window.command(Command::EndProcessTree).trigger();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains("and its 2 descendant processes?"), qPrintable(questions[0]));
    QTRY_VERIFY_WITH_TIMEOUT(shell.reap(), 10000);
    // A leaf that outlives the shell is handed to the test, which made itself the reaper of
    // orphans. Each try therefore calls waitpid first, since an unreaped zombie would still look
    // alive.
    for (pid_t leaf : leaves) {
      // Reaped by the shell, or by the test once the shell had gone.
      QTRY_VERIFY_WITH_TIMEOUT((::waitpid(leaf, nullptr, WNOHANG), !isAlive(leaf)), 10000);
    }
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join("|")));
    window.close();
  }
#endif

 private:
  testsupport::FakeDesktop desktop_;

 private slots:
  // A pass that adds rows and removes many runs of them changes the tree once, and the tree is
  // then what it would be if made anew; the nodes of rows that stay keep their persistent
  // indexes, those of rows that went lose them.
  void aPassChangesTheTreeOnce() {
    Harness h;
    h.f.processes.add(process(1, 0, "init", 1));
    for (std::uint32_t id = 10; id < 70; ++id) {
      // Ids divisible by 3 hang from init and the others from the id before them: 12 under init,
      // 13 under 12, 14 under 13. Id 10 names 9, which does not exist, so it starts at the top.
      // The start time equals the id, so parents are older than their children.
      h.f.processes.add(process(id, id % 3 == 0 ? 1 : id - 1, "p" + std::to_string(id), id));
    }
    h.pass();
    const QPersistentModelIndex init = h.tree.indexOf(recordNamed(h.f.rows, "init"));
    const QPersistentModelIndex gone = h.tree.indexOf(recordNamed(h.f.rows, "p20"));
    QVERIFY(init.isValid() && gone.isValid());
    // Removing every even id leaves gaps all through the list and also breaks links: 13 loses its
    // parent 12 and moves to the top, while 15 stays under init.
    for (std::uint32_t id = 10; id < 70; id += 2) h.f.processes.exit(id);
    h.f.processes.add(process(80, 1, "late", 200));
    h.f.processes.add(process(81, 80, "later", 201));
    // Watching starts after the first pass, so the count of one belongs to the second pass alone,
    // with its 30 removals and 2 additions.
    QSignalSpy laidOut(&h.tree, &QAbstractItemModel::layoutChanged);
    h.pass();
    QCOMPARE(laidOut.count(), 1);
    QVERIFY(!gone.isValid());
    QCOMPARE(init.data().toString(), QStringLiteral("init"));
    // A tree built from scratch over the same flat model is the reference for the updated one.
    // Neither has been sorted, so their texts can be compared directly.
    ui::ProcessTreeModel fresh(h.flat);
    QCOMPARE(shape(h.tree), shape(fresh));
    QVERIFY(shape(h.tree).contains(QStringLiteral("late(later)")));
  }
};

QTEST_MAIN(ProcessTreeTest)
#include "process_tree_test.moc"
