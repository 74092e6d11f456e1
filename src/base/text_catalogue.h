// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
/// An empty or missing `Language` is the first start: the language follows `desktopLocale` (the
/// user's messages locale, `desktopMessagesLocale`): the file of the language folder whose
/// `Locale=` line names that locale exactly ("pt_BR" for "pt_BR.UTF-8"), else the first one (by
/// file name) of its language ("de" for "de_AT"), else English. "C", "POSIX" and an empty locale
/// give English.
///
/// With `SettingsAccess::StoreDefaults`, the file chosen at a first start is stored as the
/// `Language`, and `english.lng` in place of a value that names no usable file, so that the
/// user's choice, once stored, stays; and the default skin (`Skin`, the tool's folder +
/// "skins", "Default", "skin.ini") in place of a missing value or one that names no file. With
/// `ReadOnly` the suite key is only read: nothing is created or written.
///
/// Throws `platform::FileError` naming the file when the English file cannot be read.
void loadTextCatalogue(Environment& vars, platform::FileSystem& files, platform::Registry& registry,
                       SettingsAccess access = SettingsAccess::StoreDefaults,
                       std::string_view desktopLocale = {});

/// The locale whose messages the user reads: the first set of `LC_ALL`, `LC_MESSAGES` and `LANG`,
/// as the C library chooses; empty when none is set. Any thread.
std::string desktopMessagesLocale(platform::Folders& folders);

/// The locale a language file's lines name in their `Locale=` line ("de", "pt_BR"): letters,
/// digits, "_" and "-" ("-" read as "_"), at most 32 characters; empty when there is no such line
/// or its value is anything else. Pure.
std::string localeOfLanguage(const std::vector<std::string>& lines);

/// The text of `id` from the catalogue of `vars`: the chosen language first, English as the
/// fallback, "%s2" replaced by `second`, "%s" by `first`, every "&" doubled, leading blanks and
/// control characters removed. Empty when neither file has the identifier. Any thread.
std::string lookupText(const Environment& vars, std::string_view id, std::string_view first = {},
                       std::string_view second = {});

/// The same on the program-wide record (`currentEnvironment()`).
std::string lookupText(std::string_view id, std::string_view first = {},
                       std::string_view second = {});

/// The text of `id` for a count, in the plural form the count takes in the chosen language: the
/// key `id[category]` (`24180[one]`, the CLDR categories zero, one, two, few, many, other) of the
/// category that the rule of the file's `Locale=` gives for `count` (`pluralCategoryOf`), else
/// the plain `id`, which old readers and `lookupText` use. A language file without the text asks
/// the English one, with English's rule. The placeholders are then filled in as `lookupText`
/// does; `count` only chooses the form, the caller writes the figure into `first` or `second`.
/// Any thread.
std::string lookupPlural(const Environment& vars, std::string_view id, std::int64_t count,
                         std::string_view first = {}, std::string_view second = {});

/// The same on the program-wide record (`currentEnvironment()`).
std::string lookupPlural(std::string_view id, std::int64_t count, std::string_view first = {},
                         std::string_view second = {});

/// The locale of the chosen language (its `Locale=` line; "en" for a file without one).
std::string catalogueLocale(const Environment& vars);

/// The page `page` of the help folder `helpFolder` (a path ending with a delimiter) in the chosen
/// language: the one in the folder named by the language's locale ("pt_BR/Ostrel.html"), else in
/// the folder of its language ("de/"), else the English page in `helpFolder` itself. Any thread.
std::string localisedHelpPage(const Environment& vars, platform::FileSystem& files,
                              const std::string& helpFolder, std::string_view page);

/// Whether the chosen language is written from right to left: its `Direction=` line says "rtl"
/// (or "ltr"), else its locale's language is one of Arabic, Hebrew, Persian and Urdu. The window
/// is then laid out from right to left.
bool catalogueIsRightToLeft(const Environment& vars);

}  // namespace base
