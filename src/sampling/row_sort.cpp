// SPDX-License-Identifier: MIT
#include "sampling/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "sampling/integrity_check.h"
#include "sampling/optional_columns.h"
#include "sampling/row_texts.h"

namespace sampling {
namespace {

int foldAtoZ(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareShares(double a, double b) {
  const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

// The rating as the Rating sort ranks it: a process with an integrity finding ranks above every
// rated one (ratings go to 100), since what it claims to be cannot be trusted, whatever its
// name's rating says.
std::int32_t riskRank(const ProcessRecord& row) { return row.integrity != 0 ? 101 : row.rating; }

// Read and written together; unknown (negative) before any figure.
double diskRate(const ProcessRecord& row) {
  if (row.diskReadRate < 0 || row.diskWriteRate < 0) return -1;
  return row.diskReadRate + row.diskWriteRate;
}

}  // namespace

int compareListTexts(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int difference =
        foldAtoZ(static_cast<unsigned char>(a[i])) - foldAtoZ(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  // Row texts are far shorter than an int can count.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int compareRows(const ProcessRecord& a, const ProcessRecord& b, int column) {
  switch (column) {
    case kColumnName:
      return compareListTexts(a.name, b.name);
    case kColumnRating:
      return order(riskRank(a), riskRank(b));
    case kColumnExecutable:
      return compareListTexts(a.exePath, b.exePath);
    case kColumnPriority:
      // Most rows share a priority; only rows of different ones look their captions up.
      if (a.priorityBase == b.priorityBase) return 0;
      return compareListTexts(priorityCaption(a.priorityBase), priorityCaption(b.priorityBase));
    case kColumnThreads:
      return order(a.threadCount, b.threadCount);
    case kColumnCpu:
      return compareShares(a.cpu, b.cpu);
    case kColumnCpuTime:
      return order(a.lastCpuTime, b.lastCpuTime);
    case kColumnMemUsage:
      return order(a.memUsage, b.memUsage);
    case kColumnCompany:
      return compareListTexts(a.company, b.company);
    case kColumnStarted:
      return order(a.creationTime, b.creationTime);
    case kColumnPid:
      return order(a.processId, b.processId);
    case kColumnUser:
      return compareListTexts(a.userName, b.userName);
    case kColumnState:
      // Most rows share a state; only rows of different states look their captions up.
      if (a.state == b.state) return 0;
      return compareListTexts(stateCaption(a.state), stateCaption(b.state));
    case kColumnCommandLine:
      return compareListTexts(a.commandLine, b.commandLine);
    case kColumnDiskIo:
      return order(diskRate(a), diskRate(b));
    case kColumnIntegrity:
      if (a.integrity == b.integrity) return 0;
      return compareListTexts(integrityText(a.integrity), integrityText(b.integrity));
    case kColumnPrivateMemory:
      // A row without a figure sorts below every figure.
      return order(a.privateMemory ? static_cast<double>(*a.privateMemory) : -1.0,
                   b.privateMemory ? static_cast<double>(*b.privateMemory) : -1.0);
    default:
      return 0;
  }
}

void sortRows(ProcessList& list, int column, bool ascending) {
  if (column == kColumnPriority) {
    // The captions come from the text catalogue, a search through its lines each: a sort looks
    // each base priority up once and compares the captions it found.
    std::unordered_map<std::int32_t, std::string> captions;
    const auto caption = [&captions](std::int32_t base) -> const std::string& {
      auto it = captions.find(base);
      if (it == captions.end()) it = captions.emplace(base, priorityCaption(base)).first;
      return it->second;
    };
    list.sortStable([&caption, ascending](const ProcessRecord& a, const ProcessRecord& b) {
      if (a.priorityBase == b.priorityBase) return false;
      const int difference = compareListTexts(caption(a.priorityBase), caption(b.priorityBase));
      return ascending ? difference < 0 : difference > 0;
    });
    return;
  }
  // Descending is not the reversed ascending order: a stable sort on "greater than" keeps rows
  // that compare equal where they were relative to each other.
  if (ascending) {
    list.sortStable([column](const ProcessRecord& a, const ProcessRecord& b) {
      return compareRows(a, b, column) < 0;
    });
  } else {
    list.sortStable([column](const ProcessRecord& a, const ProcessRecord& b) {
      return compareRows(a, b, column) > 0;
    });
  }
}

}  // namespace sampling
