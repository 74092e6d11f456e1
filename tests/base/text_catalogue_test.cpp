// SPDX-License-Identifier: MIT
#include "base/text_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"

namespace {

using platform::Hive;
using platform::fake::FakeFileSystem;
using platform::fake::FakeFolders;
using platform::fake::FakeRegistry;
using ::testing::HasSubstr;

const std::string kToolDir = "/opt/quorvia/";
const std::string kLanguageDir = kToolDir + "languages/";
const std::string kDefaultSkin = kToolDir + "skins/Default/skin.ini";

base::Environment newVars() {
  base::Environment vars;
  vars.toolDir = kToolDir;
  vars.syntax = FakeFolders::linuxSyntax();
  return vars;
}

class TextCatalogueTest : public ::testing::Test {
 protected:
  void setSuiteValue(const char* name, const std::string& data) {
    registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString(name, data);
  }
  std::optional<std::string> suiteValue(const char* name) {
    return registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true)->readString(name);
  }
  void load() { base::loadTextCatalogue(vars_, files_, registry_); }

  FakeFileSystem files_;
  FakeRegistry registry_;
  base::Environment vars_ = newVars();
};

// Loading: what the suite key says, what lies in the language folder, what gets stored.
TEST_F(TextCatalogueTest, ChoosesLanguageAndSkinAndStoresDefaults) {
  struct Case {
    std::string name;
    std::optional<std::string> language;  // stored before loading; nullopt: absent
    std::optional<std::string> skin;
    bool skinFileExists;
    std::string expectedLanguage;
    std::string expectedSkin;
  };
  const std::string customSkin = "/srv/skins/blue.ini";
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, false, "english.lng", kDefaultSkin},
      {"empty language", "", customSkin, true, "english.lng", customSkin},
      {"missing language file", "klingon.lng", customSkin, true, "english.lng", customSkin},
      {"chosen file present", "german.lng", customSkin, true, "german.lng", customSkin},
      {"skin file gone", "german.lng", customSkin, false, "german.lng", kDefaultSkin},
      {"empty skin", "german.lng", "", false, "german.lng", kDefaultSkin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
    files.addFile(kLanguageDir + "german.lng", "24006=Prozess beenden\n");
    if (c.skinFileExists) files.addFile(customSkin, "[Skin]\n");
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, true);
    if (c.language) key->writeString("Language", *c.language);
    if (c.skin) key->writeString("Skin", *c.skin);

    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);

    EXPECT_EQ(key->readString("Language"), c.expectedLanguage);
    EXPECT_EQ(vars.languageTexts == vars.englishTexts, c.expectedLanguage != "german.lng");
    EXPECT_EQ(key->readString("Skin"), c.expectedSkin);
    EXPECT_EQ(base::lookupText(vars, "24006"),
              c.expectedLanguage == "german.lng" ? "Prozess beenden" : "End Process");
  }
}

// A stored language names a file in the language folder and nothing else; whatever cannot be
// read as one gives English, stores it, and says why.
TEST_F(TextCatalogueTest, ALanguageThatIsNoFileOfTheFolderFallsBackToEnglishAndSaysSo) {
  struct Case {
    std::string name;
    platform::PathSyntax syntax;
    std::string language;
    std::string named;  // what the message must name
  };
  const platform::PathSyntax linux = FakeFolders::linuxSyntax();
  const platform::PathSyntax windows = FakeFolders::windowsSyntax();
  const std::string windowsDir = "C:\\Quorvia\\languages\\";
  const std::vector<Case> cases = {
      {"a file beside the folder", linux, "../outside.lng", "../outside.lng"},
      {"an absolute path", linux, "/etc/outside.lng", "/etc/outside.lng"},
      {"a file in a folder below", linux, "sub/german.lng", "sub/german.lng"},
      {"the parent folder", linux, "..", "\"..\""},
      {"the folder itself", linux, ".", "\".\""},
      {"a folder in the language folder", linux, "folder.lng", kLanguageDir + "folder.lng"},
      {"a file of 2 MiB", linux, "huge.lng", kLanguageDir + "huge.lng"},
      {"a file that is gone", linux, "klingon.lng", kLanguageDir + "klingon.lng"},
      {"a back-slash path on Windows", windows, "..\\outside.lng", "..\\outside.lng"},
      {"a drive-relative name on Windows", windows, "C:outside.lng", "C:outside.lng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool onWindows = c.syntax.driveColon;
    const std::string toolDir = onWindows ? "C:\\Quorvia\\" : kToolDir;
    const std::string languageDir = onWindows ? windowsDir : kLanguageDir;
    FakeRegistry registry;
    FakeFileSystem files;
    files.setPathSyntax(c.syntax);
    files.addFile(languageDir + "english.lng", "24006=End Process\n");
    files.addFile(languageDir + "sub/german.lng", "24006=Prozess beenden\n");
    files.addFile(toolDir + "outside.lng", "24006=Outside\n");
    files.addFile("/etc/outside.lng", "24006=Outside\n");
    files.addFile(languageDir + "huge.lng",
                  "24006=Huge\n" + std::string(std::size_t{2} << 20, '#'));
    files.addDirectory(languageDir + "folder.lng");
    registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString("Language", c.language);

    base::Environment vars;
    vars.toolDir = toolDir;
    vars.syntax = c.syntax;
    testing::internal::CaptureStderr();
    base::loadTextCatalogue(vars, files, registry);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(base::lookupText(vars, "24006"), "End Process");
    EXPECT_EQ(vars.languageTexts, vars.englishTexts);
    EXPECT_EQ(registry.openKey(Hive::CurrentUser, base::kSuiteKey, false)->readString("Language"),
              "english.lng");
    ASSERT_EQ(vars.notices.size(), 1u);
    EXPECT_THAT(vars.notices[0], HasSubstr(c.named));
    EXPECT_THAT(vars.notices[0], HasSubstr("English"));
    EXPECT_THAT(said, HasSubstr(vars.notices[0]));
  }
}

TEST_F(TextCatalogueTest, AUsableOrEmptyLanguageSaysNothing) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  files_.addFile(kLanguageDir + "..german.lng", "24006=Prozess beenden\n");
  for (const std::string language : {"", "english.lng", "..german.lng"}) {
    SCOPED_TRACE(language);
    setSuiteValue("Language", language);
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files_, registry_);
    EXPECT_TRUE(vars.notices.empty());
    EXPECT_EQ(suiteValue("Language"), language.empty() ? "english.lng" : language);
    EXPECT_EQ(base::lookupText(vars, "24006"),
              language == "..german.lng" ? "Prozess beenden" : "End Process");
  }
}

TEST_F(TextCatalogueTest, EnglishChoiceFillsBothListsWithNormalisedLines) {
  files_.addFile(kLanguageDir + "english.lng",
                 "[English]\r\n  24006 \t=  End Process \t\r\n\r\n  header \n10001= a = b \n");
  load();
  const std::vector<std::string> expected = {"[English]", "24006=  End Process", "", "header",
                                             "10001= a = b"};
  EXPECT_EQ(vars_.englishTexts, expected);
  EXPECT_EQ(vars_.languageTexts, expected);
}

TEST_F(TextCatalogueTest, UnopenableSuiteKeyFallsBackToEnglishWithoutStoringIt) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  registry_.setHiveOpenable(Hive::CurrentUser, false);
  EXPECT_NO_THROW(load());
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  EXPECT_EQ(vars_.languageTexts, vars_.englishTexts);
  registry_.setHiveOpenable(Hive::CurrentUser, true);
  EXPECT_EQ(registry_.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);
}

// Read only (the listing, the exporter): the same texts from what is stored, and whatever the
// window would store in its place (English for an unusable language, the default skin) is not.
TEST_F(TextCatalogueTest, AReadOnlyLoadReadsTheStoredLanguageAndStoresNothing) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  files_.addFile(kLanguageDir + "german.lng", "24006=Prozess beenden\n");
  base::loadTextCatalogue(vars_, files_, registry_, base::SettingsAccess::ReadOnly);
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  EXPECT_EQ(registry_.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);

  struct Case {
    std::string language;
    std::string text;
  };
  for (const Case& c : {Case{"german.lng", "Prozess beenden"}, Case{"klingon.lng", "End Process"},
                        Case{"../outside.lng", "End Process"}}) {
    SCOPED_TRACE(c.language);
    FakeRegistry registry;
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, true);
    key->writeString("Language", c.language);
    key->writeString("Skin", "/nowhere/skin.ini");
    base::Environment vars = newVars();
    testing::internal::CaptureStderr();
    base::loadTextCatalogue(vars, files_, registry, base::SettingsAccess::ReadOnly);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(base::lookupText(vars, "24006"), c.text);
    EXPECT_EQ(key->readString("Language"), c.language);
    EXPECT_EQ(key->readString("Skin"), "/nowhere/skin.ini");
    EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"Language", "Skin"}));
  }
}

TEST_F(TextCatalogueTest, MissingEnglishFileFailsNamingIt) {
  files_.addFile(kLanguageDir + "german.lng", "24006=Prozess beenden\n");
  setSuiteValue("Language", "german.lng");
  try {
    load();
    FAIL() << "loading succeeded without english.lng";
  } catch (const platform::FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr(kLanguageDir + "english.lng"));
  }
}

TEST_F(TextCatalogueTest, RefusedWritesDoNotStopLoading) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true);
  registry_.setFailWrites(true);
  ASSERT_NO_THROW(load());
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  EXPECT_EQ(suiteValue("Language"), std::nullopt);
}

// Lookup: the chosen file first, English as the fallback, then substitution and clean-up.
TEST_F(TextCatalogueTest, LooksUpNormalisesAndSubstitutes) {
  struct Case {
    std::string name;
    std::string english;
    std::optional<std::string> chosen;  // content of german.lng, chosen when present
    std::string id, first, second;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"chosen text wins", "24006=End Process", "24006=Prozess beenden", "24006", "", "",
       "Prozess beenden"},
      {"missing from chosen", "24006=End Process", "10001=Datei", "24006", "", "", "End Process"},
      {"blank-only entry in chosen", "24006=End Process", "24006=  \t ", "24006", "", "",
       "End Process"},
      {"first match decides even when empty", "10001=File", "10001=\n10001=Datei", "10001", "", "",
       "File"},
      {"blanks around id, = and end", " \t24006 \t=  \tEnd Process \t ", std::nullopt, "24006", "",
       "", "End Process"},
      {"further = kept", "10001=a=b = c", std::nullopt, "10001", "", "", "a=b = c"},
      {"identifier case ignored", "abC=x", std::nullopt, "ABc", "", "", "x"},
      {"line without = never matches", "24001\n[24001]\n24001=Task Manager", std::nullopt, "24001",
       "", "", "Task Manager"},
      {"first duplicate wins", "10001=First\n10001=Second", std::nullopt, "10001", "", "", "First"},
      {"missing from both", "10001=File", "10002=Bearbeiten", "24006", "", "", ""},
      {"both placeholders, empty second", "24057=End %s (%s2)?", std::nullopt, "24057", "x.exe", "",
       "End x.exe ()?"},
      {"second placeholder filled", "1=%s2|%s|%s2", std::nullopt, "1", "a", "b", "b|a|b"},
      {"ampersands of text and substitute", "24058=Block & %s?", std::nullopt, "24058", "R&D", "",
       "Block && R&&D?"},
      {"capital placeholder stays", "24057=%S and %S2 and %s", std::nullopt, "24057", "x", "y",
       "%S and %S2 and x"},
      {"leading blanks of a leading substitute", "24058=%s will go", std::nullopt, "24058",
       " \t app", "", "app will go"},
      {"CR LF line end", "[English]\r\n10001=File\r10002=Edit\n10003=View\r\n", std::nullopt,
       "10001", "", "", "File"},
      {"lone CR line end", "[English]\r\n10001=File\r10002=Edit\n10003=View\r\n", std::nullopt,
       "10002", "", "", "Edit"},
      {"lone LF line end", "[English]\r\n10001=File\r10002=Edit\n10003=View\r\n", std::nullopt,
       "10003", "", "", "View"},
      {"UTF-8 text kept", "10001=Fichier \xC3\xA9t\xC3\xA9", std::nullopt, "10001", "", "",
       "Fichier \xC3\xA9t\xC3\xA9"},
      {"byte-order mark before English's first entry",
       "\xEF\xBB\xBF"
       "10001=File\n10002=Edit",
       std::nullopt, "10001", "", "", "File"},
      {"byte-order mark before the chosen file's first entry", "10001=File",
       "\xEF\xBB\xBF"
       "10001=Datei\n",
       "10001", "", "", "Datei"},
      {"a mark later in the file is text", "10001=File",
       "10002=x\n\xEF\xBB\xBF"
       "10001=Datei",
       "10001", "", "", "File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", c.english);
    if (c.chosen) {
      files.addFile(kLanguageDir + "german.lng", *c.chosen);
      registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)
          ->writeString("Language", "german.lng");
    }
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);
    EXPECT_EQ(vars.languageTexts == vars.englishTexts, !c.chosen);
    EXPECT_EQ(base::lookupText(vars, c.id, c.first, c.second), c.expected);
  }
}

}  // namespace
