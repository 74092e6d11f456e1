// SPDX-License-Identifier: MIT
#include "sampling/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sampling {
namespace {

int FoldAtoZ(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareShares(double a, double b) {
  const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

}  // namespace

int CompareListTexts(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int difference =
        FoldAtoZ(static_cast<unsigned char>(a[i])) - FoldAtoZ(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  // Row texts are far shorter than an int can count.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareRows(const TProcData& a, const TProcData& b, int column) {
  switch (column) {
    case kColumnName:
      return CompareListTexts(a.Name, b.Name);
    case kColumnRating:
      return Order(a.Rating, b.Rating);
    case kColumnExecutable:
      return CompareListTexts(a.ExePath, b.ExePath);
    case kColumnPriority:
      return CompareListTexts(a.PriorityText, b.PriorityText);
    case kColumnThreads:
      return Order(a.ThreadCount, b.ThreadCount);
    case kColumnCpu:
      return CompareShares(a.CPU, b.CPU);
    case kColumnCpuTime:
      return Order(a.LastCPUTime, b.LastCPUTime);
    case kColumnMemUsage:
      return Order(a.MemUsage, b.MemUsage);
    case kColumnCompany:
      return CompareListTexts(a.Company, b.Company);
    case kColumnStarted:
      return Order(a.CreationTime, b.CreationTime);
    default:
      return 0;
  }
}

void SortRows(ProcessList& list, int column, bool ascending) {
  // Descending is not the reversed ascending order: a stable sort on "greater than" keeps rows
  // that compare equal where they were relative to each other.
  if (ascending) {
    list.sortStable(
        [column](const TProcData& a, const TProcData& b) { return CompareRows(a, b, column) < 0; });
  } else {
    list.sortStable(
        [column](const TProcData& a, const TProcData& b) { return CompareRows(a, b, column) > 0; });
  }
}

}  // namespace sampling
