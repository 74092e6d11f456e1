// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text_ids.h"
#include "sampling/columns.h"
#include "sampling/process_list.h"

namespace ui {

/// The text identifiers of the columns' captions, in column order: the header's and the View
/// menu's column commands.
inline constexpr std::array<const char*, sampling::kColumnCount> kColumnCaptionIds = {
    base::kTextColumnName,      base::kTextColumnRating,       base::kTextColumnExecutable,
    base::kTextColumnPriority,  base::kTextColumnThreads,      base::kTextColumnCpu,
    base::kTextColumnCpuTime,   base::kTextColumnMemUsage,     base::kTextColumnCompany,
    base::kTextColumnStarted,   base::kTextColumnPid,          base::kTextColumnUser,
    base::kTextColumnState,     base::kTextColumnCommandLine,  base::kTextColumnDiskIo,
    base::kTextColumnIntegrity, base::kTextColumnPrivateMemory};

/// The process list as a flat table of `sampling::kColumnCount` columns: view row i is list row i.
/// The model is the list's observer, so rows that the sampling hand-overs append or remove reach
/// the views as they happen: the rows a pass appended in one insertion, the rows it removes as
/// one removal per run of adjacent rows while the runs are few (at most `kMaxRemovalRuns`), else
/// as one layout change whose persistent indexes follow their rows (those of rows that went
/// become invalid), or as a reset when most rows go. Changed values reach them once per pass
/// through `passEnded`, which
/// announces only the rows whose shown cells changed (against a digest of each row that the model
/// keeps beside the list, in step with the rows it is told of).
/// Sorting reorders the list itself and is reported as a layout change; a pass never sorts.
/// Cell texts are made when they are asked for, so hidden columns cost nothing.
///
/// How the frame uses this: `new ProcessListModel(rows, parent)` (it makes itself the list's
/// observer), `passEnded()` after every refresh pass, and before the list goes away
/// `rows.setObserver(nullptr)`; the model never touches the list in its destructor, because in
/// the frame the list goes first.
///
/// Thread: user-interface thread only. Readers take the list's row lock while they read a
/// record, since the refresh worker writes values under it.
class ProcessListModel final : public QAbstractTableModel, private sampling::ProcessListObserver {
  Q_OBJECT
 public:
  /// Raw values for the cell painter, beside the display texts.
  enum Role {
    RatingRole = Qt::UserRole + 1,  ///< int, -1 when not rated
    CpuRole,                        ///< double, percent
    HistoryRole,                    ///< QList<double>, oldest first; empty when absent
    IconIndexRole,                  ///< int; 0 or -1 means no icon
    InactiveRole,   ///< bool: stopped, a zombie or being removed; the row is drawn greyed
    SuspendedRole,  ///< bool: stopped until it is resumed; the Name cell shows a pause mark
    IntegrityRole,  ///< uint, the integrity findings; 0 for none
  };

  /// The most runs of removed rows told one by one; more go as one change.
  static constexpr std::size_t kMaxRemovalRuns = 16;

  explicit ProcessListModel(sampling::ProcessList& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  /// Sorts the list's rows (stable in both directions) and reports the new order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  /// After a refresh pass: tells the views of the rows whose shown cells changed since the last
  /// pass (one `dataChanged` per run of such rows, every column; changed rows fewer than eight
  /// rows apart make one run, unchanged rows between them included), then `valuesChanged`. A row
  /// whose processor graph holds a value other than 0 counts as changed, since its graph shifts.
  void passEnded();
  /// Which columns the views show: only their values count as changes. All are shown at first.
  /// A change announces every row at the next `passEnded`.
  void setColumnShown(int column, bool shown);

  /// A digest of what a row filter may read of `record` (the texts the find bar looks in, the
  /// process id, the integrity findings). Read it under the row lock.
  static std::uint64_t filterInputs(const sampling::ProcessRecord& record);
  /// `filterInputs` of the record of `row`, as the last `passEnded` found it while it read the
  /// row anyway, unless rows came, went or moved since; read under the row lock.
  std::uint64_t filterInputsOf(int row) const;

  /// The record of a row, nullptr outside the list. Read it under the list's row lock.
  const sampling::ProcessRecord* recordAt(int row) const;
  sampling::ProcessList& rows() const { return rows_; }

  /// The CPU cell's figure: rounded half away from zero, at least two digits ("07", "100").
  static QString cpuText(double cpu);
  /// The Mem Usage cell: bytes as whole kilobytes with `thousandsSeparator` between groups of
  /// three digits (the rule of the details window's figures), " KB".
  static QString memoryText(std::uint64_t bytes, const std::string& thousandsSeparator);

  /// The CPU Time cell: processor time in 100-nanosecond units as whole seconds, "hh:mm:ss".
  static QString cpuTimeText(double processorTime);

  /// The user's separator between groups of three digits (`Clock::thousandsSeparator`);
  /// none until set.
  void setThousandsSeparator(const std::string& separator) { thousandsSeparator_ = separator; }

  /// The CPU cell's tooltip: the share with one decimal and what it comes to in processors of
  /// a machine of `processors` ("6.7 % of the machine = 1.0 processor"); empty when the number
  /// of processors is unknown (0).
  static QString cpuToolTip(double cpu, std::size_t processors);
  /// The number of processors the CPU tooltips count in (0, unknown, shows none).
  void setProcessorCount(std::size_t processors) { processors_ = processors; }
  /// A rate in bytes per second: whole bytes below 1 KB ("512 B/s"), else one decimal of the
  /// largest binary unit that keeps the figure at 1 or above ("1.2 MB/s"), locale's separators.
  static QString rateText(double bytesPerSecond);
  /// The Disk I/O cell: read, then written, per second ("1.2 MB/s, 0 B/s"); empty when either
  /// is unknown (negative).
  static QString diskIoText(double readPerSecond, double writtenPerSecond);

 signals:
  /// Sent at the end of every `passEnded`; `shownChanged` when any row was announced. Values
  /// that no column shows may have changed either way (the row filters listen to this).
  void valuesChanged(bool shownChanged);
  /// Around every change of which rows there are or of their order (rows inserted, removed,
  /// reordered, a reset), for a model built over this one (the tree): `rowsAboutToGo` comes in
  /// between for each run of rows that is about to go, while their rows are still the old ones.
  /// The changes that one hand-over makes (a pass's insertion and removals) come in one pair.
  void structureAboutToChange();
  void rowsAboutToGo(int first, int last);
  void structureChanged();

 private:
  /// A digest of the values the shown columns draw of `record` (never 0).
  std::uint64_t shownDigest(const sampling::ProcessRecord& record) const;
  /// The display text of a cell, made when it is asked for; read under the row lock.
  QString cellText(const sampling::ProcessRecord& record, int column) const;
  const QString& priorityText(std::int32_t priorityBase) const;

  void rowsAboutToBeInserted(std::size_t first, std::size_t last) override;
  void rowsInserted() override;
  void rowsAboutToBeRemoved(std::size_t first, std::size_t last) override;
  void rowsRemoved() override;
  bool rowsAboutToBeRemovedTogether(const std::vector<sampling::RowRun>& runs) override;
  void rowsRemovedTogether(const std::vector<sampling::RowRun>& runs) override;
  void rowsAboutToBeReordered() override;
  void rowsReordered(const std::vector<std::size_t>& newIndexOfOld) override;
  void batchEnded() override;
  /// As after a pass: the first population completes its rows in batches.
  void rowValuesChanged() override { passEnded(); }

  /// Tells the views of the rows appended since they last heard, in one insertion.
  void announceAppendedRows();
  /// The digests of the rows `first` to `last`, which are about to go: noted, and dropped with
  /// the others of the pass by `settleRemovedDigests`, so that a pass that removes many rows moves
  /// the digests once, not once per row.
  void forgetDigests(std::size_t first, std::size_t last);
  void settleRemovedDigests();
  void beginStructureChange();
  void endStructureChange();

  /// How the rows that `rowsAboutToBeRemovedTogether` announced are told.
  enum class Removal { None, RunByRun, Layout, Reset };
  Removal removal_ = Removal::None;
  int structureDepth_ = 0;

  std::string thousandsSeparator_;
  sampling::ProcessList& rows_;
  /// The rows the views know of. Rows are only ever appended at the end; during a worker's pass
  /// they come one hand-over at a time, and telling the views of each one costs a layout of the
  /// whole view per row. So rows appended during a pass are announced together: when the pass
  /// ends, before any removal or reordering, and at the latest after `kAnnounceDelayMs` (so a
  /// first population fills the view as it goes). Outside a pass they are announced at once.
  std::size_t announced_ = 0;
  QTimer* announceTimer_ = nullptr;
  std::array<QString, sampling::kColumnCount> captions_;
  std::size_t processors_ = 0;
  mutable std::unordered_map<std::int32_t, QString> priorityCaptions_;
  std::array<bool, sampling::kColumnCount> columnShown_ = [] {
    std::array<bool, sampling::kColumnCount> all{};
    all.fill(true);
    return all;
  }();
  /// The shown columns in order, the first `shownCount_` entries.
  std::array<int, sampling::kColumnCount> shownColumns_ = [] {
    std::array<int, sampling::kColumnCount> all{};
    for (int column = 0; column < sampling::kColumnCount; ++column) all[column] = column;
    return all;
  }();
  std::size_t shownCount_ = sampling::kColumnCount;
  bool announceAll_ = false;
  /// What the views last showed of each row (`shownDigest`), in list order once the removals
  /// noted in `removedDigests_` (falling positions) are made; 0 for a row no pass has seen yet.
  std::vector<std::uint64_t> digests_;
  std::vector<std::size_t> removedDigests_;
  /// `filterInputs` of each row as of the last `passEnded`; empty once rows changed since.
  std::vector<std::uint64_t> filterInputs_;
};

}  // namespace ui
