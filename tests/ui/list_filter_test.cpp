// SPDX-License-Identifier: MIT
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <mutex>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#include "sampling/row_sort.h"
#include "ui/find_bar.h"
#include "ui/info_panel.h"
#include "ui/list_view_commands.h"
#include "ui/main_window.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_model.h"
#include "ui/shipped_files.h"
#include "ui/window_fixture.h"

namespace {

using ui::Command;

// Checks which rows of a process list stay shown when named filters are set on its view, and what
// follows when a row is hidden or goes: the selection, the status text and the info panel. Some
// cases fill a list by hand and join it to a model and a view; others open a main window over fake
// processes. Filters are asked when they are set and again when a pass ends, so a case changes
// records first, ends or awaits a pass, and then reads the result, mostly through shownNames().
struct Row {
  std::uint32_t id;
  const char* name;
  const char* path;
  const char* company;
  const char* arguments;
};

// Rows whose fields differ enough that each query below finds a known set.
constexpr Row kRows[] = {
    {42, "sshd", "/usr/sbin/sshd", "OpenBSD", "-D"},
    {4711, "Editor", "/opt/Acme Tools/editor", "Acme Corp", "--file notes.txt"},
    {900, "python3", "/usr/bin/python3", "", "/home/u/Backup.py --verbose"},
};

// Leaves the fields it does not name, such as integrity, as they are, so a freshly appended row
// counts as unflagged until a case sets its integrity.
void fill(sampling::ProcessRecord& record, const Row& row) {
  record.processId = row.id;
  record.name = row.name;
  record.exePath = row.path;
  record.company = row.company;
  record.commandLine = row.arguments;
}

// Walks the model's top-level rows and skips those the view hides. The names come in the model's
// present order, so a comparison checks the sorting as well as the filtering.
QStringList shownNames(const ui::ProcessListView& view) {
  QStringList names;
  for (int row = 0; row < view.model()->rowCount(); ++row) {
    if (!view.isRowHidden(row, QModelIndex())) {
      names << view.model()->index(row, sampling::kColumnName).data().toString();
    }
  }
  return names;
}

// The row is a position in the model, not a process id. ClearAndSelect with Rows replaces an
// earlier selection and takes the whole row, whichever column is current.
void select(ui::ProcessListView& view, int row) {
  view.selectionModel()->setCurrentIndex(
      view.model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot with a _data
// partner once for each row of it. initTestCase() runs before them and cleanupTestCase() after
// them, wherever they stand.
class ListFilterTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    desktop_.install();
    // Number texts that follow the default locale would otherwise vary with the machine, for
    // example 6,7 in place of 6.7 on a German one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  void cleanupTestCase() { base::releaseEnvironment(); }

  void findMatchesEveryField_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("name, other case") << "SSH" << QStringList{"sshd"};
    QTest::newRow("path") << "/opt/acme" << QStringList{"Editor"};
    QTest::newRow("path with a blank") << "acme tools" << QStringList{"Editor"};
    QTest::newRow("company") << "openbsd" << QStringList{"sshd"};
    QTest::newRow("command line") << "backup.PY" << QStringList{"python3"};
    QTest::newRow("command line option") << "--verbose" << QStringList{"python3"};
    QTest::newRow("process id") << "4711" << QStringList{"Editor"};
    // The digit 4 is in 42 and 4711 but not in 900, and no other field of the python3 row holds
    // it.
    QTest::newRow("part of a process id") << "4" << QStringList{"sshd", "Editor"};
    QTest::newRow("several fields") << "usr" << QStringList{"sshd", "python3"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
    // An empty query keeps every row, so an open find bar with nothing typed hides nothing.
    QTest::newRow("empty query") << "" << QStringList{"sshd", "Editor", "python3"};
  }

  void findMatchesEveryField() {
    QFETCH(QString, query);
    QFETCH(QStringList, shown);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    for (const Row& row : kRows) fill(rows.append(), row);
    ui::ProcessListView view;
    view.setModel(&model);
    // The filter is stored in the view, so it holds its own copy of the query. It is set after the
    // rows are filled and therefore sees their final values.
    view.setRowFilter("find", [query](const sampling::ProcessRecord& record) {
      return ui::FindBar::matches(record, query);
    });
    QCOMPARE(shownNames(view), shown);
    QCOMPARE(view.keptRowCount(), shown.size());
    QCOMPARE(view.totalRowCount(), 3);
    // The rows themselves stay as they were.
    QCOMPARE(model.rowCount(), 3);
    // Removing the filter by the name it was set under must bring back all the rows, in their old
    // order.
    view.clearRowFilter("find");
    QCOMPARE(shownNames(view), QStringList({"sshd", "Editor", "python3"}));
    view.setModel(nullptr);
    // Locals are destroyed in reverse order, so the list outlives the model. It is left without an
    // observer before the model goes.
    rows.setObserver(nullptr);
  }

  // Every filter must keep a row for it to show; rows that come, change or move are filtered
  // again; a hidden row does not stay selected.
  void filtersComposeAndFollowTheRows() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    for (const Row& row : kRows) fill(rows.append(), row);
    ui::ProcessListView view;
    view.setModel(&model);
    select(view, 0);
    QCOMPARE(view.selectedRecord(), &rows.at(0));
    // The spy starts after the first selection, so the single signal counted below comes from the
    // filters alone.
    QSignalSpy selection(&view, &ui::ProcessListView::selectedRecordChanged);

    view.setRowFilter(
        "find", [](const sampling::ProcessRecord& r) { return ui::FindBar::matches(r, "usr"); });
    // The first filter keeps sshd and python3. No row has a finding yet, so the two together keep
    // none; sshd loses its selection only here, which gives one signal, not two.
    view.setRowFilter("flagged", [](const sampling::ProcessRecord& r) { return r.integrity != 0; });
    QCOMPARE(shownNames(view), QStringList{});
    QCOMPARE(view.selectedRecord(), nullptr);
    QCOMPARE(selection.count(), 1);

    {
      // The changed value alone does not show the row. The lock's block ends first, then
      // passEnded() has the filters asked again, and python3 now meets both: usr in its path and a
      // finding.
      auto lock = rows.write();
      rows.at(2).integrity = sampling::kFindingUnusualPlace;
    }
    model.passEnded();
    QCOMPARE(shownNames(view), QStringList{"python3"});

    // A row appended between passes is empty until its hand-over fills it; the pass that
    // follows filters it with its values.
    sampling::ProcessRecord& added = rows.append();
    fill(added, {77, "cupsd", "/usr/sbin/cupsd", "", ""});
    // With /usr/sbin/cupsd as its path and a finding set, the new row passes both filters.
    added.integrity = sampling::kFindingDeleted;
    model.passEnded();
    QCOMPARE(shownNames(view), QStringList({"python3", "cupsd"}));

    // A sort moves the rows; the hidden ones stay hidden wherever they go.
    model.sort(sampling::kColumnName, Qt::AscendingOrder);
    QCOMPARE(shownNames(view), QStringList({"cupsd", "python3"}));
    QCOMPARE(model.index(0, 0).data().toString(), QString("cupsd"));
    // Editor is hidden but still has its place in the model. The sort ignores case: by character
    // code the capital E would come before cupsd.
    QCOMPARE(model.index(1, 0).data().toString(), QString("Editor"));

    // With only the query left, sshd returns without a finding, while Editor stays hidden because
    // none of its fields holds usr.
    view.clearRowFilter("flagged");
    QCOMPARE(shownNames(view), QStringList({"cupsd", "python3", "sshd"}));
    view.clearRowFilter("find");
    QCOMPARE(shownNames(view).size(), 4);
    view.setModel(nullptr);
    rows.setObserver(nullptr);
  }

  void findBarInTheWindow() {
    testsupport::WindowFixture f;
    ui::MainWindow& window = f.window();
    for (const Row& row : kRows) fill(f.rows().append(), row);
    ui::ProcessListView& view = *window.processList();
    auto& commands = *window.findChild<ui::ListViewCommands*>();
    ui::FindBar& bar = *commands.findBar();
    window.show();
    window.activateWindow();
    // The focus checks below need an active window, since a widget has the keyboard focus only in
    // one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!bar.isVisible());
    QCOMPARE(window.command(Command::Find).shortcut(), QKeySequence(QKeySequence::Find));
    // Selects by process id the one row that the query usr will hide.
    f.select(4711);

    window.command(Command::Find).trigger();
    QVERIFY(bar.isVisible());
    // Focus may arrive only once events are processed, so the check is retried until it does.
    QTRY_VERIFY(bar.queryLine()->hasFocus());
    QTest::keyClicks(bar.queryLine(), "usr");
    QCOMPARE(shownNames(view), QStringList({"sshd", "python3"}));
    QCOMPARE(window.statusPanels()[0]->text(), QString("2 of 3 processes"));
    // The selected Editor row is hidden, so nothing is selected and row commands find no row.
    QCOMPARE(view.selectedRecord(), nullptr);
    // Down goes on to the first row found, the query staying.
    QTest::keyClick(bar.queryLine(), Qt::Key_Down);
    QTRY_VERIFY(view.hasFocus());
    QVERIFY(bar.isVisible());
    QVERIFY(view.selectedRecord() != nullptr);
    // Compared with the first name shown, not a fixed one, so the check holds for any sort order.
    QCOMPARE(QString::fromStdString(view.selectedRecord()->name), shownNames(view).first());
    // Down moved the focus to the list; Escape is tested as typed in the query line.
    bar.queryLine()->setFocus();

    // Escape both closes the bar and empties the query, so no filter goes on working unseen and
    // the status text returns to the plain count.
    QTest::keyClick(bar.queryLine(), Qt::Key_Escape);
    QVERIFY(!bar.isVisible());
    QVERIFY(bar.query().isEmpty());
    QCOMPARE(shownNames(view).size(), 3);
    QCOMPARE(window.statusPanels()[0]->text(), QString("Processes: 3"));

    // Only Flagged Processes, for the session.
    {
      auto lock = f.rows().write();
      f.rows().at(0).integrity = sampling::kFindingImpostor;
    }
    // The command filters at once by the findings the rows already hold; no pass is needed in
    // between. Triggering it again unchecks it and shows all rows.
    window.command(Command::OnlyFlagged).trigger();
    QVERIFY(window.command(Command::OnlyFlagged).isChecked());
    QCOMPARE(shownNames(view), QStringList{"sshd"});
    QCOMPARE(window.statusPanels()[0]->text(), QString("1 of 3 processes"));
    window.command(Command::OnlyFlagged).trigger();
    QCOMPARE(shownNames(view).size(), 3);
    window.close();
  }

  // The share is of the whole machine, so the processors in use are cpu * processors / 100: 6.7 *
  // 15 / 100 = 1.005, shown as 1.0 and worded in the singular. 1.0 * 64 / 100 = 0.64 is shown as
  // 0.6, in the plural. With a count of 0 there is no tip.
  void cpuToolTip_data() {
    QTest::addColumn<double>("cpu");
    QTest::addColumn<int>("processors");
    QTest::addColumn<QString>("tip");
    QTest::newRow("one processor of fifteen")
        << 6.7 << 15 << "6.7 % of the machine = 1.0 processor";
    QTest::newRow("several") << 50.0 << 4 << "50.0 % of the machine = 2.0 processors";
    QTest::newRow("a small share on many") << 1.0 << 64 << "1.0 % of the machine = 0.6 processors";
    QTest::newRow("idle") << 0.0 << 8 << "0.0 % of the machine = 0.0 processors";
    QTest::newRow("a whole single processor")
        << 100.0 << 1 << "100.0 % of the machine = 1.0 processor";
    QTest::newRow("unknown processors") << 12.0 << 0 << "";
  }

  void cpuToolTip() {
    QFETCH(double, cpu);
    QFETCH(int, processors);
    QFETCH(QString, tip);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    model.setProcessorCount(static_cast<std::size_t>(processors));
    rows.append().cpu = cpu;
    QCOMPARE(model.index(0, sampling::kColumnCpu).data(Qt::ToolTipRole).toString(), tip);
    // The tip belongs to the CPU column; the name column of the same row must not carry it.
    QVERIFY(!model.index(0, sampling::kColumnName)
                 .data(Qt::ToolTipRole)
                 .toString()
                 .contains("of the machine"));
    rows.setObserver(nullptr);
  }

 private:
  // The record of the cases over a list model without a window.
  testsupport::FakeDesktop desktop_;

 private slots:
  // The info panel never goes on describing a process the list no longer shows as selected: its
  // process ended (the row went in a pass, in the flat list and in the tree), or Find hid it.
  void theInfoPanelFollowsTheSelectedRow_data() {
    QTest::addColumn<bool>("tree");
    QTest::addColumn<bool>("byFind");
    QTest::addColumn<QString>("told");
    QTest::newRow("the process ended") << false << false << "The process has ended.";
    QTest::newRow("the process ended, in the tree") << true << false << "The process has ended.";
    QTest::newRow("Find hid it") << false << true << "No item selected.";
  }
  void theInfoPanelFollowsTheSelectedRow() {
    QFETCH(bool, tree);
    QFETCH(bool, byFind);
    QFETCH(QString, told);
    testsupport::WindowFixture f;
    f.processes.add(testsupport::fakeProcess(1, "init"));
    f.processes.add(testsupport::fakeProcess(40, "editor"));
    f.processes.add(testsupport::fakeProcess(41, "viewer"));
    ui::MainWindow& window = f.window();
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    QTRY_COMPARE(f.rows().size(), std::size_t{3});
    // Waits for a pass to end after the three rows are there, because a row can be in the list
    // before its values are.
    QVERIFY(passes.wait(5000));
    ui::ProcessListView& view = *window.processList();
    if (tree) window.command(Command::TreeView).trigger();
    const std::size_t editor = static_cast<std::size_t>(f.rowOf(40));
    // The tree has indexes of its own, so the record is looked up in its model; a row number of
    // the flat list would not name the same item there.
    const QModelIndex index =
        tree ? window.findChild<ui::ListViewCommands*>()->treeModel()->indexOf(&f.rows().at(editor))
             : view.model()->index(static_cast<int>(editor), 0);
    view.selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto* product = window.infoPanel()->findChild<QLabel*>(QStringLiteral("product"));
    auto* name = window.infoPanel()->findChild<QLabel*>(QStringLiteral("name"));
    QVERIFY(name->text().contains(QStringLiteral("editor")));

    if (byFind) {
      window.command(Command::Find).trigger();
      // Only the process named viewer matches, so the selected editor row is hidden while its
      // process runs on.
      window.findChild<QLineEdit*>(QStringLiteral("findQuery"))->setText(QStringLiteral("viewer"));
    } else {
      f.processes.exit(40);
      // The row leaves the list only in the pass after the exit; rowOf() then answers -1.
      QVERIFY(passes.wait(5000));
      QCOMPARE(f.rowOf(40), -1);
    }
    QCOMPARE(view.selectedRecord(), nullptr);
    QCOMPARE(product->text(), told);
    // The ended process keeps its name in the panel; a hidden one leaves nothing selected.
    QCOMPARE(name->text().contains(QStringLiteral("editor")), !byFind);
    QVERIFY(!window.infoPanel()->findChild<QWidget*>(QStringLiteral("commentLink"))->isVisible());
    window.close();
  }

  // The filters are applied once per pass, however many rows came and went in it, and asked only
  // about the rows that are new or whose inputs changed.
  void filtersRunOncePerPassOverTheChangedRows() {
    testsupport::WindowFixture f;
    for (std::uint32_t id = 10; id < 20; ++id) f.processes.add(testsupport::fakeProcess(id, "a"));
    ui::MainWindow& window = f.window();
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    QTRY_COMPARE(f.rows().size(), std::size_t{10});
    QVERIFY(passes.wait(5000));
    ui::ProcessListView& view = *window.processList();
    int asked = 0;
    view.setRowFilter("counting", [&asked](const sampling::ProcessRecord& record) {
      ++asked;
      return record.processId % 2 == 0;
    });
    // Setting a filter asks about all ten rows at once. The spy below starts afterwards, so it
    // counts only the applications made by passes.
    QCOMPARE(asked, 10);
    QSignalSpy applied(&view, &ui::ProcessListView::rowFiltersApplied);

    asked = 0;
    // A pass without changes still applies the filters once, from the earlier answers, without
    // asking about a row.
    QVERIFY(passes.wait(5000));
    QCOMPARE(asked, 0);  // nothing the filter reads changed
    QCOMPARE(applied.count(), 1);

    // Three rows come and four go, in two runs: one application, three rows asked about.
    for (std::uint32_t id : {11u, 12u, 16u, 17u}) f.processes.exit(id);
    for (std::uint32_t id : {30u, 31u, 32u}) f.processes.add(testsupport::fakeProcess(id, "b"));
    // Both counters are cleared before the pass that takes in the changes. Ten rows less four plus
    // three leave nine, and only the three new ones are asked about.
    asked = 0;
    applied.clear();
    QVERIFY(passes.wait(5000));
    QCOMPARE(f.rows().size(), std::size_t{9});
    QCOMPARE(asked, 3);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(view.keptRowCount(), 5);  // 10, 14, 18, 30, 32
    window.close();
  }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// meta-object code, as the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ListFilterTest)
#include "list_filter_test.moc"
