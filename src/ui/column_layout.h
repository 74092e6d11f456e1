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

}  // namespace ui
