// SPDX-License-Identifier: MIT
// The plural rules against the integer samples that CLDR's plurals.xml lists for each category.
#include "base/plural_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::PluralCategory;
using enum base::PluralCategory;

// One row of the table. Every count in it must give the same category under the locale, so a
// locale takes one row for each category tested.
struct Samples {
  std::string locale;
  PluralCategory category;
  std::vector<std::int64_t> counts;
};

TEST(PluralRules, GiveEachLocaleItsCldrCategoryForTheSampleCounts) {
  // The sign of a count does not matter: -1 is One in English. INT64_MIN has no positive
  // counterpart in 64 bits, so the last rows also cover counts whose plain negation would
  // overflow.
  const std::vector<Samples> table = {
      {"en", One, {1, -1}},
      {"en", Other, {0, 2, 16, 100, 1000, 1000000}},
      {"de_DE", One, {1}},
      {"de", Other, {0, 2, 21, 101}},
      {"it", One, {1}},
      {"it", Many, {1000000, 2000000}},
      {"it", Other, {0, 2, 100, 1000}},
      {"es", One, {1}},
      {"es", Many, {1000000}},
      {"es", Other, {0, 2, 17, 1001}},
      {"fr", One, {0, 1}},
      {"fr", Many, {1000000, 3000000}},
      {"fr", Other, {2, 17, 100, 1000, 1000001}},
      {"pt_BR", One, {0, 1}},
      {"pt", Other, {2, 17, 100}},
      {"pt_PT", One, {1}},
      {"pt_PT", Other, {0, 2}},
      {"pl", One, {1}},
      {"pl", Few, {2, 3, 4, 22, 23, 24, 32, 102, 1002}},
      {"pl", Many, {0, 5, 11, 12, 13, 14, 19, 20, 21, 25, 100, 101, 111, 112}},
      {"ru", One, {1, 21, 31, 101, 1001}},
      {"ru", Few, {2, 3, 4, 22, 24, 102, 1002}},
      {"ru", Many, {0, 5, 11, 12, 14, 19, 20, 100, 111, 112}},
      {"ar", Zero, {0}},
      {"ar", One, {1}},
      {"ar", Two, {2}},
      {"ar", Few, {3, 10, 103, 110, 1003}},
      {"ar", Many, {11, 26, 99, 111, 1011}},
      {"ar", Other, {100, 101, 102, 200, 1000}},
      {"ja", Other, {0, 1, 2, 100}},
      {"zh_CN", Other, {0, 1, 2, 100}},
      // Unknown or hostile locales follow English.
      {"tlh", One, {1}},
      {"", Other, {0, 2}},
      {"jaxx", One, {1}},
      {"ru", Many, {INT64_MAX - 2, INT64_MIN + 3}},  // ...805 and ...805: many
      {"en", Other, {INT64_MAX, INT64_MIN}},
  };
  for (const Samples& samples : table) {
    for (const std::int64_t count : samples.counts) {
      // A row holds many counts, so the trace names the locale and the count that failed.
      SCOPED_TRACE(samples.locale + " " + std::to_string(count));
      EXPECT_EQ(base::pluralCategoryOf(samples.locale, count), samples.category);
    }
  }
}

TEST(PluralRules, ListTheCategoriesEachLocaleUsesOtherLast) {
  // The expected lists are compared element by element, so the order counts as well as the
  // content.
  const std::vector<std::pair<std::string, std::vector<PluralCategory>>> table = {
      {"en", {One, Other}},
      {"de", {One, Other}},
      {"fr", {One, Many, Other}},
      {"pt_BR", {One, Many, Other}},
      {"pl", {One, Few, Many, Other}},
      {"ru", {One, Few, Many, Other}},
      {"ar", {Zero, One, Two, Few, Many, Other}},
      {"ja", {Other}},
      {"zh_CN", {Other}},
  };
  for (const auto& [locale, expected] : table) {
    SCOPED_TRACE(locale);
    const auto listed = base::pluralCategoriesOf(locale);
    EXPECT_EQ(std::vector<PluralCategory>(listed.begin(), listed.end()), expected);
    // Every category a count can give is listed (the counts 0 to 2000 reach them all).
    for (std::int64_t n = 0; n <= 2000; ++n) {
      // This checks one direction only: what a count gives must be listed. French also lists Many,
      // which the table above shows at 1000000, beyond this loop.
      const PluralCategory given = base::pluralCategoryOf(locale, n);
      EXPECT_NE(std::find(listed.begin(), listed.end(), given), listed.end()) << n;
    }
  }
}

TEST(PluralRules, NameAndParseTheSixCategories) {
  for (const PluralCategory category : {Zero, One, Two, Few, Many, Other}) {
    // For Other the comparison below would hold without any parsing, so the returned true is what
    // proves that round.
    PluralCategory parsed = Other;
    ASSERT_TRUE(base::parsePluralCategory(base::pluralCategoryName(category), parsed));
    EXPECT_EQ(parsed, category);
  }
  // A failed parse must leave the output argument as it was; Two would be lost if a bad name wrote
  // anything else.
  PluralCategory untouched = Two;
  // Names match exactly: capitals, extra letters, a trailing blank and the brackets of a language
  // file's key are all refused.
  for (const char* bad : {"", "One", "ones", "singular", "other ", "[one]"}) {
    EXPECT_FALSE(base::parsePluralCategory(bad, untouched)) << bad;
  }
  EXPECT_EQ(untouched, Two);
}

}  // namespace
