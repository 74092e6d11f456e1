// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/registry.h"

// Which of the ten list columns are visible, and the one stored setting that remembers it: the
// default value of the tool key's "Column" subkey under the current user, holding the digits of
// the visible columns (a comma after each of columns 0 to 7).
//
// How the frame uses this: `loadColumnLayout` once while the window is created (check the
// column commands and show the columns it says), `saveColumnLayout` once when it closes.
namespace ui {

using ColumnVisibility = std::array<bool, 10>;

/// Name, Rating, CPU, CPU Time and Mem Usage.
ColumnVisibility defaultColumnLayout();

/// The layout a stored text gives: the default layout when the text is empty, else a column is
/// visible when its digit occurs anywhere in the text (every other character is ignored).
ColumnVisibility columnLayoutFromText(std::string_view text);

/// The text stored for a layout: "0,1,5,6,7," for the default one, "" when nothing is visible.
std::string columnLayoutText(const ColumnVisibility& visible);

/// Reads the stored layout, creating the key when missing. A key that cannot be opened or a
/// missing value gives the default layout.
ColumnVisibility loadColumnLayout(platform::Registry& registry);

/// Stores the layout, creating the key when missing; writes nothing when the key cannot be
/// opened. Throws `platform::RegistryError` when the store refuses the write.
void saveColumnLayout(platform::Registry& registry, const ColumnVisibility& visible);

}  // namespace ui
