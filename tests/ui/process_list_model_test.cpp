// SPDX-License-Identifier: MIT
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/environment.h"
#include "platform/fake/fake_registry.h"
#include "sampling/refresh_pass.h"
#include "sampling/row_sort.h"
#include "sampling/sampling_fixture.h"
#include "ui/column_layout.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {

using testsupport::kSecond;

// The key sits under the current user's hive and holds the column layout in two values: the
// default one, whose name is the empty string, and the one named by ui::kColumnExtraValue.
const char* const kColumnKey = "\\Software\\Morvane\\Quorvia\\TasksManager\\Column";

// The fake backend, a pass over it and the model on its rows, checked by the model tester
// after every notification.
struct Harness {
  // The order of the members matters. The model is built on f.rows and the tester on the model, so
  // each must come after what it uses; on destruction they go in the reverse order, the tester
  // first and the fixture last.
  testsupport::SamplingFixture f;
  ui::ProcessListModel model{f.rows};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

  // The expected memory texts are written with commas, as in "12,056 KB", so the separator is set
  // here and not left to the surroundings.
  Harness() { model.setThousandsSeparator(","); }

  // The body of the destructor runs before any member is destroyed, so the list lets go of its
  // observer while the model still exists. The list itself lives in f, which outlasts the model.
  ~Harness() { f.rows.setObserver(nullptr); }

  // Runs one whole refresh on the calling thread and then ends it for the model. The model sends
  // dataChanged from passEnded, not while the pass runs, so a test that leaves out the second call
  // sees new values but no notification. The stop flag stays false, so the pass is not asked to
  // break off.
  void pass() {
    std::atomic<bool> stop{false};
    sampling::RefreshPass(f.services).run(stop);
    model.passEnded();
  }
  // Goes through the model's display role, so it gives the text a view would draw and not the
  // figure in the record.
  QString text(int row, int column) const { return model.index(row, column).data().toString(); }
  // Lists the names in the order of the model's rows, so it shows a sort as well as rows that came
  // or went.
  QStringList names() const {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row) list << text(row, sampling::kColumnName);
    return list;
  }
};

// What a case changes of its processes between two passes.
enum Change { kNoChange, kMemory, kMemoryByAFewBytes, kPriority, kState, kProcessorUse };

// A row value of the sorted column in a sort case (or of the cell in a text case); the Started
// rows get a text that orders the other way round from their number, so a text sort would fail.
// A CPU Time value is in seconds; a negative one leaves the time unread.
void setSortValue(sampling::ProcessRecord& record, int column, const QVariant& value) {
  switch (column) {
    case sampling::kColumnRating:
      record.rating = value.toInt();
      break;
    case sampling::kColumnThreads:
      record.threadCount = value.toUInt();
      break;
    case sampling::kColumnCpu:
      record.cpu = value.toDouble();
      break;
    case sampling::kColumnCpuTime:
      // A negative value is raised to 0 for the figure, and the flag on the next line alone says
      // that the time is unread. So -1 gives a time of 0 and false, while 61.5 gives 61.5 times
      // kSecond and true.
      record.lastCpuTime = std::max(value.toDouble(), 0.0) * static_cast<double>(kSecond);
      record.cpuTimeKnown = value.toDouble() >= 0;
      break;
    case sampling::kColumnPriority:
      record.priorityBase = value.toInt();
      break;
    case sampling::kColumnMemUsage:
      record.memUsage = value.toULongLong();
      break;
    case sampling::kColumnStarted:
      // The text is the same number in decimal digits. From the last to the first, 9, 10 and 100
      // stand as 100, 10, 9 by number but as 9, 100, 10 by text, which is how a sort by text would
      // show.
      record.creationTime = value.toULongLong();
      record.startedText = value.toString().toStdString();
      break;
    case sampling::kColumnDiskIo:
      // Read and written together count; one figure unknown makes the rate unknown.
      record.diskReadRate = value.toDouble() / 2;
      // A value of 2000 becomes 1000 read and 1000 written, whose sum is the value again. A value
      // of -1 becomes -0.5 read and -1 written, both below 0 and so unknown.
      record.diskWriteRate = value.toDouble() < 0 ? -1 : value.toDouble() / 2;
      break;
    case sampling::kColumnState:
      record.state = static_cast<platform::ProcessState>(value.toInt());
      break;
    case sampling::kColumnUser:
      record.userName = value.toString().toStdString();
      break;
    // Every column without a case of its own writes the name. That includes kColumnCount, which is
    // no column at all: the sort case for an unknown column stores its values as names this way.
    default:
      record.name = value.toString().toStdString();
      break;
  }
}

// The point is in the coordinates of the viewport, so mouse events at it must be sent to
// view.viewport() and not to the view. It lies in column 0, the name.
QPoint cellCentre(const ui::ProcessListView& view, int row) {
  return view.visualRect(view.model()->index(row, 0)).center();
}

// The click lands in the middle of the section, away from the edges where a header takes a press
// as the start of a resize. It goes to the header's viewport, which is the widget that receives
// the mouse events.
void clickHeader(ui::ProcessListView& view, int column, Qt::MouseButton button = Qt::LeftButton) {
  QHeaderView* header = view.header();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), button, {}, QPoint(x, header->height() / 2));
}

}  // namespace

// Qt Test runs the private slots one after another, and a slot whose name ends in _data fills the
// table for the slot of the same name without that ending. Each test builds its own list and
// model; what the tests share is the installed environment and the fake backends in the fields at
// the end of the class.
class ProcessListModelTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests. The fake file system is filled first because the environment is
  // built over it. The default locale is fixed to US English so that the expected texts do not
  // depend on the machine.
  void initTestCase() {
    testsupport::addShippedFiles(folders_, fileSystem_);
    base::installEnvironment(base::buildEnvironment(folders_, fileSystem_, registry_));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // The environment was built over the fakes in the fields, so it is released here, while they
  // still exist.
  void cleanupTestCase() { base::releaseEnvironment(); }

  // Follows one list through a first fill, a sort, a pass with a change, an exit and a new
  // process, and last the exit of the selected process. The selection is compared by the address
  // of the record, so it must stay with the process and not with the row number.
  void followsTheListThroughRefreshPasses() {
    Harness h;
    h.f.add(10, "sshd");
    h.f.add(11, "bash");
    h.f.add(12, "cron");
    h.pass();
    QCOMPARE(h.names(), QStringList({"sshd", "bash", "cron"}));

    ui::ProcessListView view;
    view.setModel(&h.model);
    view.selectionModel()->setCurrentIndex(
        h.model.index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The pointer is kept over the sort below and compared again after it, so the test also relies
    // on a record keeping its address while its row moves.
    const sampling::ProcessRecord* cron = h.f.row(12);
    QCOMPARE(view.selectedRecord(), cron);

    // A sort moves the selection with its record.
    h.model.sort(sampling::kColumnName, Qt::AscendingOrder);
    QCOMPARE(h.names(), QStringList({"bash", "cron", "sshd"}));
    QCOMPARE(view.selectedRecord(), cron);

    // A changed value moves nothing; the pass tells the views of the changed row only (the new
    // row is told as inserted).
    h.f.processes.setWorkingSet(11, 12345678);
    // Three things happen before one pass: bash changes its memory, sshd ends and atd starts. Only
    // the first is a changed value; the other two must show as a removal and an insertion.
    h.f.processes.exit(10);
    h.f.add(13, "atd");
    QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
    // The two halves of Harness::pass are written out here so that the spy can be read between
    // them: nothing is announced until passEnded.
    std::atomic<bool> stop{false};
    sampling::RefreshPass(h.f.services).run(stop);
    QVERIFY(changed.isEmpty());
    h.model.passEnded();
    QCOMPARE(changed.size(), 1);
    // With sshd gone, bash has moved up from row 1 to row 0, and the announcement must name the
    // row where it stands now.
    QCOMPARE(changed[0][0].toModelIndex(), h.model.index(0, 0));
    // The range spans the row from its first to its last column although only the memory cell
    // changed.
    QCOMPARE(changed[0][1].toModelIndex(), h.model.index(0, sampling::kColumnCount - 1));
    // The new process stays at the end until the next sort.
    QCOMPARE(h.names(), QStringList({"bash", "cron", "atd"}));
    // 12345678 bytes are 12056.3 times 1024, which shows as 12,056 KB.
    QCOMPARE(h.text(0, sampling::kColumnMemUsage), QString("12,056 KB"));

    QSignalSpy selection(&view, &ui::ProcessListView::selectedRecordChanged);
    h.f.processes.exit(12);
    h.pass();
    QCOMPARE(h.names(), QStringList({"bash", "atd"}));
    // The selected process is gone, so no record is selected; the selection must not slip to the
    // row that took its place. The view tells of the loss through selectedRecordChanged.
    QCOMPARE(view.selectedRecord(), nullptr);
    QVERIFY(!selection.isEmpty());
  }

  // The processes have the ids 1 to 24 and are added in that order, so process n stands in row n -
  // 1. The ids name processes and the runs name rows: a change of process 3 is expected as the run
  // 2, 2.
  void passesAnnounceOnlyTheRowsWhoseShownCellsChanged_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("hidden");       // a column not shown, -1 for none
    QTest::addColumn<QList<int>>("runs");  // the first and last row of every announced run
    QTest::newRow("nothing") << int(kNoChange) << QList<int>{} << -1 << QList<int>{};
    QTest::newRow("memory of one row") << int(kMemory) << QList<int>{3} << -1 << QList<int>{2, 2};
    QTest::newRow("memory below a kilobyte shows no change")
        << int(kMemoryByAFewBytes) << QList<int>{3} << -1 << QList<int>{};
    // Two changed rows next to each other, 1 and 2, are told in a single signal.
    QTest::newRow("neighbours in one run")
        << int(kMemory) << QList<int>{2, 3} << -1 << QList<int>{1, 2};
    QTest::newRow("rows close by in one run")
        << int(kMemory) << QList<int>{1, 4} << -1 << QList<int>{0, 3};
    QTest::newRow("rows far apart in runs of their own")
        << int(kMemory) << QList<int>{1, 20} << -1 << QList<int>{0, 0, 19, 19};
    // The same change of priority is tried twice: with its column shown it announces row 4, with
    // the column hidden it announces nothing, because no visible cell differs.
    QTest::newRow("priority") << int(kPriority) << QList<int>{5} << -1 << QList<int>{4, 4};
    QTest::newRow("priority while its column is hidden")
        << int(kPriority) << QList<int>{5} << int(sampling::kColumnPriority) << QList<int>{};
    QTest::newRow("state greys the row whatever shows")
        << int(kState) << QList<int>{2} << int(sampling::kColumnState) << QList<int>{1, 1};
    QTest::newRow("processor use") << int(kProcessorUse) << QList<int>{4} << -1 << QList<int>{3, 3};
  }

  // Two passes settle the list, one change is made, and the third pass is the one measured. The
  // spies are created only after the first two, so neither the insertion of the rows nor the
  // hiding of a column is counted.
  void passesAnnounceOnlyTheRowsWhoseShownCellsChanged() {
    QFETCH(int, change);
    QFETCH(QList<int>, ids);
    QFETCH(int, hidden);
    QFETCH(QList<int>, runs);
    Harness h;
    for (std::uint32_t id = 1; id <= 24; ++id) h.f.add(id, "p" + std::to_string(id));
    std::uint64_t machine = 0;
    const auto pass = [&] {
      // Both figures grow by the same step on each pass, 2 and 4 seconds, so the load of the
      // machine stays even and a row can differ only through what the test does to its process.
      machine += 4 * kSecond;
      h.f.load.setMachine(machine / 2, machine);
      h.pass();
    };
    if (hidden >= 0) h.model.setColumnShown(hidden, false);
    pass();
    pass();  // the hidden column's pass announces every row; this one nothing
    for (int id : ids) {
      const auto pid = static_cast<std::uint32_t>(id);
      switch (change) {
        case kMemory:
          h.f.processes.setWorkingSet(pid, 40 * 1024 * 1024);
          break;
        case kMemoryByAFewBytes:
          // For process 3 this is 12388 bytes, or 12.1 KB, which shows as 12 KB just as 12288
          // bytes do. The value in the record is new but the drawn text is not, and it is the text
          // that decides.
          h.f.processes.setWorkingSet(pid, 4096ull * pid + 100);  // the same whole kilobytes
          break;
        case kPriority:
          h.f.processes.setPriorityBase(pid, 13);
          break;
        case kState:
          h.f.processes.setState(pid, platform::ProcessState::Stopped);
          break;
        case kProcessorUse:
          // One second of use between two passes changes the CPU cells of this process alone.
          h.f.processes.addCpuTime(pid, 0, kSecond);
          break;
        default:
          break;
      }
    }
    QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
    QSignalSpy passes(&h.model, &ui::ProcessListModel::valuesChanged);
    pass();
    // Flattens the signals to pairs of first and last row, in the order they came. Two signals for
    // rows 0 and 19 give 0, 0, 19, 19.
    QList<int> told;
    for (const QList<QVariant>& signal : changed) {
      const auto first = signal[0].toModelIndex();
      const auto last = signal[1].toModelIndex();
      QCOMPARE(first.column(), 0);
      QCOMPARE(last.column(), sampling::kColumnCount - 1);
      told << first.row() << last.row();
    }
    QCOMPARE(told, runs);
    // valuesChanged comes once for each pass, also for one that changed nothing; its argument says
    // whether any row was announced.
    QCOMPARE(passes.size(), 1);
    QCOMPARE(passes[0][0].toBool(), !runs.isEmpty());
  }

  // What the model last showed of each row follows the row when rows before it go, rows come
  // after it and a sort moves it: only the rows whose cells changed are announced, where they
  // stand now.
  void theShownDigestsFollowTheRowsThroughRemovalsAndSorts() {
    Harness h;
    for (std::uint32_t id = 1; id <= 24; ++id) h.f.add(id, "p" + std::to_string(id));
    std::uint64_t machine = 0;
    // Unlike in the test above, the spy lives through the whole test, so the helper below clears
    // it before each pass and returns only what that pass told.
    QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
    const auto pass = [&] {
      machine += 4 * kSecond;
      h.f.load.setMachine(machine / 2, machine);
      changed.clear();
      h.pass();
      QList<int> told;
      for (const QList<QVariant>& signal : changed) {
        told << signal[0].toModelIndex().row() << signal[1].toModelIndex().row();
      }
      return told;
    };
    // The first pass only brings the rows in. The second must be silent, which shows that the
    // model has remembered what it showed.
    pass();
    QCOMPARE(pass(), QList<int>{});

    for (std::uint32_t id : {3u, 10u, 11u, 20u}) h.f.processes.exit(id);
    h.f.add(30, "p30");
    h.f.add(31, "p31");
    // Process 12 stood in row 11 and loses three rows before it (3, 10 and 11), so it is found at
    // 8. Process 24 stood in row 23 and loses four, so it is found at 19.
    h.f.processes.setWorkingSet(12, 40 * 1024 * 1024);
    h.f.processes.setWorkingSet(24, 40 * 1024 * 1024);
    // 1 2 4 5 6 7 8 9 12 ... 19 21 22 23 24 30 31: the changed rows stand at 8 and 19.
    QCOMPARE(pass(), (QList<int>{8, 8, 19, 19}));
    // 24 rows less the 4 that ended and plus the 2 that started.
    QCOMPARE(h.model.rowCount(), 22);
    // Nothing changed since the last pass. A remembered state that had stayed at an old row number
    // would now be compared with another process and would announce rows here.
    QCOMPARE(pass(), QList<int>{});

    // The sort moves the rows but changes no cell, so the pass after it announces nothing.
    h.model.sort(sampling::kColumnPid, Qt::DescendingOrder);
    QCOMPARE(pass(), QList<int>{});
    h.f.processes.setWorkingSet(5, 50 * 1024 * 1024);
    // 31 30 24 23 22 21 19 18 17 16 15 14 13 12 9 8 7 6 5 4 2 1
    QCOMPARE(pass(), (QList<int>{18, 18}));
    QCOMPARE(h.text(18, sampling::kColumnPid), QStringLiteral("5"));

    // Rows removed out of order (not from the last to the first) are followed as well.
    h.f.rows.beginBatch();
    // Each index counts in the list as it is at that moment: once 23 is gone, 14 is at 10 and no
    // longer at 11. The rows are taken from the list directly, not by a pass.
    h.f.rows.removeAt(3);   // 23
    h.f.rows.removeAt(10);  // 14
    h.f.rows.removeAt(0);   // 31
    h.f.rows.endBatch();
    h.f.processes.setWorkingSet(9, 50 * 1024 * 1024);
    // The processes end as well, so the pass finds the same set of processes as the list already
    // has and does not bring the three back.
    for (std::uint32_t id : {23u, 14u, 31u}) h.f.processes.exit(id);
    // 30 24 22 21 19 18 17 16 15 13 12 9: the changed row stands at 11.
    QCOMPARE(pass(), (QList<int>{11, 11}));
  }

  // A row is announced not only when its number changes but also when its graph would be drawn
  // differently. The busy process works during one pass only; after that its graph shifts by one
  // value with every pass, until that value is gone.
  void aRowWhoseGraphShiftsStaysAnnouncedUntilItsUseLeavesTheGraph() {
    Harness h;
    h.f.add(1, "busy");
    h.f.add(2, "idle");
    std::uint64_t machine = 0;
    const auto pass = [&] {
      machine += 4 * kSecond;
      h.f.load.setMachine(machine / 2, machine);
      h.pass();
    };
    pass();
    h.f.processes.addCpuTime(1, 0, kSecond);
    // This pass puts the use into the history. It comes before the spy, so the counts below cover
    // only the shifts.
    pass();
    QSignalSpy changed(&h.model, &QAbstractItemModel::dataChanged);
    // The one value other than 0 moves left each pass while it is in the history.
    for (std::size_t i = 1; i < sampling::kHistoryLength; ++i) pass();
    // One announcement for each pass in which the value moved but was still in the history.
    QCOMPARE(changed.size(), static_cast<qsizetype>(sampling::kHistoryLength - 1));
    pass();  // it leaves the graph
    QCOMPARE(changed.size(), static_cast<qsizetype>(sampling::kHistoryLength));
    // The idle process was never announced; all of the signals are for row 0.
    for (const QList<QVariant>& signal : changed) QCOMPARE(signal[0].toModelIndex().row(), 0);
    pass();  // a graph of zeros draws nothing, however it shifts
    QCOMPARE(changed.size(), static_cast<qsizetype>(sampling::kHistoryLength));

    // Hidden, the graph shifts unseen.
    h.f.processes.addCpuTime(1, 0, kSecond);
    // The use is recorded while the column is still shown. The pass after the hiding announces the
    // rows because the set of shown cells changed, so the signals are cleared once more before the
    // pass that counts.
    pass();
    h.model.setColumnShown(sampling::kColumnCpu, false);
    pass();
    changed.clear();
    pass();
    QVERIFY(changed.isEmpty());
  }

  // The values are kept in steps of a hundredth: 12.344 is stored as 1234 steps and read as 12.34,
  // while 12.346 becomes 1235 and reads as 12.35.
  void historyRoleGivesTheKeptValues_data() {
    QTest::addColumn<QList<double>>("pushed");
    QTest::addColumn<QList<double>>("kept");
    QTest::newRow("oldest first") << QList<double>{1, 2, 3} << QList<double>{1, 2, 3};
    QTest::newRow("hundredths of a percent")
        << QList<double>{12.344, 12.346, 99.995} << QList<double>{12.34, 12.35, 100.0};
    QTest::newRow("below 0 and not a number as 0")
        << QList<double>{-5, std::nan("")} << QList<double>{0, 0};
    // 655.35 is 65535 hundredths, the largest number that fits in 16 unsigned bits. A larger value
    // stops there and does not wrap around to a small one.
    QTest::newRow("past the top as the top") << QList<double>{1e9} << QList<double>{655.35};
    QList<double> many;
    // Three values more than the history can hold are pushed, so the first three, 0, 1 and 2, must
    // be gone from what is kept.
    for (int i = 0; i < static_cast<int>(sampling::kHistoryLength) + 3; ++i) many << i;
    QTest::newRow("the last ones when full") << many << many.mid(3);
  }

  void historyRoleGivesTheKeptValues() {
    QFETCH(QList<double>, pushed);
    QFETCH(QList<double>, kept);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    // Outside a batch an appended row is announced at once, so the model has a row 0 without any
    // pass.
    sampling::ProcessRecord& record = rows.append();
    // The history is optional in a record and has to be created before values can be pushed.
    record.history.emplace();
    for (double value : pushed) {
      // At full length the oldest value is dropped before the new one is added, so the history
      // does not grow past kHistoryLength.
      if (record.history->size() >= sampling::kHistoryLength) record.history->pop_front();
      record.history->push_back(value);
    }
    const auto shown = model.index(0, sampling::kColumnCpu)
                           .data(ui::ProcessListModel::HistoryRole)
                           .value<QList<double>>();
    QCOMPARE(shown.size(), kept.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
      // The values are hundredths turned back into double, which are rarely exact, so they are
      // compared with a small tolerance.
      QVERIFY2(std::abs(shown[i] - kept[i]) < 1e-9, qPrintable(QString::number(shown[i])));
    }
    qsizetype nonZero = 0;
    for (double value : kept) nonZero += value != 0 ? 1 : 0;
    // The count is of the values as kept: -5 and not-a-number are stored as 0 and do not count.
    // Values popped from the front have to leave the count too, which the case with the full
    // history tries.
    QCOMPARE(static_cast<qsizetype>(record.history->nonZeroCount()), nonZero);
    // The model was declared after the list and is destroyed before it, so the list is told to
    // forget its observer first. The other tests with a local list and model end in the same way.
    rows.setObserver(nullptr);
  }

  // While a batch is open the model keeps its old row count, although the list has already grown.
  // Views may ask for rows only after they were told of them, so the count and the signal change
  // together in endBatch.
  void rowsAppendedInAPassReachTheViewsTogether() {
    Harness h;
    QSignalSpy inserted(&h.model, &QAbstractItemModel::rowsInserted);
    h.f.rows.beginBatch();
    for (int i = 0; i < 3; ++i) h.f.rows.append();
    QCOMPARE(h.model.rowCount(), 0);
    QCOMPARE(inserted.count(), 0);
    h.f.rows.endBatch();
    QCOMPARE(h.model.rowCount(), 3);
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row: the three rows
    // come as one range from 0 to 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    // A row removed in the same batch is announced first, so the removal names a known row.
    h.f.rows.beginBatch();
    h.f.rows.append();
    // Three rows are known and a fourth is waiting. The waiting one is told first, then row 0
    // goes, which leaves three.
    h.f.rows.removeAt(0);
    h.f.rows.endBatch();
    QCOMPARE(h.model.rowCount(), 3);
    // Outside a pass a row is announced at once.
    h.f.rows.append();
    QCOMPARE(h.model.rowCount(), 4);
  }

  void cellTexts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    // The share is rounded to a whole number and filled up to two digits, so 7.3 shows as 07.
    QTest::newRow("cpu 7.3") << int(sampling::kColumnCpu) << QVariant(7.3) << "07";
    // A rounding to the nearest even number would make 0.5 a 0; here the half goes up to 1.
    QTest::newRow("cpu half away from zero") << int(sampling::kColumnCpu) << QVariant(0.5) << "01";
    QTest::newRow("cpu 100") << int(sampling::kColumnCpu) << QVariant(100.0) << "100";
    QTest::newRow("memory 0") << int(sampling::kColumnMemUsage) << QVariant(0ull) << "0 KB";
    // 1023 bytes are just under 1 KB and show as 1, so the size is rounded and not cut off, which
    // would give 0.
    QTest::newRow("memory 1023 bytes")
        << int(sampling::kColumnMemUsage) << QVariant(1023ull) << "1 KB";
    QTest::newRow("memory separators")
        << int(sampling::kColumnMemUsage) << QVariant(12345678ull) << "12,056 KB";
    // The figure is past 32 bits even when counted in kilobytes: 5000000000000 / 1024 is
    // 4882812500, above the limit of 4294967295.
    QTest::newRow("memory past 4 GB")
        << int(sampling::kColumnMemUsage) << QVariant(5000000000000ull) << "4,882,812,500 KB";
    // The number is beyond a signed 32-bit int, and the thread count, unlike the memory, gets no
    // separators.
    QTest::newRow("threads") << int(sampling::kColumnThreads) << QVariant(4000000000u)
                             << "4000000000";
    QTest::newRow("not rated") << int(sampling::kColumnRating) << QVariant(-1) << "";
    // Made from the figures when the cell is drawn.
    const int cpuTime = sampling::kColumnCpuTime;
    QTest::newRow("cpu time unread") << cpuTime << QVariant(-1.0) << "";
    QTest::newRow("cpu time none") << cpuTime << QVariant(0.0) << "00:00:00";
    // 61.5 seconds round to 62, which is one minute and two seconds.
    QTest::newRow("cpu time rounded to seconds") << cpuTime << QVariant(61.5) << "00:01:02";
    // 90061 seconds are 25 hours, 1 minute and 1 second. The hours run on past 24, with no part
    // for days.
    QTest::newRow("cpu time past a day") << cpuTime << QVariant(90061.0) << "25:01:01";
    const int priority = sampling::kColumnPriority;
    QTest::newRow("priority low") << priority << QVariant(4) << "Low";
    QTest::newRow("priority below normal") << priority << QVariant(6) << "BelowNormal";
    QTest::newRow("priority normal") << priority << QVariant(8) << "Normal";
    QTest::newRow("priority above normal") << priority << QVariant(10) << "AboveNormal";
    QTest::newRow("priority high") << priority << QVariant(13) << "High";
    QTest::newRow("priority realtime base shows high") << priority << QVariant(24) << "High";
    QTest::newRow("priority unknown base shows normal") << priority << QVariant(7) << "Normal";
  }

  // Uses the same setter as the sort cases to put the figure into a fresh record. No pass is ended
  // here: the text is made from the record at the moment the cell is asked for.
  void cellTexts() {
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    model.setThousandsSeparator(",");
    setSortValue(rows.append(), column, value);
    QCOMPARE(model.index(0, column).data().toString(), shown);
    rows.setObserver(nullptr);
  }

  void diskIoTexts_data() {
    QTest::addColumn<double>("read");
    QTest::addColumn<double>("written");
    QTest::addColumn<QString>("shown");
    // The cell shows both rates or none: if either is below 0, the known one is left out as well.
    QTest::newRow("unknown read") << -1.0 << 5.0 << "";
    QTest::newRow("unknown written") << 5.0 << -1.0 << "";
    QTest::newRow("nothing") << 0.0 << 0.0 << "0 B/s, 0 B/s";
    // The first rate stays below 1024 and is shown in whole bytes, 1,023. The second reaches 1024
    // exactly and moves to the next unit, with one decimal.
    QTest::newRow("bytes whole, kilobytes from 1024") << 1023.4 << 1024.0 << "1,023 B/s, 1.0 KB/s";
    QTest::newRow("one decimal") << 1.5 * 1024 * 1024 << 0.0 << "1.5 MB/s, 0 B/s";
    QTest::newRow("gigabytes") << 0.0 << 3.21 * 1024 * 1024 * 1024 << "0 B/s, 3.2 GB/s";
    // The rate would be 2 of the next unit up, but the units end at TB, so the number grows
    // instead.
    QTest::newRow("no unit past terabytes")
        << 2048.0 * 1024 * 1024 * 1024 * 1024 << 0.0 << "2,048.0 TB/s, 0 B/s";
  }

  void diskIoTexts() {
    QFETCH(double, read);
    QFETCH(double, written);
    QFETCH(QString, shown);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    sampling::ProcessRecord& record = rows.append();
    record.diskReadRate = read;
    record.diskWriteRate = written;
    // No separator is set on the model in this test, yet the expected texts hold commas: the
    // grouping of the rates does not depend on setThousandsSeparator being called.
    QCOMPARE(model.index(0, sampling::kColumnDiskIo).data().toString(), shown);
    rows.setObserver(nullptr);
  }

  // Every state has its caption from the catalogue's list; a stopped row is suspended and, as a
  // zombie, inactive (greyed).
  void stateCells_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("inactive");
    QTest::addColumn<bool>("suspended");
    using S = platform::ProcessState;
    // An unknown state has an empty caption and leaves the row as it normally looks.
    QTest::newRow("unknown") << int(S::Unknown) << "" << false << false;
    QTest::newRow("running") << int(S::Running) << "Running" << false << false;
    QTest::newRow("sleeping") << int(S::Sleeping) << "Sleeping" << false << false;
    QTest::newRow("disk sleep") << int(S::DiskSleep) << "Disk sleep" << false << false;
    QTest::newRow("stopped") << int(S::Stopped) << "Stopped" << true << true;
    // Being inactive does not mean being suspended: a traced stop, a zombie and a dead process are
    // greyed, but only Stopped sets both flags.
    QTest::newRow("tracing stop") << int(S::TracingStop) << "Tracing stop" << true << false;
    QTest::newRow("zombie") << int(S::Zombie) << "Zombie" << true << false;
    QTest::newRow("dead") << int(S::Dead) << "Dead" << true << false;
    QTest::newRow("idle") << int(S::Idle) << "Idle" << false << false;
  }

  void stateCells() {
    QFETCH(int, state);
    QFETCH(QString, caption);
    QFETCH(bool, inactive);
    QFETCH(bool, suspended);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    rows.append().state = static_cast<platform::ProcessState>(state);
    QCOMPARE(model.index(0, sampling::kColumnState).data().toString(), caption);
    // Both roles describe the row and not one cell, so every column has to give the same answer.
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      QCOMPARE(model.index(0, column).data(ui::ProcessListModel::InactiveRole).toBool(), inactive);
      QCOMPARE(model.index(0, column).data(ui::ProcessListModel::SuspendedRole).toBool(),
               suspended);
    }
    rows.setObserver(nullptr);
  }

  void optionalColumnHeaders() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    QStringList captions;
    // The optional columns are numbered on from kColumnPid, so the captions come in the order of
    // the column numbers. A column put in between would shift all that follow.
    for (int column = sampling::kColumnPid; column < sampling::kColumnCount; ++column) {
      captions << model.headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(captions, QStringList({"PID", "User", "State", "Command Line", "Disk I/O", "Integrity",
                                    "Private Memory"}));
    rows.setObserver(nullptr);
  }

  // The cell painter's marker of a flagged process.
  void integrityRoleCarriesTheFindings() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    // The findings are bits and can be combined; the role must hand on the whole set and not just
    // one of them.
    rows.append().integrity = sampling::kFindingDeleted | sampling::kFindingImpostor;
    // The second row has no finding, and its role gives 0, not the value of the row above.
    rows.append();
    const QModelIndex flagged = model.index(0, sampling::kColumnRating);
    QCOMPARE(flagged.data(ui::ProcessListModel::IntegrityRole).toUInt(),
             std::uint32_t{sampling::kFindingDeleted | sampling::kFindingImpostor});
    QCOMPARE(
        model.index(1, sampling::kColumnRating).data(ui::ProcessListModel::IntegrityRole).toUInt(),
        0u);
    rows.setObserver(nullptr);
  }

  // Names, paths and version texts come from outside: markup stays text, and every direction
  // control is shown as a marker instead of reordering the cell ("zztxt.exe").
  void outsideTextsShowWhatIsThere_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // Builds the expected text: the control is replaced by its code point between two angle
    // quotes, and the characters around it stay in the order they are stored.
    const auto marked = [](const char* code) {
      return QString::fromUtf8("zz\u2039U+") + code + QString::fromUtf8("\u203Aexe.txt");
    };
    for (const int column :
         {sampling::kColumnName, sampling::kColumnExecutable, sampling::kColumnCompany}) {
      // The column number is part of the case's name because the same two texts are tried for each
      // of the three columns.
      QTest::addRow("%d: right-to-left override", column)
          << column << QString::fromUtf8("zz\u202Eexe.txt") << marked("202E");
      QTest::addRow("%d: markup", column) << column << "Notes - Untitled<font color=#efefef>"
                                          << "Notes - Untitled<font color=#efefef>";
    }
    const struct {
      const char* code;
      char16_t character;
    } controls[] = {{"061C", 0x061C}, {"200E", 0x200E}, {"200F", 0x200F}, {"202A", 0x202A},
                    {"202B", 0x202B}, {"202C", 0x202C}, {"202D", 0x202D}, {"2066", 0x2066},
                    {"2067", 0x2067}, {"2068", 0x2068}, {"2069", 0x2069}};
    // The other controls are tried in the name column only.
    for (const auto& control : controls) {
      QTest::addRow("U+%s", control.code)
          << int(sampling::kColumnName)
          << QStringLiteral("zz") + QChar(control.character) + QStringLiteral("exe.txt")
          << marked(control.code);
    }
    // Right-to-left letters are text, not controls.
    QTest::newRow("Hebrew letters")
        << int(sampling::kColumnName) << QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD")
        << QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD");
  }

  void outsideTextsShowWhatIsThere() {
    QFETCH(int, column);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    sampling::ProcessRecord& record = rows.append();
    // The records hold UTF-8, so the text goes through a std::string before it is put into the
    // field for its column.
    const std::string text = stored.toStdString();
    if (column == sampling::kColumnName) record.name = text;
    if (column == sampling::kColumnExecutable) record.exePath = text;
    if (column == sampling::kColumnCompany) record.company = text;
    QCOMPARE(model.index(0, column).data().toString(), shown);
    // The accessible text must be the same marked text, so that a screen reader is told what the
    // eye sees.
    QCOMPARE(model.index(0, column).data(Qt::AccessibleTextRole).toString(), shown);
    rows.setObserver(nullptr);
  }

  void headerAndAlignment() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    rows.append();
    QCOMPARE(model.headerData(sampling::kColumnMemUsage, Qt::Horizontal).toString(),
             QString("Mem Usage"));
    QCOMPARE(model.headerData(sampling::kColumnStarted, Qt::Horizontal).toString(),
             QString("Started"));
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      const auto alignment =
          model.index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
      // Threads, CPU, CPU Time, Mem Usage, PID, Disk I/O and Private Memory.
      const bool right = column == 4 || column == 5 || column == 6 || column == 7 || column == 10 ||
                         column == 14 || column == 16;
      // Only the bit for the right side is compared, so the vertical part of the alignment may be
      // anything.
      QCOMPARE(bool(alignment & Qt::AlignRight), right);
    }
    rows.setObserver(nullptr);
  }

  // Each case starts from rows 0, 1, 2, ... in that order and lists the order after one sort.
  void sortOrders_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QList<int>>("expected");
    const int name = sampling::kColumnName;
    const int cpu = sampling::kColumnCpu;
    // The last share differs from the first by 1e-12 and counts as equal to it. Descending order
    // shows this: row 0 stays before row 3 although row 3 is larger by that trifle.
    const QVariantList shares = {5.0, 1.0, 50.0, 5.0 + 1e-12};
    QTest::newRow("cpu ascending") << cpu << true << shares << QList<int>{1, 0, 3, 2};
    QTest::newRow("cpu descending") << cpu << false << shares << QList<int>{2, 0, 3, 1};
    const QVariantList threads = {4u, 2u, 4u, 2u};
    QTest::newRow("equal threads ascending")
        << int(sampling::kColumnThreads) << true << threads << QList<int>{1, 3, 0, 2};
    // Equal values keep their earlier order in both directions: descending gives 0, 2 and then 1,
    // 3. Simply reversing the ascending result would give 2, 0, 3, 1.
    QTest::newRow("equal threads descending")
        << int(sampling::kColumnThreads) << false << threads << QList<int>{0, 2, 1, 3};
    // The underscore lies between the capital and the small letters in ASCII. That it comes after
    // "Zed" and "beta" alike shows that letters are folded to capitals for the comparison.
    QTest::newRow("a-z folded, underscore after letters")
        << name << true << QVariantList{"_init", "beta", "ALPHA", "alpha", "Zed"}
        << QList<int>{2, 3, 1, 4, 0};
    // The accented names start with the byte C3, which is above every ASCII letter only if bytes
    // are unsigned. Their second bytes, A9 and 89, are not folded together, so the capital form
    // comes first.
    QTest::newRow("bytes unsigned, only a-z folded, prefix first")
        << name << true
        << QVariantList{"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "zeta", "ab", "abc"}
        << QList<int>{3, 4, 2, 1, 0};
    // The -1 of a process without a rating takes part as a plain number and comes before 0.
    QTest::newRow("not rated first") << int(sampling::kColumnRating) << true
                                     << QVariantList{50, -1, 0, 100} << QList<int>{1, 2, 0, 3};
    // Cut to 32 bits, 5000000000 would be 705032704 and would come before 4294967295.
    QTest::newRow("memory past 32 bits")
        << int(sampling::kColumnMemUsage) << true
        << QVariantList{5000000000ull, 4294967295ull, 1ull} << QList<int>{2, 1, 0};
    QTest::newRow("cpu time by duration, not text")
        << int(sampling::kColumnCpuTime) << true << QVariantList{100, 99, 9} << QList<int>{2, 1, 0};
    const int priority = sampling::kColumnPriority;
    // The captions are Normal, Low, High and BelowNormal, and in the alphabet they run
    // BelowNormal, High, Low, Normal.
    QTest::newRow("priority by caption ascending")
        << priority << true << QVariantList{8, 4, 13, 6} << QList<int>{3, 2, 1, 0};
    QTest::newRow("priority by caption descending")
        << priority << false << QVariantList{8, 4, 13, 6} << QList<int>{0, 1, 2, 3};
    // The bases 13 and 24 both show as High and so count as equal, which keeps row 0 before row 1;
    // Low comes first in descending order.
    QTest::newRow("priorities of one caption keep their order")
        << priority << false << QVariantList{13, 24, 4} << QList<int>{2, 0, 1};
    QTest::newRow("started by start time, not text")
        << int(sampling::kColumnStarted) << false << QVariantList{9ull, 10ull, 100ull}
        << QList<int>{2, 1, 0};
    QTest::newRow("disk i/o by bytes per second, unknown first")
        << int(sampling::kColumnDiskIo) << true << QVariantList{2000.0, -1.0, 100.0, 1e6}
        << QList<int>{1, 2, 0, 3};
    // By caption, not by the order of the states: Dead, Disk sleep, Idle.
    QTest::newRow("state by its caption")
        << int(sampling::kColumnState) << true
        << QVariantList{int(platform::ProcessState::Idle), int(platform::ProcessState::DiskSleep),
                        int(platform::ProcessState::Dead)}
        << QList<int>{2, 1, 0};
    // The case of the letters is folded here too: by plain bytes "Bob" would come before "alice".
    QTest::newRow("user by name") << int(sampling::kColumnUser) << true
                                  << QVariantList{"root", "alice", "Bob"} << QList<int>{1, 2, 0};
    // The values are stored as names, so a fallback to sorting by name would show as 1, 0, 2.
    QTest::newRow("unknown column keeps the order")
        << sampling::kColumnCount << true << QVariantList{"b", "a", "c"} << QList<int>{0, 1, 2};
  }

  void sortOrders() {
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(QVariantList, values);
    QFETCH(QList<int>, expected);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < values.size(); ++i) {
      sampling::ProcessRecord& record = rows.append();
      // The id is the row's place before the sort, so reading the ids afterwards gives the new
      // order in terms of the old rows.
      record.processId = static_cast<std::uint32_t>(i);
      setSortValue(record, column, values[i]);
    }
    // Sorts the list itself and not through the model, which hears of it as the list's observer;
    // the tester checks what the model then tells.
    sampling::sortRows(rows, column, ascending);
    QList<int> order;
    for (std::size_t i = 0; i < rows.size(); ++i) order << static_cast<int>(rows.at(i).processId);
    QCOMPARE(order, expected);
    rows.setObserver(nullptr);
  }

  void headerClicksSortAndShowTheIndicator() {
    Harness h;
    // Starts the machine's figures at 0, so the 10 seconds set before the second pass are the
    // whole step that the processes' times are measured against.
    h.f.load.setMachine(0, 0);
    h.f.add(1, "cc");
    h.f.add(2, "aa");
    h.f.add(3, "bb");
    h.pass();
    // The times give cc the smallest share, bb the middle one and aa the largest, an order that
    // differs both from the names and from the rows.
    h.f.processes.addCpuTime(1, 0, 1 * kSecond);
    h.f.processes.addCpuTime(2, 0, 3 * kSecond);
    h.f.processes.addCpuTime(3, 0, 2 * kSecond);
    h.f.load.setMachine(0, 10 * kSecond);
    h.pass();
    ui::ProcessListView view;
    view.setModel(&h.model);
    view.resize(566, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Only the left button sorts. After the right one there is still no sort column, which reads
    // as -1, and the rows have not moved.
    clickHeader(view, sampling::kColumnCpu, Qt::RightButton);
    QCOMPARE(view.sortColumn(), -1);
    QCOMPARE(h.names(), QStringList({"cc", "aa", "bb"}));

    struct Step {
      int column;
      bool ascending;
      QStringList names;
    };
    // The first click on a column sorts it ascending and a second one turns it round. A column
    // that is clicked again after another starts ascending once more, even if it was descending
    // when it was left.
    const Step steps[] = {{sampling::kColumnCpu, true, {"cc", "bb", "aa"}},
                          {sampling::kColumnCpu, false, {"aa", "bb", "cc"}},
                          {sampling::kColumnName, true, {"aa", "bb", "cc"}},
                          {sampling::kColumnName, false, {"cc", "bb", "aa"}},
                          {sampling::kColumnCpu, true, {"cc", "bb", "aa"}}};
    for (const Step& step : steps) {
      clickHeader(view, step.column);
      QCOMPARE(view.sortColumn(), step.column);
      QCOMPARE(view.mainColumn(), step.column);
      QCOMPARE(view.sortAscending(), step.ascending);
      // The arrow in the header has to agree with the view's own record of the sort on every step.
      QCOMPARE(view.header()->sortIndicatorSection(), step.column);
      QCOMPARE(view.header()->sortIndicatorOrder(),
               step.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
      QCOMPARE(h.names(), step.names);
    }
  }

  // A null "stored" or "extra" text means no value at all. "visible" lists the visible columns
  // as digits for 0 to 9 and letters from "a" on for 10 on (a PID, b User, c State, d Command
  // Line, e Disk I/O, f Integrity).
  void layoutValue_data() {
    // Each row gives the two stored values, the columns they should show, and the two values as
    // they should be written back. The last two are in the one form the saving uses, whatever the
    // stored text looked like.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QString>("savedBack");
    QTest::addColumn<QString>("extraBack");
    // Values as earlier versions stored them, without a second value: each means what it meant.
    QTest::newRow("no value") << QString() << QString() << "01567"
                              << "0,1,5,6,7,"
                              << "";
    QTest::newRow("empty value") << "" << QString() << "01567"
                                 << "0,1,5,6,7,"
                                 << "";
    // In the default value the digits from 0 to 7 are followed by a comma, while 8 and 9 are not,
    // which is why the end reads "7,89".
    QTest::newRow("all ten") << "0,1,2,3,4,5,6,7,89" << QString() << "0123456789"
                             << "0,1,2,3,4,5,6,7,89"
                             << "";
    QTest::newRow("commas left out") << "01567" << QString() << "01567"
                                     << "0,1,5,6,7,"
                                     << "";
    // Only digits count in the default value, and their order does not matter: 9 and 3 are found
    // here and written back as "3,9".
    QTest::newRow("other characters ignored") << "x9;3 ," << QString() << "39"
                                              << "3,9"
                                              << "";
    // An earlier reader's digits stay digits: "10" in the default value is columns 1 and 0.
    QTest::newRow("ten in the old value is one and zero") << "10," << QString() << "01"
                                                          << "0,1,"
                                                          << "";
    // Values of this version: the optional columns in the second value.
    QTest::newRow("pid and state") << "0,1,5,6,7,"
                                   << "10,12,"
                                   << "01567ac"
                                   << "0,1,5,6,7,"
                                   << "10,12,";
    QTest::newRow("every column") << "0,1,2,3,4,5,6,7,89"
                                  << "10,11,12,13,14,15,"
                                  << "0123456789abcdef"
                                  << "0,1,2,3,4,5,6,7,89"
                                  << "10,11,12,13,14,15,";
    QTest::newRow("no optional column") << "3,9"
                                        << ""
                                        << "39"
                                        << "3,9"
                                        << "";
    QTest::newRow("blanks, any order, no last comma") << "0,"
                                                      << " 14 ,11"
                                                      << "0be"
                                                      << "0,"
                                                      << "11,14,";
    // What the second value cannot mean is left out: old columns, columns beyond the last,
    // figures with signs or letters, empty entries.
    QTest::newRow("nonsense in the second value") << "0,"
                                                  << "1,9,17,99,-12,+13,1x,x10,,  ,4294967306,"
                                                  << "0"
                                                  << "0,"
                                                  << "";
    // An empty default value is the default layout, whatever the second value shows.
    QTest::newRow("only optional columns") << ""
                                           << "13,"
                                           << "01567d"
                                           << "0,1,5,6,7,"
                                           << "13,";
  }

  void layoutValue() {
    QFETCH(QString, stored);
    QFETCH(QString, extra);
    QFETCH(QString, visible);
    QFETCH(QString, savedBack);
    QFETCH(QString, extraBack);
    platform::fake::FakeRegistry registry;
    // The test is for null and not for empty: an empty text is a value that exists and has to be
    // written, while a null one leaves the value out of the registry.
    if (!stored.isNull()) {
      registry.openKey(platform::Hive::CurrentUser, kColumnKey, true)
          ->writeString("", stored.toStdString());
    }
    if (!extra.isNull()) {
      registry.openKey(platform::Hive::CurrentUser, kColumnKey, true)
          ->writeString(ui::kColumnExtraValue, extra.toStdString());
    }
    // The second value is read by whole entries that must be valid column numbers from 10 on. The
    // entry 4294967306 is 2 to the power of 32 plus 10, so it would pass for column 10 if the
    // number were allowed to overflow.
    const ui::ColumnVisibility layout = ui::loadColumnLayout(registry);
    QString shown;
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      // Column 3 becomes the mark "3" and column 13 the mark "d", so each column takes exactly one
      // character.
      if (layout[column]) shown += column < 10 ? QChar('0' + column) : QChar('a' + column - 10);
    }
    QCOMPARE(shown, visible);
    // Reading creates the key.
    QVERIFY(registry.openKey(platform::Hive::CurrentUser, kColumnKey, false) != nullptr);
    ui::saveColumnLayout(registry, layout);
    const auto key = registry.openKey(platform::Hive::CurrentUser, kColumnKey, false);
    // The optional tells a missing value from an empty one. Saving must write both values even
    // when there is nothing to list, so an empty text is expected and not nullopt.
    QCOMPARE(key->readString(""), std::optional<std::string>(savedBack.toStdString()));
    QCOMPARE(key->readString(ui::kColumnExtraValue),
             std::optional<std::string>(extraBack.toStdString()));
    // What was saved loads as the same layout.
    QCOMPARE(ui::loadColumnLayout(registry), layout);
  }

  // Covers the two ways to the default layout that do not come from a stored text: a layout saved
  // with no column visible, and a hive that cannot be opened.
  void layoutWithNothingVisibleOrNoStore() {
    platform::fake::FakeRegistry registry;
    // A layout with nothing visible is stored as an empty text, and an empty text loads as the
    // default. So hiding everything does not survive a save and a load.
    ui::saveColumnLayout(registry, ui::ColumnVisibility{});
    QCOMPARE(registry.openKey(platform::Hive::CurrentUser, kColumnKey, false)->readString(""),
             std::optional<std::string>(""));
    QCOMPARE(ui::loadColumnLayout(registry), ui::defaultColumnLayout());

    // While the hive cannot be opened, loading gives the default layout and saving has no effect,
    // and neither reports an error.
    registry.setHiveOpenable(platform::Hive::CurrentUser, false);
    QCOMPARE(ui::loadColumnLayout(registry), ui::defaultColumnLayout());
    ui::saveColumnLayout(registry, ui::ColumnVisibility{true, true});  // writes nothing
    registry.setHiveOpenable(platform::Hive::CurrentUser, true);
    // Had the save gone through, the value would now be "0,1,"; it is still the empty text from
    // before.
    QCOMPARE(registry.openKey(platform::Hive::CurrentUser, kColumnKey, false)->readString(""),
             std::optional<std::string>(""));
  }

  void nameColumnTakesTheRest_data() {
    QTest::addColumn<QString>("visible");
    QTest::addColumn<int>("listWidth");
    QTest::newRow("design size, default layout") << "01567" << 566;
    QTest::newRow("all visible") << "0123456789" << 566;
    QTest::newRow("rating hidden gives its width to name") << "0567" << 566;
    QTest::newRow("wider list") << "01567" << 800;
    // Letters from "a" on stand for the optional columns from 10 on (a PID, d Command Line).
    QTest::newRow("an optional column takes its width") << "01567a" << 566;
    QTest::newRow("optional columns down to the minimum") << "01567ad" << 566;
  }

  void nameColumnTakesTheRest() {
    QFETCH(QString, visible);
    QFETCH(int, listWidth);
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    ui::ProcessListView view;
    view.setModel(&model);
    // The view begins at another width than any of the cases use, so the later resize is a real
    // change that makes the columns lay out again.
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      const QChar mark = column < 10 ? QChar('0' + column) : QChar('a' + (column - 10));
      view.setColumnShown(column, visible.contains(mark));
    }
    view.resize(listWidth, 300);
    // The other columns are as wide as their captions need in the desktop's font, at least
    // their design widths; the name gets what is left, at least its minimum.
    int rest = listWidth - 22;
    // Starts at column 1, because column 0 is the name, whose width is the result being checked.
    // The widths are read from the header, so the sum holds in any font.
    for (int column = 1; column < sampling::kColumnCount; ++column) {
      const QChar mark = column < 10 ? QChar('0' + column) : QChar('a' + (column - 10));
      if (!visible.contains(mark)) continue;
      const int width = view.header()->sectionSize(column);
      QVERIFY(width >= ui::ProcessListView::kDesignWidths[static_cast<std::size_t>(column)]);
      QVERIFY(width >= view.header()->sectionSizeHint(column));
      rest -= width;
    }
    // When the other columns need too much, the rest may be small or below 0; the name then keeps
    // its minimum width.
    QCOMPARE(view.columnWidth(0), std::max(rest, ui::ProcessListView::kMinimumNameWidth));
    rows.setObserver(nullptr);
  }

  void hiddenColumnKeepsItsWidth() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    ui::ProcessListView view;
    view.setModel(&model);
    // Qt reports a width of 0 for a hidden column, so the width is read again only after the
    // column is shown.
    view.setColumnWidth(sampling::kColumnMemUsage, 95);
    view.setColumnShown(sampling::kColumnMemUsage, false);
    QVERIFY(view.isColumnHidden(sampling::kColumnMemUsage));
    view.setColumnShown(sampling::kColumnMemUsage, true);
    QCOMPARE(view.columnWidth(sampling::kColumnMemUsage), 95);
    QVERIFY(view.header()->sectionsMovable());  // the user may order the columns
    rows.setObserver(nullptr);
  }

  // The press selects and the release asks for the popup, so by the time a menu opens the
  // selection already names the process it is for. The test sends the two events apart to check
  // the state between them.
  void rightClickSelectsTheRowThenAsksForThePopup() {
    Harness h;
    h.f.add(10, "sshd");
    h.f.add(11, "bash");
    h.f.add(12, "cron");
    h.pass();
    ui::ProcessListView view;
    view.setModel(&h.model);
    view.resize(566, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy popup(&view, &ui::ProcessListView::contextMenuRequestedAt);
    QSignalSpy selection(&view, &ui::ProcessListView::selectedRecordChanged);

    const QPoint point = cellCentre(view, 1);
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, point);
    QCOMPARE(view.selectedRecord(), h.f.row(11));
    QCOMPARE(selection.size(), 1);
    QVERIFY(popup.isEmpty());
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, point);
    QCOMPARE(popup.size(), 1);
    // The signal carries a position on the screen, the form in which a menu is opened, and not one
    // in the viewport.
    QCOMPARE(popup[0][0].toPoint(), view.viewport()->mapToGlobal(point));

    // A left click selects as usual and asks for no popup.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(view, 2));
    QCOMPARE(view.selectedRecord(), h.f.row(12));
    QCOMPARE(popup.size(), 1);

    // From the keyboard: the arrow keys move the selection, the menu key asks for the popup.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Up);
    // The left click had selected row 2, so one step up leads to row 1.
    QCOMPARE(view.selectedRecord(), h.f.row(11));
    QTest::keyClick(&view, Qt::Key_Menu);
    QCOMPARE(popup.size(), 2);
    // Shift+F10 is the other usual key for a context menu and must ask for it just as the menu key
    // does. The count runs on from the earlier requests.
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(popup.size(), 3);
  }

 private:
  // These three fakes back the environment from initTestCase to cleanupTestCase. The layout tests
  // create registries of their own, so what they write does not reach this one.
  platform::fake::FakeFolders folders_;
  platform::fake::FakeFileSystem fileSystem_;
  platform::fake::FakeRegistry registry_;

 private slots:
  // The rows a pass removes reach the views as one removal per run of adjacent rows while the
  // runs are few, as one layout change when they are many (persistent indexes follow their rows,
  // those of rows that went become invalid), as a reset when most rows go; a model over this one
  // hears of one change of its rows however many runs there were.
  void aPassesRemovalsReachTheViewsAsRuns_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("every");  // every n-th row goes (n = 1: all but the kept one)
    QTest::addColumn<int>("removals");
    QTest::addColumn<int>("layouts");
    QTest::addColumn<int>("resets");
    // The rows 0, 10, 20 and 30 go. None of them are neighbours, so they make four runs and four
    // removals.
    QTest::newRow("a few runs") << 40 << 10 << 4 << 0 << 0;
    // Every fourth of 200 rows makes 50 runs of one row, too many to be told one by one.
    QTest::newRow("many runs") << 200 << 4 << 0 << 1 << 0;
    // Only row 1 stays. The 199 others form just two runs, but the share of rows that go decides
    // here, not the number of runs.
    QTest::newRow("most rows") << 200 << 1 << 0 << 0 << 1;
  }
  void aPassesRemovalsReachTheViewsAsRuns() {
    QFETCH(int, rows);
    QFETCH(int, every);
    QFETCH(int, removals);
    QFETCH(int, layouts);
    QFETCH(int, resets);
    Harness h;
    // All processes have the same name, so only the id, which is 100 plus the first row number,
    // tells them apart.
    for (int i = 0; i < rows; ++i) h.f.add(static_cast<std::uint32_t>(100 + i), "p");
    h.pass();
    QCOMPARE(h.model.rowCount(), rows);
    // With n = 1 the remainder would be 0 for every row and none would stay, so that case has its
    // own rule that keeps row 1.
    const auto goes = [every](int i) { return every == 1 ? i != 1 : i % every == 0; };
    // Row 1 stays in every case, row 0 goes in every case.
    const QPersistentModelIndex staying = h.model.index(1, sampling::kColumnPid);
    const QPersistentModelIndex going = h.model.index(0, sampling::kColumnPid);
    for (int i = 0; i < rows; ++i) {
      if (goes(i)) h.f.processes.exit(static_cast<std::uint32_t>(100 + i));
    }
    QSignalSpy removed(&h.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy laidOut(&h.model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&h.model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&h.model, &ui::ProcessListModel::structureChanged);
    h.pass();
    QCOMPARE(removed.count(), removals);
    QCOMPARE(laidOut.count(), layouts);
    QCOMPARE(reset.count(), resets);
    // However the removal was told, a listener of structureChanged hears of it exactly once.
    QCOMPARE(changes.count(), 1);
    int left = 0;
    for (int i = 0; i < rows; ++i) left += goes(i) ? 0 : 1;
    QCOMPARE(h.model.rowCount(), left);
    QVERIFY(!going.isValid());
    // A model reset makes every persistent index invalid, also those of rows that are still there,
    // so the index that stays can be checked only in the other two cases.
    if (resets == 0) {
      QVERIFY(staying.isValid());
      // Process 101 was in row 1 at the start. The index must still lead to it although row 0
      // before it has gone.
      QCOMPARE(staying.data().toString(), QStringLiteral("101"));
    }
    // Taking 100 from an id gives the row where the process began, so each row that is left can be
    // checked against the rule for those that go.
    for (int row = 0; row < h.model.rowCount(); ++row) {
      QVERIFY(!goes(h.text(row, sampling::kColumnPid).toInt() - 100));
    }
  }
};

QTEST_MAIN(ProcessListModelTest)
#include "process_list_model_test.moc"
