// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

/// The plural categories of the Unicode CLDR: which form of a word a count takes.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

/// The category's name as language files spell it in a key ("one" in `24180[one]`).
std::string_view pluralCategoryName(PluralCategory category);

/// The category a name spells (exactly, in lower case); `Other` is not implied: a name that is
/// none of the six gives false.
bool parsePluralCategory(std::string_view name, PluralCategory& category);

/// The CLDR cardinal rule of `locale` ("de", "pt_BR", "ru", "ar", ...) for the whole number `count`
/// (its magnitude: -3 reads as 3, as CLDR's operand n does). A locale is matched by its language
/// and, where a country has a rule of its own (pt_PT), by both; an unknown or empty locale follows
/// English. Pure, any thread.
PluralCategory pluralCategoryOf(std::string_view locale, std::int64_t count);

/// The categories the rule of `locale` can give, `Other` last.
std::span<const PluralCategory> pluralCategoriesOf(std::string_view locale);

}  // namespace base
