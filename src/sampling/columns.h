// SPDX-License-Identifier: MIT
#pragma once

namespace sampling {

/// The columns of the process list; the index is also the column's position.
enum ListColumn : int {
  kColumnName = 0,
  kColumnRating = 1,
  kColumnExecutable = 2,
  kColumnPriority = 3,
  kColumnThreads = 4,
  kColumnCpu = 5,
  kColumnCpuTime = 6,
  kColumnMemUsage = 7,
  kColumnCompany = 8,
  kColumnStarted = 9,
  // Optional columns, hidden unless the user shows them.
  kColumnPid = 10,
  kColumnUser = 11,
  kColumnState = 12,
  kColumnCommandLine = 13,
  kColumnDiskIo = 14,
  kColumnIntegrity = 15,
  kColumnPrivateMemory = 16,
};
/// The number of columns; every table indexed by column has this many entries.
inline constexpr int kColumnCount = 17;

}  // namespace sampling
