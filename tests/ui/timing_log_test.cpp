// SPDX-License-Identifier: MIT
#include <QAbstractListModel>
#include <QFile>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTest>

#include <chrono>

#include "support/test_support.h"
#include "ui/timing_log.h"

namespace {

using std::chrono::milliseconds;

QStringList lines(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The event and its fields, without the time stamp; empty when the stamp is malformed.
QString withoutStamp(const QString& line) {
  static const QRegularExpression stamp("^[0-9]+\\.[0-9]{9} ");
  const QRegularExpressionMatch match = stamp.match(line);
  return match.hasMatch() ? line.mid(match.capturedLength()) : QString();
}

// A model that hands all its rows over in one reset.
class CountModel final : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : rows_;
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  void resetTo(int rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

 private:
  int rows_ = 0;
};

}  // namespace

// The lines the whole-tool benchmark reads from the file TASKSMANAGER_TIMING_LOG names.
class TimingLogTest : public QObject {
  Q_OBJECT

 private slots:
  void unsetVariableGivesNoLog() {
    QVERIFY(qEnvironmentVariableIsEmpty("TASKSMANAGER_TIMING_LOG"));
    QVERIFY(ui::timingLog() == nullptr);
  }

  void writesTheEventsWithTheHandOverTimeOfEachPass() {
    testsupport::TempDir dir;
    const std::string path = dir.file("timing.log");
    QStandardItemModel model;
    {
      ui::TimingLog log(path);
      log.watchFirstRows(model);
      model.appendRow(new QStandardItem("a"));
      model.appendRow({new QStandardItem("b"), new QStandardItem("c")});
      log.handOversRan(milliseconds(4));
      log.firstPopulationEnded(2);
      QCOMPARE(lines(path).size(), 3);  // written when the run of hand-overs returns
      log.handOversRan(milliseconds(1));
      // Rows announced after the first population are no first rows.
      model.appendRow(new QStandardItem("d"));
      log.handOversRan(milliseconds(2));
      log.passEnded(4);
      log.handOversRan(milliseconds(3));
      log.handOversRan(milliseconds(7));
      log.passEnded(5);
      log.handOversRan(milliseconds(0));
    }
    const QStringList written = lines(path);
    QCOMPARE(written.size(), 6);
    QStringList events;
    for (const QString& line : written) {
      const QString event = withoutStamp(line);
      QVERIFY2(!event.isEmpty(), qPrintable(line));
      events.append(event.section(" thread_cpu_ms=", 0, 0));
    }
    QCOMPARE(events, QStringList({"start", "rows-shown rows=1", "rows-shown rows=2",
                                  "first-population-end rows=2 window_ms=5.000",
                                  "pass rows=4 window_ms=5.000", "pass rows=5 window_ms=7.000"}));
    for (int i = 3; i < written.size(); ++i) {
      QVERIFY2(written[i].contains(QRegularExpression(" thread_cpu_ms=[0-9]+\\.[0-9]{3}$")),
               qPrintable(written[i]));
    }
    // Appends: a second run of the tool adds to the same file.
    { ui::TimingLog again(path); }
    QCOMPARE(lines(path).size(), 7);
  }

  void rowsHandedOverInOneResetAreShownRows() {
    testsupport::TempDir dir;
    const std::string path = dir.file("timing.log");
    CountModel model;
    ui::TimingLog log(path);
    log.watchFirstRows(model);
    model.resetTo(0);  // a reset that leaves no rows shows none
    model.resetTo(3);
    log.firstPopulationEnded(3);
    log.handOversRan(milliseconds(0));
    model.resetTo(4);  // after the first population
    QStringList events;
    for (const QString& line : lines(path)) {
      events.append(withoutStamp(line).section(" thread_cpu_ms=", 0, 0));
    }
    QCOMPARE(events, QStringList({"start", "rows-shown rows=3",
                                  "first-population-end rows=3 window_ms=0.000"}));
  }

  void fileThatCannotBeOpenedWritesNothing() {
    testsupport::TempDir dir;
    ui::TimingLog log(dir.file("no such folder/timing.log"));
    log.passEnded(1);
    log.handOversRan(milliseconds(1));
    QVERIFY(lines(dir.file("no such folder/timing.log")).isEmpty());
  }
};

QTEST_MAIN(TimingLogTest)
#include "timing_log_test.moc"
