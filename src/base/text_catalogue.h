// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "platform/file_system.h"
#include "platform/registry.h"

namespace base {

/// Fills `languageTexts` and `englishTexts` of `vars` from the suite key and the language folder
/// (`vars.toolDir` + "languages" + delimiter). Main thread, once, while the record is built.
///
/// The stored `Language` is the name of a file in the language folder (no delimiter, no drive,
/// not "." or ".."), a regular file of at most 1 MiB. A value that is none of these, or a file
/// that cannot be read, gives English, and a message that names the value or the file is written
/// to standard error and added to `vars.notices`. A UTF-8 byte-order mark at the start of a
/// language file is not part of its first line.
///
/// With `SettingsAccess::StoreDefaults`, `english.lng` is stored as the `Language` in place of a
/// value that gives English (an empty one too), and the default skin (`Skin`, the tool's folder +
/// "skins", "Default", "skin.ini") in place of a missing value or one that names no file. With
/// `ReadOnly` the suite key is only read: nothing is created or written.
///
/// Throws `platform::FileError` naming the file when the English file cannot be read.
void loadTextCatalogue(Environment& vars, platform::FileSystem& files, platform::Registry& registry,
                       SettingsAccess access = SettingsAccess::StoreDefaults);

/// The text of `id` from the catalogue of `vars`: the chosen language first, English as the
/// fallback, "%s2" replaced by `second`, "%s" by `first`, every "&" doubled, leading blanks and
/// control characters removed. Empty when neither file has the identifier. Any thread.
std::string lookupText(const Environment& vars, std::string_view id, std::string_view first = {},
                       std::string_view second = {});

/// The same on the program-wide record (`currentEnvironment()`).
std::string lookupText(std::string_view id, std::string_view first = {},
                       std::string_view second = {});

}  // namespace base
