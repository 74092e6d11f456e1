// SPDX-License-Identifier: MIT
#include "base/plural_rules.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

namespace {

using enum PluralCategory;

// The rules of CLDR's plurals.xml for integers (no visible fraction digits, no exponent), for the
// languages the tool ships and those that share one of their rules.
enum class Rule {
  OneForOne,      // en, de, it, es, nl, sv, pt_PT, ...: one 1; many 1,000,000s where noted
  OneForZeroOne,  // fr, pt: one 0 and 1
  Slavic,         // ru, uk, be: one / few / many
  Polish,         // pl: one / few / many
  Arabic,         // ar: zero / one / two / few / many / other
  OtherOnly,      // ja, zh, ko, th, vi, id: one form for every count
};

struct LocaleRule {
  std::string_view locale;
  Rule rule;
  bool millions;  // "many" for a multiple of a million ("1 000 000 de processus")
};

// A country-specific entry goes before its language's.
constexpr LocaleRule kRules[] = {
    {"pt_PT", Rule::OneForOne, true},  {"pt", Rule::OneForZeroOne, true},
    {"fr", Rule::OneForZeroOne, true}, {"es", Rule::OneForOne, true},
    {"it", Rule::OneForOne, true},     {"ca", Rule::OneForOne, true},
    {"en", Rule::OneForOne, false},    {"de", Rule::OneForOne, false},
    {"nl", Rule::OneForOne, false},    {"sv", Rule::OneForOne, false},
    {"da", Rule::OneForOne, false},    {"nb", Rule::OneForOne, false},
    {"fi", Rule::OneForOne, false},    {"el", Rule::OneForOne, false},
    {"hu", Rule::OneForOne, false},    {"tr", Rule::OneForOne, false},
    {"ru", Rule::Slavic, false},       {"uk", Rule::Slavic, false},
    {"be", Rule::Slavic, false},       {"pl", Rule::Polish, false},
    {"ar", Rule::Arabic, false},       {"ja", Rule::OtherOnly, false},
    {"zh", Rule::OtherOnly, false},    {"ko", Rule::OtherOnly, false},
    {"th", Rule::OtherOnly, false},    {"vi", Rule::OtherOnly, false},
    {"id", Rule::OtherOnly, false},
};

constexpr LocaleRule kEnglishRule{"en", Rule::OneForOne, false};

constexpr std::array kNames = {"zero", "one", "two", "few", "many", "other"};

bool startsWithLocale(std::string_view locale, std::string_view entry) {
  if (!locale.starts_with(entry)) return false;
  if (locale.size() == entry.size()) return true;
  const char next = locale[entry.size()];
  return next == '_' || next == '-' || next == '.' || next == '@';
}

const LocaleRule& ruleOf(std::string_view locale) {
  for (const LocaleRule& entry : kRules) {
    if (startsWithLocale(locale, entry.locale)) return entry;
  }
  return kEnglishRule;
}

}  // namespace

std::string_view pluralCategoryName(PluralCategory category) {
  return kNames[static_cast<std::size_t>(category)];
}

bool parsePluralCategory(std::string_view name, PluralCategory& category) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) {
      category = static_cast<PluralCategory>(i);
      return true;
    }
  }
  return false;
}

PluralCategory pluralCategoryOf(std::string_view locale, std::int64_t count) {
  // The magnitude without overflow at the most negative count.
  const std::uint64_t n = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                    : static_cast<std::uint64_t>(count);
  const LocaleRule& entry = ruleOf(locale);
  const std::uint64_t last = n % 10;
  const std::uint64_t lastTwo = n % 100;
  switch (entry.rule) {
    case Rule::OneForOne:
      if (n == 1) return One;
      break;
    case Rule::OneForZeroOne:
      if (n <= 1) return One;
      break;
    case Rule::Slavic:
      if (last == 1 && lastTwo != 11) return One;
      if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return Few;
      return Many;
    case Rule::Polish:
      if (n == 1) return One;
      if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return Few;
      return Many;
    case Rule::Arabic:
      if (n == 0) return Zero;
      if (n == 1) return One;
      if (n == 2) return Two;
      if (lastTwo >= 3 && lastTwo <= 10) return Few;
      if (lastTwo >= 11) return Many;
      return Other;
    case Rule::OtherOnly:
      return Other;
  }
  if (entry.millions && n != 0 && n % 1000000 == 0) return Many;
  return Other;
}

std::span<const PluralCategory> pluralCategoriesOf(std::string_view locale) {
  static constexpr PluralCategory kOneOther[] = {One, Other};
  static constexpr PluralCategory kOneManyOther[] = {One, Many, Other};
  static constexpr PluralCategory kSlavic[] = {One, Few, Many, Other};
  static constexpr PluralCategory kArabic[] = {Zero, One, Two, Few, Many, Other};
  static constexpr PluralCategory kOther[] = {Other};
  const LocaleRule& entry = ruleOf(locale);
  switch (entry.rule) {
    case Rule::OneForOne:
    case Rule::OneForZeroOne:
      if (entry.millions) return kOneManyOther;
      return kOneOther;
    case Rule::Slavic:
    case Rule::Polish:
      return kSlavic;
    case Rule::Arabic:
      return kArabic;
    case Rule::OtherOnly:
      return kOther;
  }
  return kOneOther;
}

}  // namespace base
