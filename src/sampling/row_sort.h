// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "sampling/columns.h"
#include "sampling/proc_data.h"
#include "sampling/process_list.h"

namespace sampling {

/// Compares two texts byte by byte with only the letters a to z folded to A to Z, bytes taken
/// as unsigned. Negative, zero or positive: the difference of the first differing bytes, else of
/// the lengths (a prefix comes first).
int compareListTexts(std::string_view a, std::string_view b);

/// Compares two rows for `column`: negative when `a` comes before `b` in ascending order, zero
/// when they are equal for that column, positive when after. Texts as `compareListTexts`;
/// Rating signed, a row with an integrity finding ranked as if rated 101 (riskier than any rated
/// row, however its name is rated), Threads and Mem Usage unsigned, each -1/0/1; CPU equal within a
/// relative and absolute 1e-12; CPU Time and Started by the processor time and start time they
/// show; PID by the id; Disk I/O by the bytes per second read and written together (unknown
/// before 0); State by its caption and Integrity by its findings' names, as texts. Any other
/// index compares equal. Reads the records only: the caller holds the row lock.
int compareRows(const ProcessRecord& a, const ProcessRecord& b, int column);

/// Sorts every row of `list` by `column`, stable in both directions: rows that compare equal
/// keep their previous relative order whether `ascending` or not. Tells the list's observer of
/// the reorder. User-interface thread only.
void sortRows(ProcessList& list, int column, bool ascending);

}  // namespace sampling
