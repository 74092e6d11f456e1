// SPDX-License-Identifier: MIT
#include "sampling/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
std::int32_t riskRank(const ProcessRecord& row) { return row.Integrity != 0 ? 101 : row.Rating; }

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
      return compareListTexts(a.Name, b.Name);
    case kColumnRating:
      return order(riskRank(a), riskRank(b));
    case kColumnExecutable:
      return compareListTexts(a.ExePath, b.ExePath);
    case kColumnPriority:
      return compareListTexts(a.PriorityText, b.PriorityText);
    case kColumnThreads:
      return order(a.ThreadCount, b.ThreadCount);
    case kColumnCpu:
      return compareShares(a.CPU, b.CPU);
    case kColumnCpuTime:
      return order(a.LastCPUTime, b.LastCPUTime);
    case kColumnMemUsage:
      return order(a.MemUsage, b.MemUsage);
    case kColumnCompany:
      return compareListTexts(a.Company, b.Company);
    case kColumnStarted:
      return order(a.CreationTime, b.CreationTime);
    default:
      return 0;
  }
}

void sortRows(ProcessList& list, int column, bool ascending) {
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
