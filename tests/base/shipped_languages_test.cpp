// SPDX-License-Identifier: MIT
// Every shipped language file against the English one: each text present, the same placeholders,
// plural forms that the file's locale has, and a file the catalogue loads as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/plural_rules.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "support/utf8_check.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLanguageFolder = TM_SOURCE_DIR "/languages";

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The entries of a file as the catalogue reads them: identifier (in lower case, with its plural
// category when it has one) to text; the first occurrence wins.
std::map<std::string, std::string> entriesOf(const std::string& content) {
  std::map<std::string, std::string> entries;
  for (const std::string& raw : base::splitLines(content)) {
    const std::size_t equals = raw.find('=');
    if (equals == std::string::npos) continue;
    std::string id(base::trim(std::string_view(raw).substr(0, equals)));
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    entries.emplace(id, std::string(base::trim(std::string_view(raw).substr(equals + 1))));
  }
  return entries;
}

// The placeholders of a text in order of appearance: "%s" and "%s2".
std::vector<std::string> placeholdersOf(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find("%s"); at != std::string_view::npos;
       at = text.find("%s", at + 2)) {
    const bool second = at + 2 < text.size() && text[at + 2] == '2';
    found.push_back(second ? "%s2" : "%s");
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> shippedLanguages() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kLanguageFolder)) {
    if (entry.path().extension() == ".lng" && entry.path().filename() != "english.lng") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

using testsupport::isUtf8;

// The categories a whole count can reach under a locale's rule.
std::set<base::PluralCategory> reachedCategories(const std::string& locale) {
  std::set<base::PluralCategory> reached;
  for (std::int64_t n = 0; n <= 2000; ++n) reached.insert(base::pluralCategoryOf(locale, n));
  return reached;
}

TEST(ShippedLanguages, TheTenLanguagesAreShipped) {
  std::set<std::string> locales;
  for (const fs::path& file : shippedLanguages()) {
    locales.insert(base::localeOfLanguage(base::splitLines(readWholeFile(file))));
  }
  for (const char* locale : {"de", "fr", "es", "pt_BR", "it", "pl", "ru", "ja", "zh_CN", "ar"}) {
    EXPECT_EQ(locales.count(locale), 1u) << locale;
  }
}

TEST(ShippedLanguages, EachHasEveryEnglishTextWithItsPlaceholdersAndPluralForms) {
  const std::string englishContent = readWholeFile(kLanguageFolder / "english.lng");
  const std::map<std::string, std::string> english = entriesOf(englishContent);
  const std::string englishStates = english.at("24195");
  for (const fs::path& file : shippedLanguages()) {
    SCOPED_TRACE(file.filename().string());
    const std::string content = readWholeFile(file);
    EXPECT_LE(content.size(), std::size_t{1} << 20);
    EXPECT_TRUE(isUtf8(content));
    const std::map<std::string, std::string> entries = entriesOf(content);
    const std::string locale = base::localeOfLanguage(base::splitLines(content));
    ASSERT_FALSE(locale.empty()) << "no Locale= line";
    const auto categories = base::pluralCategoriesOf(locale);
    const std::set<base::PluralCategory> reached = reachedCategories(locale);

    std::set<std::string> counted;  // the English texts with plural forms
    for (const auto& [id, text] : english) {
      const std::size_t bracket = id.find('[');
      if (bracket != std::string::npos) {
        counted.insert(id.substr(0, bracket));
        continue;
      }
      if (id == "locale" || id == "direction") continue;
      SCOPED_TRACE(id);
      const auto found = entries.find(id);
      ASSERT_NE(found, entries.end()) << "missing";
      EXPECT_NE(found->second, "");
      EXPECT_EQ(placeholdersOf(found->second), placeholdersOf(text)) << found->second;
    }
    for (const auto& [key, text] : entries) {
      SCOPED_TRACE(key);
      const std::size_t bracket = key.find('[');
      if (key == "locale" || key == "direction") continue;
      const std::string id = key.substr(0, bracket);
      ASSERT_EQ(english.count(id), 1u) << "a text English does not have";
      if (bracket == std::string::npos) continue;
      ASSERT_TRUE(key.ends_with(']'));
      base::PluralCategory category{};
      ASSERT_TRUE(
          base::parsePluralCategory(key.substr(bracket + 1, key.size() - bracket - 2), category));
      EXPECT_NE(std::find(categories.begin(), categories.end(), category), categories.end())
          << "a category the locale " << locale << " does not have";
      EXPECT_EQ(placeholdersOf(text), placeholdersOf(english.at(id))) << text;
    }
    // A text that counts has every form a whole count can take in the language, unless the
    // language has one form for every count.
    if (reached.size() > 1) {
      for (const std::string& id : counted) {
        for (const base::PluralCategory category : reached) {
          const std::string key = id + "[" + std::string(base::pluralCategoryName(category)) + "]";
          EXPECT_EQ(entries.count(key), 1u) << key;
        }
      }
    }
    const std::string states = entries.count("24195") ? entries.at("24195") : "";
    EXPECT_EQ(std::count(states.begin(), states.end(), '|'),
              std::count(englishStates.begin(), englishStates.end(), '|'));
  }
}

// Each file loads through the catalogue as the tool loads it: chosen by the desktop's locale on a
// first start, without a notice, speaking its own texts, its plural forms chosen by its rule.
TEST(ShippedLanguages, EachLoadsAsTheDesktopLanguageAndCountsInItsOwnForms) {
  platform::fake::FakeFileSystem files;
  const std::string toolDir = "/opt/quorvia/";
  const std::string englishContent = readWholeFile(kLanguageFolder / "english.lng");
  files.addFile(toolDir + "languages/english.lng", englishContent);
  for (const fs::path& file : shippedLanguages()) {
    files.addFile(toolDir + "languages/" + file.filename().string(), readWholeFile(file));
  }
  for (const fs::path& file : shippedLanguages()) {
    SCOPED_TRACE(file.filename().string());
    const std::string content = readWholeFile(file);
    const std::string locale = base::localeOfLanguage(base::splitLines(content));
    platform::fake::FakeRegistry registry;
    base::Environment vars;
    vars.toolDir = toolDir;
    vars.syntax = platform::fake::FakeFolders::linuxSyntax();
    base::loadTextCatalogue(vars, files, registry, base::SettingsAccess::StoreDefaults,
                            locale + ".UTF-8");
    EXPECT_TRUE(vars.notices.empty());
    EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false)
                  ->readString("Language"),
              file.filename().string());
    EXPECT_EQ(base::catalogueLocale(vars), locale);
    EXPECT_EQ(base::catalogueIsRightToLeft(vars), locale == "ar");
    const std::map<std::string, std::string> entries = entriesOf(content);
    EXPECT_EQ(base::lookupText(vars, "24006"), entries.at("24006"));
    // Every count from 0 to 200 gets the form of its category, with the figure in it.
    for (std::int64_t n = 0; n <= 200; ++n) {
      const std::string key =
          "24180[" + std::string(base::pluralCategoryName(base::pluralCategoryOf(locale, n))) + "]";
      const std::string expected = entries.count(key) ? entries.at(key) : entries.at("24180");
      const std::string figure = std::to_string(n);
      std::string filled = base::replaceAll(expected, "%s2", figure);
      filled = base::replaceAll(filled, "%s", "7");
      EXPECT_EQ(base::lookupPlural(vars, "24180", n, "7", figure), filled) << n;
    }
  }
}

}  // namespace
