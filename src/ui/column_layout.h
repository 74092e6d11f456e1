// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "sampling/columns.h"

// Which of the list columns are visible, and the stored settings that remember it, both values
// of the tool key's "Column" subkey under the current user:
// - the default value holds the digits of the visible columns among 0 to 9 (a comma after each
//   of columns 0 to 7), as every version has stored it;
// - "ColumnExtra" (`kColumnExtraValue`) holds the visible columns from 10 on, each as its
//   decimal index followed by a comma ("10,12,").
// The columns 0 to 9 keep their digits and their meaning, so that a value stored by an earlier
// version loads as it did; a version that knows only the default value never reads the second
// one, and so never takes "10" for columns 1 and 0.
//
// How the frame uses this: `loadColumnLayout` once while the window is created (check the
// column commands and show the columns it says), `saveColumnLayout` once when it closes.
namespace ui {

using ColumnVisibility = std::array<bool, sampling::kColumnCount>;

/// The value that holds the visible columns from 10 on.
inline constexpr const char* kColumnExtraValue = "ColumnExtra";

/// Name, Rating, CPU, CPU Time and Mem Usage; every optional column hidden.
ColumnVisibility defaultColumnLayout();

/// The layout the stored texts give. Columns 0 to 9 from `text`: the default layout's when it is
/// empty, else a column is visible when its digit occurs anywhere in it (every other character
/// is ignored). Columns from 10 on from `extra`: visible when their index is one of its
/// comma-separated entries (blanks around an entry are ignored, and so is an entry that is no
/// such index); all hidden when there is no `extra`.
ColumnVisibility columnLayoutFromText(std::string_view text,
                                      std::optional<std::string_view> extra = std::nullopt);

/// The default value stored for a layout: "0,1,5,6,7," for the default one, "" when none of
/// columns 0 to 9 is visible.
std::string columnLayoutText(const ColumnVisibility& visible);

/// The "ColumnExtra" value stored for a layout: "10,12," for PID and State, "" for none.
std::string columnExtraText(const ColumnVisibility& visible);

/// Reads the stored layout, creating the key when missing. A key that cannot be opened or a
/// missing value gives the default layout.
ColumnVisibility loadColumnLayout(platform::Registry& registry);

/// Stores the layout (both values), creating the key when missing; writes nothing when the key
/// cannot be opened. Throws `platform::RegistryError` when the store refuses the write.
void saveColumnLayout(platform::Registry& registry, const ColumnVisibility& visible);

/// How the user arranged the columns, kept beside the visible columns in the same "Column" key:
/// - "Widths" (`kColumnWidthsValue`): every column's width in pixels in column order, separated
///   by commas ("0,60,250,..."); 0 for a column that was never shown, which is fitted to its
///   caption and its texts when it first shows, and for the Name column, which takes the room
///   the others leave;
/// - "Order" (`kColumnOrderValue`): the columns' indexes from left to right ("0,2,1,3,...");
/// - "SortColumn" (`kSortColumnValue`): the column the list was last sorted by, -1 for none;
/// - "SortDescending" (`kSortDescendingValue`): 1 when that sort was descending, else 0.
/// A version that knows none of them reads the visible columns as before.
inline constexpr const char* kColumnWidthsValue = "Widths";
inline constexpr const char* kColumnOrderValue = "Order";
inline constexpr const char* kSortColumnValue = "SortColumn";
inline constexpr const char* kSortDescendingValue = "SortDescending";

/// The widest a stored column may be; a wider stored width is taken for none.
inline constexpr int kMostStoredColumnWidth = 10000;

struct ColumnArrangement {
  std::array<int, sampling::kColumnCount> widths{};  ///< 0: none stored
  /// The columns from left to right; always each column once.
  std::array<int, sampling::kColumnCount> order = [] {
    std::array<int, sampling::kColumnCount> design{};
    for (int column = 0; column < sampling::kColumnCount; ++column) design[column] = column;
    return design;
  }();
  int sortColumn = -1;  ///< -1: not sorted
  bool sortDescending = false;

  bool operator==(const ColumnArrangement&) const = default;
};

/// The widths a stored text gives: entry i is column i's; an entry that is no whole number from
/// 0 to `kMostStoredColumnWidth`, and every column beyond the text's entries, gives 0.
std::array<int, sampling::kColumnCount> columnWidthsFromText(std::string_view text);
std::string columnWidthsText(const std::array<int, sampling::kColumnCount>& widths);

/// The order a stored text gives: its entries that are column indexes, each at its first
/// occurrence, then every column it left out in column order (a version with more columns, a
/// damaged text).
std::array<int, sampling::kColumnCount> columnOrderFromText(std::string_view text);
std::string columnOrderText(const std::array<int, sampling::kColumnCount>& order);

/// Reads the stored arrangement; what is missing or wrong is the design's (no stored widths,
/// column order, no sort). Creates the key when missing, as `loadColumnLayout` does.
ColumnArrangement loadColumnArrangement(platform::Registry& registry);

/// Stores the arrangement, creating the key when missing; writes nothing when the key cannot be
/// opened. Throws `platform::RegistryError` when the store refuses the write.
void saveColumnArrangement(platform::Registry& registry, const ColumnArrangement& arrangement);

}  // namespace ui
