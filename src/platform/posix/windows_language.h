// SPDX-License-Identifier: MIT
#pragma once

// The user's language as Windows numbers it (a LANGID: the primary language in the low ten
// bits, the sublanguage above them), for choosing among the languages of a Windows resource.

#include <cstdint>
#include <string_view>

namespace platform::posix {

inline constexpr std::uint16_t kLanguageNeutral = 0x0000;
inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;

/// The LANGID of a POSIX locale name ("de_AT.UTF-8", "sr_RS@latin", "pt"): the language and,
/// where Windows tells them apart, the territory and the script modifier; a territory that
/// Windows has no sublanguage for gives the language's default one. "C", "POSIX", an empty name
/// and a language Windows does not number give `kLanguageNeutral`. Pure.
std::uint16_t languageIdOfLocale(std::string_view localeName);

/// The LANGID of the locale the user's messages are in: the first of `LC_ALL`, `LC_MESSAGES`
/// and `LANG` that is set and not empty, through `languageIdOfLocale`. Read once, at the first
/// call (the environment of a running program does not change its language); any thread.
std::uint16_t userLanguageId();

}  // namespace platform::posix
