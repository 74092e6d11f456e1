// SPDX-License-Identifier: MIT
#include "ui/process_list_model.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "base/text_utils.h"
#include "sampling/duration_text.h"
#include "sampling/integrity_check.h"
#include "sampling/optional_columns.h"
#include "sampling/process_details.h"
#include "sampling/row_sort.h"
#include "sampling/row_texts.h"
#include "ui/outside_text.h"

namespace ui {

namespace {
constexpr int kAnnounceDelayMs = 200;
// Changed rows closer than this are told as one run: each notice costs the views a little, and
// the view repaints only what of a run shows in its viewport.
constexpr int kRunGap = 8;
// The digest of a row whose graph shifts: made again once the graph is still.
constexpr std::uint64_t kDigestUnknown = 1;
// What the per-row vectors keep beyond four times their rows before they give it back.
constexpr std::size_t kRetainedSlots = 1024;
}  // namespace
namespace {

// What the header shows before the catalogue is read (and when there is none, in tests).
constexpr std::array<const char*, sampling::kColumnCount> kDesignCaptions = {
    "Name",     "Rating",       "Executable", "Priority",  "Threads",       "CPU",
    "CPU Time", "Mem Usage",    "Company",    "Started",   "PID",           "User",
    "State",    "Command Line", "Disk I/O",   "Integrity", "Private Memory"};

bool isRightAligned(int column) {
  return column == sampling::kColumnThreads || column == sampling::kColumnCpu ||
         column == sampling::kColumnCpuTime || column == sampling::kColumnMemUsage ||
         column == sampling::kColumnPid || column == sampling::kColumnDiskIo ||
         column == sampling::kColumnPrivateMemory;
}

}  // namespace

QString ProcessListModel::cellText(const sampling::ProcessRecord& record, int column) const {
  switch (column) {
    case sampling::kColumnName:
      return visibleText(record.name);
    case sampling::kColumnRating:
      return record.rating < 0 ? QString() : QString::number(record.rating);
    case sampling::kColumnExecutable:
      return visibleText(record.exePath);
    case sampling::kColumnPriority:
      return priorityText(record.priorityBase);
    case sampling::kColumnThreads:
      return QString::number(record.threadCount);
    case sampling::kColumnCpu:
      return cpuText(record.cpu);
    case sampling::kColumnCpuTime:
      return record.cpuTimeKnown ? cpuTimeText(record.lastCpuTime) : QString();
    case sampling::kColumnMemUsage:
      return memoryText(record.memUsage, thousandsSeparator_);
    case sampling::kColumnCompany:
      return visibleText(record.company);
    case sampling::kColumnStarted:
      return QString::fromStdString(record.startedText);
    case sampling::kColumnPid:
      return QString::number(record.processId);
    case sampling::kColumnUser:
      return visibleText(record.userName);
    case sampling::kColumnState:
      return QString::fromStdString(sampling::stateCaption(record.state));
    case sampling::kColumnCommandLine:
      return visibleText(record.commandLine);
    case sampling::kColumnDiskIo:
      return diskIoText(record.diskReadRate, record.diskWriteRate);
    case sampling::kColumnIntegrity:
      return QString::fromStdString(
          sampling::integrityText(record.integrity, record.integrityPending));
    case sampling::kColumnPrivateMemory:
      return record.privateMemory ? memoryText(*record.privateMemory, thousandsSeparator_)
                                  : QString();
    default:
      return QString();
  }
}

QString ProcessListModel::cpuTimeText(double processorTime) {
  // 100-nanosecond units, shown in whole seconds.
  return QString::fromStdString(sampling::cpuTimeText(
      static_cast<std::uint64_t>(std::llround(std::max(processorTime, 0.0) / 10000000.0))));
}

const QString& ProcessListModel::priorityText(std::int32_t priorityBase) const {
  // The captions come from the text catalogue, a search through its lines each: looked up once
  // per base priority.
  auto it = priorityCaptions_.find(priorityBase);
  if (it == priorityCaptions_.end()) {
    it = priorityCaptions_
             .emplace(priorityBase, QString::fromStdString(sampling::priorityCaption(priorityBase)))
             .first;
  }
  return it->second;
}

ProcessListModel::ProcessListModel(sampling::ProcessList& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    std::string caption = kDesignCaptions[column];
    if (base::hasEnvironment()) {
      // The catalogue doubles "&" for menus; a header shows its text as it is.
      const std::string looked = base::lookupText(kColumnCaptionIds[column]);
      if (!looked.empty()) caption = base::replaceAll(looked, "&&", "&");
    }
    captions_[column] = QString::fromStdString(caption);
  }
  announced_ = rows_.size();
  digests_.assign(rows_.size(), 0);
  announceTimer_ = new QTimer(this);
  announceTimer_->setSingleShot(true);
  announceTimer_->setInterval(kAnnounceDelayMs);
  connect(announceTimer_, &QTimer::timeout, this, &ProcessListModel::announceAppendedRows);
  rows_.setObserver(this);
}

int ProcessListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(announced_);
}

void ProcessListModel::announceAppendedRows() {
  announceTimer_->stop();
  if (rows_.size() <= announced_) return;
  beginStructureChange();
  beginInsertRows(QModelIndex(), static_cast<int>(announced_), static_cast<int>(rows_.size() - 1));
  announced_ = rows_.size();
  endInsertRows();
  endStructureChange();
}

void ProcessListModel::beginStructureChange() {
  filterInputs_.clear();
  if (structureDepth_++ == 0) emit structureAboutToChange();
}

void ProcessListModel::endStructureChange() {
  if (structureDepth_ > 0 && --structureDepth_ == 0) emit structureChanged();
}

int ProcessListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : sampling::kColumnCount;
}

QVariant ProcessListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const int column = index.column();
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                               (isRightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (role == Qt::ToolTipRole && column == sampling::kColumnCpu) {
    const auto locked = rows_.read();
    return cpuToolTip(locked.at(static_cast<std::size_t>(index.row())).cpu, processors_);
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role < RatingRole) return {};

  const auto locked = rows_.read();
  const sampling::ProcessRecord& record = locked.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return cellText(record, column);
    case RatingRole:
      return record.rating;
    case CpuRole:
      return record.cpu;
    case HistoryRole: {
      QList<double> values;
      if (record.history) {
        values.reserve(static_cast<qsizetype>(record.history->size()));
        for (std::size_t i = 0; i < record.history->size(); ++i)
          values.append((*record.history)[i]);
      }
      return QVariant::fromValue(values);
    }
    case IconIndexRole:
      return record.iconIndex;
    case InactiveRole:
      return sampling::isInactiveState(record.state);
    case SuspendedRole:
      return record.state == platform::ProcessState::Stopped;
    case IntegrityRole:
      return record.integrity;
    default:
      return {};
  }
}

QVariant ProcessListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= sampling::kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return captions_[section];
  return {};
}

Qt::ItemFlags ProcessListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ProcessListModel::sort(int column, Qt::SortOrder order) {
  sampling::sortRows(rows_, column, order == Qt::AscendingOrder);
}

void ProcessListModel::passEnded() {
  announceAppendedRows();
  // Runs of consecutive changed rows, found under the row lock and told after it, since views
  // read the records when they hear of them.
  std::vector<std::pair<int, int>> runs;
  settleRemovedDigests();
  digests_.resize(rows_.size());  // in step already: the list tells every change
  {
    const auto locked = rows_.read();
    const int count = rowCount();
    const bool graphShown = columnShown_[sampling::kColumnCpu];
    filterInputs_.resize(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
      const sampling::ProcessRecord& record = locked.at(static_cast<std::size_t>(row));
      // While the record is at hand: the row filters read it after this pass.
      filterInputs_[static_cast<std::size_t>(row)] = filterInputs(record);
      std::uint64_t& shown = digests_[static_cast<std::size_t>(row)];
      // A row the model has not seen yet was announced as inserted; it is drawn anyway.
      const bool known = shown != 0;
      bool changed = false;
      if (graphShown && record.history && record.history->nonZeroCount() > 0) {
        // Its graph shifts: changed whatever the digest says, which is made again once the
        // graph is still.
        changed = known;
        shown = kDigestUnknown;
      } else {
        const std::uint64_t digest = shownDigest(record);
        changed = known && (announceAll_ || digest != shown);
        shown = digest;
      }
      if (!changed) continue;
      if (!runs.empty() && row - runs.back().second <= kRunGap) {
        runs.back().second = row;
      } else {
        runs.emplace_back(row, row);
      }
    }
  }
  announceAll_ = false;
  for (const auto& [first, last] : runs) {
    emit dataChanged(index(first, 0), index(last, sampling::kColumnCount - 1));
  }
  emit valuesChanged(!runs.empty());
}

void ProcessListModel::setColumnShown(int column, bool shown) {
  if (column < 0 || column >= sampling::kColumnCount) return;
  if (columnShown_[static_cast<std::size_t>(column)] == shown) return;
  columnShown_[static_cast<std::size_t>(column)] = shown;
  shownCount_ = 0;
  for (int each = 0; each < sampling::kColumnCount; ++each) {
    if (columnShown_[static_cast<std::size_t>(each)]) shownColumns_[shownCount_++] = each;
  }
  announceAll_ = true;
}

namespace {

// Folds values into a 64-bit digest (the FNV-1a step over whole words, then a final mix).
class Digest {
 public:
  void add(std::uint64_t value) { state_ = (state_ ^ value) * 0x100000001b3ull; }
  void add(std::string_view text) { add(std::hash<std::string_view>{}(text)); }
  // The start and the end of a text and its length: enough for the texts a row gets once (at
  // its creation, or when a slow lookup fills them in), which never change in place.
  void addEnds(std::string_view text) {
    add(text.size());
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    const std::size_t part = std::min(text.size(), sizeof head);
    if (part > 0) {
      std::memcpy(&head, text.data(), part);
      std::memcpy(&tail, text.data() + text.size() - part, part);
    }
    add(head);
    add(tail);
  }
  // Never 0 (a row not seen yet) nor `kDigestUnknown`.
  std::uint64_t value() const {
    std::uint64_t mixed = state_ ^ (state_ >> 29);
    mixed *= 0xbf58476d1ce4e5b9ull;
    mixed ^= mixed >> 32;
    return mixed <= kDigestUnknown ? mixed + kDigestUnknown + 1 : mixed;
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ull;
};

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

std::uint64_t ProcessListModel::shownDigest(const sampling::ProcessRecord& record) const {
  Digest digest;
  // The state greys the whole row and marks a suspended name, whatever columns show.
  digest.add(static_cast<std::uint64_t>(record.state));
  for (std::size_t i = 0; i < shownCount_; ++i) {
    const int column = shownColumns_[i];
    switch (column) {
      case sampling::kColumnName:
        digest.add(record.name);
        digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.iconIndex)));
        break;
      case sampling::kColumnRating:
        digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.rating)));
        digest.add(record.integrity);
        break;
      case sampling::kColumnExecutable:
        digest.addEnds(record.exePath);
        break;
      case sampling::kColumnPriority:
        digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.priorityBase)));
        break;
      case sampling::kColumnThreads:
        digest.add(record.threadCount);
        break;
      case sampling::kColumnCpu:
        // The figure as its text rounds it; the graph is told apart by the caller.
        digest.add(static_cast<std::uint64_t>(std::llround(record.cpu)));
        break;
      case sampling::kColumnCpuTime:
        digest.add(record.cpuTimeKnown
                       ? static_cast<std::uint64_t>(std::llround(record.lastCpuTime / 10000000.0))
                       : ~0ull);
        break;
      case sampling::kColumnMemUsage:
        digest.add(record.memUsage / 512);  // the text shows rounded kilobytes
        break;
      case sampling::kColumnCompany:
        digest.addEnds(record.company);
        break;
      case sampling::kColumnStarted:
        digest.addEnds(record.startedText);
        break;
      case sampling::kColumnPid:
        digest.add(record.processId);
        break;
      case sampling::kColumnUser:
        digest.add(record.userName);
        break;
      case sampling::kColumnState:
        break;  // counted above
      case sampling::kColumnCommandLine:
        digest.addEnds(record.commandLine);
        break;
      case sampling::kColumnDiskIo:
        digest.add(bitsOf(record.diskReadRate));
        digest.add(bitsOf(record.diskWriteRate));
        break;
      case sampling::kColumnIntegrity:
        digest.add(record.integrity);
        digest.add(std::uint64_t{record.integrityPending});
        break;
      case sampling::kColumnPrivateMemory:
        digest.add(record.privateMemory ? *record.privateMemory / 512 : ~0ull);
        break;
      default:
        break;
    }
  }
  return digest.value();
}

std::uint64_t ProcessListModel::filterInputs(const sampling::ProcessRecord& record) {
  Digest digest;
  // The name changes with window titles; the other texts are written once (at the row's
  // creation, or when a slow lookup fills them in) and never change in place.
  digest.add(record.name);
  digest.addEnds(record.exePath);
  digest.addEnds(record.company);
  digest.addEnds(record.commandLine);
  digest.add(record.processId);
  digest.add(record.integrity);
  digest.add(std::uint64_t{record.integrityPending});
  return digest.value();
}

std::uint64_t ProcessListModel::filterInputsOf(int row) const {
  if (row >= 0 && static_cast<std::size_t>(row) < filterInputs_.size()) {
    return filterInputs_[static_cast<std::size_t>(row)];
  }
  const sampling::ProcessRecord* record = recordAt(row);
  return record ? filterInputs(*record) : 0;
}

const sampling::ProcessRecord* ProcessListModel::recordAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= announced_) return nullptr;
  return &rows_.at(static_cast<std::size_t>(row));
}

QString ProcessListModel::cpuText(double cpu) {
  const double rounded = std::round(cpu);  // halves away from zero
  const QString digits =
      QString::number(static_cast<qlonglong>(std::fabs(rounded))).rightJustified(2, u'0');
  return rounded < 0 ? QStringLiteral("-") + digits : digits;
}

QString ProcessListModel::rateText(double bytesPerSecond) {
  static constexpr std::array<const char*, 5> kUnits = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  double value = bytesPerSecond;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  const QString figure = unit == 0 ? QLocale().toString(static_cast<qlonglong>(std::llround(value)))
                                   : QLocale().toString(value, 'f', 1);
  return figure + u' ' + QLatin1String(kUnits[unit]);
}

QString ProcessListModel::diskIoText(double readPerSecond, double writtenPerSecond) {
  if (readPerSecond < 0 || writtenPerSecond < 0) return {};
  return rateText(readPerSecond) + QStringLiteral(", ") + rateText(writtenPerSecond);
}

QString ProcessListModel::cpuToolTip(double cpu, std::size_t processors) {
  if (processors == 0) return {};
  const double equivalent = cpu / 100.0 * static_cast<double>(processors);
  const QLocale locale;
  // Singular only for what reads "1.0".
  const bool one = std::round(equivalent * 10.0) == 10.0;
  return QString::fromStdString(
      base::lookupText(one ? base::kTextCpuShareProcessor : base::kTextCpuShareProcessors,
                       locale.toString(cpu, 'f', 1).toStdString(),
                       locale.toString(equivalent, 'f', 1).toStdString()));
}

QString ProcessListModel::memoryText(std::uint64_t bytes, const std::string& thousandsSeparator) {
  const auto kilobytes =
      static_cast<std::uint64_t>(std::round(static_cast<double>(bytes) / 1024.0));
  return QString::fromStdString(sampling::groupedNumber(kilobytes, thousandsSeparator)) +
         QStringLiteral(" KB");
}

void ProcessListModel::rowsAboutToBeInserted(std::size_t first, std::size_t last) {
  settleRemovedDigests();
  const std::size_t at = std::min(first, digests_.size());
  digests_.insert(digests_.begin() + static_cast<std::ptrdiff_t>(at), last - first + 1, 0);
  if (!rows_.inBatch()) {
    beginStructureChange();
    announceAppendedRows();
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
  }
}

void ProcessListModel::rowsInserted() {
  if (!rows_.inBatch()) {
    announced_ = rows_.size();
    endInsertRows();
    endStructureChange();
  } else if (!announceTimer_->isActive()) {
    announceTimer_->start();
  }
}

void ProcessListModel::batchEnded() { announceAppendedRows(); }

void ProcessListModel::rowsAboutToBeRemoved(std::size_t first, std::size_t last) {
  forgetDigests(first, last);
  if (removal_ == Removal::None) {
    // A removal of its own (not one of `rowsAboutToBeRemovedTogether`'s runs).
    beginStructureChange();
    announceAppendedRows();
    emit rowsAboutToGo(static_cast<int>(first), static_cast<int>(last));
  }
  beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
}

void ProcessListModel::rowsRemoved() {
  announced_ = rows_.size();
  endRemoveRows();
  if (removal_ == Removal::None) endStructureChange();
}

bool ProcessListModel::rowsAboutToBeRemovedTogether(const std::vector<sampling::RowRun>& runs) {
  settleRemovedDigests();
  beginStructureChange();
  // The insertion first, so that the removals are told of the rows that the views know.
  announceAppendedRows();
  std::size_t removed = 0;
  for (const sampling::RowRun& run : runs) {
    emit rowsAboutToGo(static_cast<int>(run.first), static_cast<int>(run.last));
    removed += run.size();
  }
  if (2 * removed > announced_) {
    // Most rows go: the views start again rather than follow each row.
    removal_ = Removal::Reset;
    beginResetModel();
    return false;
  }
  if (runs.size() > kMaxRemovalRuns) {
    // Every removal notice costs the views a walk over all persistent indexes (the hidden rows
    // among them): many runs go as one layout change, which walks them once.
    removal_ = Removal::Layout;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    return false;
  }
  removal_ = Removal::RunByRun;
  return true;
}

void ProcessListModel::rowsRemovedTogether(const std::vector<sampling::RowRun>& runs) {
  const Removal removal = removal_;
  removal_ = Removal::None;
  if (removal == Removal::Layout || removal == Removal::Reset) {
    // The digests follow their rows, as the list's rows did, in one sweep.
    std::size_t kept = 0;
    auto run = runs.begin();
    for (std::size_t i = 0; i < digests_.size(); ++i) {
      if (run != runs.end() && i > run->last) ++run;
      if (run != runs.end() && i >= run->first) continue;
      digests_[kept++] = digests_[i];
    }
    digests_.resize(kept);
    announced_ = rows_.size();
  }
  if (removal == Removal::Reset) {
    endResetModel();
  } else if (removal == Removal::Layout) {
    // A row's new position is the old one less the rows that went before it.
    std::vector<std::size_t> removedBefore;  // after each run
    removedBefore.reserve(runs.size());
    std::size_t total = 0;
    for (const sampling::RowRun& each : runs) removedBefore.push_back(total += each.size());
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
      const auto row = static_cast<std::size_t>(old.row());
      // The first run that ends at or after the row.
      const auto at = std::lower_bound(
          runs.begin(), runs.end(), row,
          [](const sampling::RowRun& each, std::size_t value) { return each.last < value; });
      if (at != runs.end() && at->first <= row) {
        to.append(QModelIndex());
        continue;
      }
      const std::size_t before =
          at == runs.begin() ? 0 : removedBefore[static_cast<std::size_t>(at - runs.begin()) - 1];
      to.append(index(static_cast<int>(row - before), old.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  }
  // After a large drop, what the rows that went took is given back.
  const auto shrink = [](std::vector<std::uint64_t>& values) {
    if (values.capacity() > 4 * values.size() + kRetainedSlots) values.shrink_to_fit();
  };
  settleRemovedDigests();
  shrink(digests_);
  shrink(filterInputs_);
  endStructureChange();
}

void ProcessListModel::rowsAboutToBeReordered() {
  settleRemovedDigests();
  beginStructureChange();
  announceAppendedRows();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ProcessListModel::rowsReordered(const std::vector<std::size_t>& newIndexOfOld) {
  std::vector<std::uint64_t> moved(digests_.size(), 0);
  for (std::size_t old = 0; old < newIndexOfOld.size() && old < digests_.size(); ++old) {
    if (newIndexOfOld[old] < moved.size()) moved[newIndexOfOld[old]] = digests_[old];
  }
  digests_ = std::move(moved);
  // Taken after the announcement, so that indexes the views made persistent on it move too.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& old : from) {
    to.append(
        index(static_cast<int>(newIndexOfOld[static_cast<std::size_t>(old.row())]), old.column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  endStructureChange();
}

void ProcessListModel::forgetDigests(std::size_t first, std::size_t last) {
  // A pass removes its rows from the last to the first: each removal then lies before the ones
  // still to be made, whose positions it does not move. Any other order makes them first.
  if (!removedDigests_.empty() && last >= removedDigests_.back()) settleRemovedDigests();
  for (std::size_t index = last + 1; index-- > first;) removedDigests_.push_back(index);
}

void ProcessListModel::settleRemovedDigests() {
  if (removedDigests_.empty()) return;
  // The positions are in falling order: walk them from the back, the lowest first.
  auto skip = removedDigests_.rbegin();
  std::size_t kept = *skip;
  for (std::size_t index = kept; index < digests_.size(); ++index) {
    if (skip != removedDigests_.rend() && *skip == index) {
      ++skip;
      continue;
    }
    digests_[kept++] = digests_[index];
  }
  digests_.resize(kept);
  removedDigests_.clear();
}

}  // namespace ui
