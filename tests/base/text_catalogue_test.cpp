// SPDX-License-Identifier: MIT
#include "base/text_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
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

// Ends in a slash because the paths below are made by plain concatenation.
const std::string kToolDir = "/opt/quorvia/";
const std::string kLanguageDir = kToolDir + "languages/";
// The skin path that a storing load writes when no skin is stored or the stored one's file is
// gone.
const std::string kDefaultSkin = kToolDir + "skins/Default/skin.ini";

// Gives the two things a load needs from its environment, the tool's folder and the path syntax.
// The load fills the text lists and notices of the same object, so tests that load more than once
// take a new one each time.
base::Environment newVars() {
  base::Environment vars;
  vars.toolDir = kToolDir;
  vars.syntax = FakeFolders::linuxSyntax();
  return vars;
}

// GoogleTest builds a new fixture for each test, so files and registry start empty. The table
// tests make their own fakes for each row instead, so that nothing stored by one row reaches the
// next.
class TextCatalogueTest : public ::testing::Test {
 protected:
  // Passing true creates the suite key when it is absent, so the returned pointer can be used at
  // once.
  void setSuiteValue(const char* name, const std::string& data) {
    registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString(name, data);
  }
  // Also creates the key. A test that must show the key was not created therefore opens it itself
  // with false and expects null.
  std::optional<std::string> suiteValue(const char* name) {
    return registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true)->readString(name);
  }
  // Loads with the default arguments: defaults are stored and no desktop locale is given, so
  // without a stored language the result is English.
  void load() { base::loadTextCatalogue(vars_, files_, registry_); }

  FakeFileSystem files_;
  FakeRegistry registry_;
  base::Environment vars_ = newVars();
};

// Loading: what the suite key says, what lies in the language folder, what gets stored.
TEST_F(TextCatalogueTest, ChoosesLanguageAndSkinAndStoresDefaults) {
  // Language and skin are judged separately: a missing language file leaves a good skin alone, and
  // a missing skin file leaves the language alone.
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
    // The key stays open across the load, and the checks below read through it what the load has
    // written.
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, true);
    if (c.language) key->writeString("Language", *c.language);
    if (c.skin) key->writeString("Skin", *c.skin);

    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);

    EXPECT_EQ(key->readString("Language"), c.expectedLanguage);
    // Choosing English makes both lists equal. The two files differ in their text, so equal lists
    // mean that german.lng was not the one read.
    EXPECT_EQ(vars.languageTexts == vars.englishTexts, c.expectedLanguage != "german.lng");
    EXPECT_EQ(key->readString("Skin"), c.expectedSkin);
    EXPECT_EQ(base::lookupText(vars, "24006"),
              c.expectedLanguage == "german.lng" ? "Prozess beenden" : "End Process");
  }
}

// A stored language names a file in the language folder and nothing else; whatever cannot be
// read as one gives English, stores it, and says why.
TEST_F(TextCatalogueTest, ALanguageThatIsNoFileOfTheFolderFallsBackToEnglishAndSaysSo) {
  // Each row stores one unusable language; all rows share the same expected outcome, except for
  // the name the notice must contain.
  struct Case {
    std::string name;
    platform::PathSyntax syntax;
    std::string language;
    std::string named;  // what the message must name
  };
  const platform::PathSyntax linux = FakeFolders::linuxSyntax();
  const platform::PathSyntax windows = FakeFolders::windowsSyntax();
  const std::string windowsDir = "C:\\Quorvia\\languages\\";
  // The rows for \"..\" and \".\" expect the quotes too, since a bare full stop would be found in
  // almost any sentence.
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
    // Only the Windows syntax has drive letters, so this flag tells which folder layout the row
    // needs.
    const bool onWindows = c.syntax.driveColon;
    const std::string toolDir = onWindows ? "C:\\Quorvia\\" : kToolDir;
    const std::string languageDir = onWindows ? windowsDir : kLanguageDir;
    FakeRegistry registry;
    FakeFileSystem files;
    // The file system and the environment get the same syntax; otherwise the two could disagree on
    // whether a backslash separates folders.
    files.setPathSyntax(c.syntax);
    files.addFile(languageDir + "english.lng", "24006=End Process\n");
    files.addFile(languageDir + "sub/german.lng", "24006=Prozess beenden\n");
    // The files outside the folder do exist, so English in the result comes from refusing the path
    // and not from a file that could not be found.
    files.addFile(toolDir + "outside.lng", "24006=Outside\n");
    files.addFile("/etc/outside.lng", "24006=Outside\n");
    // The first line is a proper entry, so a load that accepted the file would answer \"Huge\".
    // With 2 * 1048576 filler bytes after it, the size is what rules it out.
    files.addFile(languageDir + "huge.lng",
                  "24006=Huge\n" + std::string(std::size_t{2} << 20, '#'));
    files.addDirectory(languageDir + "folder.lng");
    registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString("Language", c.language);

    base::Environment vars;
    vars.toolDir = toolDir;
    vars.syntax = c.syntax;
    // The notice is also written to stderr; it is captured here so that the last check can compare
    // it with the one kept in the environment.
    testing::internal::CaptureStderr();
    base::loadTextCatalogue(vars, files, registry);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(base::lookupText(vars, "24006"), "End Process");
    EXPECT_EQ(vars.languageTexts, vars.englishTexts);
    // The unusable name is replaced in the registry, so the next load finds a language it can use.
    EXPECT_EQ(registry.openKey(Hive::CurrentUser, base::kSuiteKey, false)->readString("Language"),
              "english.lng");
    // Has to be an ASSERT, because the checks below index the first notice.
    ASSERT_EQ(vars.notices.size(), 1u);
    EXPECT_THAT(vars.notices[0], HasSubstr(c.named));
    EXPECT_THAT(vars.notices[0], HasSubstr("English"));
    EXPECT_THAT(said, HasSubstr(vars.notices[0]));
  }
}

// The name \"..german.lng\" begins with two dots yet is an ordinary file of the folder, so a test
// for a leading \"..\" alone would refuse too much.
TEST_F(TextCatalogueTest, AUsableOrEmptyLanguageSaysNothing) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  files_.addFile(kLanguageDir + "..german.lng", "24006=Prozess beenden\n");
  for (const std::string language : {"", "english.lng", "..german.lng"}) {
    SCOPED_TRACE(language);
    // All rounds share the fixture's registry, so each one overwrites the language that the round
    // before left behind.
    setSuiteValue("Language", language);
    // A new environment for each round keeps notices of an earlier load out of the count.
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files_, registry_);
    EXPECT_TRUE(vars.notices.empty());
    EXPECT_EQ(suiteValue("Language"), language.empty() ? "english.lng" : language);
    EXPECT_EQ(base::lookupText(vars, "24006"),
              language == "..german.lng" ? "Prozess beenden" : "End Process");
  }
}

TEST_F(TextCatalogueTest, EnglishChoiceFillsBothListsWithNormalisedLines) {
  // Blanks go at both ends of a line and before the first equals sign; those after it stay until
  // the lookup trims them. So \"  24006 \\t=  End Process \\t\" becomes \"24006=  End Process\".
  // Empty lines and lines without an equals sign keep their place, and the final line end adds no
  // extra entry.
  files_.addFile(kLanguageDir + "english.lng",
                 "[English]\r\n  24006 \t=  End Process \t\r\n\r\n  header \n10001= a = b \n");
  load();
  const std::vector<std::string> expected = {"[English]", "24006=  End Process", "", "header",
                                             "10001= a = b"};
  EXPECT_EQ(vars_.englishTexts, expected);
  // With English chosen, the list of the chosen language holds the same lines, so a lookup can go
  // through both lists in the same way.
  EXPECT_EQ(vars_.languageTexts, expected);
}

TEST_F(TextCatalogueTest, UnopenableSuiteKeyFallsBackToEnglishWithoutStoringIt) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  // From here on the current user's hive cannot be opened, so the load can neither read a choice
  // nor store one.
  registry_.setHiveOpenable(Hive::CurrentUser, false);
  EXPECT_NO_THROW(load());
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  EXPECT_EQ(vars_.languageTexts, vars_.englishTexts);
  // The hive is made openable again only so that the check can look inside. Null then means that
  // the key does not exist, not that opening was refused.
  registry_.setHiveOpenable(Hive::CurrentUser, true);
  EXPECT_EQ(registry_.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);
}

// Read only (the listing, the exporter): the same texts from what is stored, and whatever the
// window would store in its place (English for an unusable language, the default skin) is not.
TEST_F(TextCatalogueTest, AReadOnlyLoadReadsTheStoredLanguageAndStoresNothing) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  files_.addFile(kLanguageDir + "german.lng", "24006=Prozess beenden\n");
  // The first load meets an empty registry. It must not even create the suite key, which the null
  // below shows.
  base::loadTextCatalogue(vars_, files_, registry_, base::SettingsAccess::ReadOnly);
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  EXPECT_EQ(registry_.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);

  struct Case {
    std::string language;
    std::string text;
  };
  // The two unusable languages are spoken as English, but the stored value stays as the user left
  // it.
  for (const Case& c : {Case{"german.lng", "Prozess beenden"}, Case{"klingon.lng", "End Process"},
                        Case{"../outside.lng", "End Process"}}) {
    SCOPED_TRACE(c.language);
    FakeRegistry registry;
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, true);
    key->writeString("Language", c.language);
    // No such file exists, so a storing load would replace this value with the default skin.
    key->writeString("Skin", "/nowhere/skin.ini");
    base::Environment vars = newVars();
    // An unusable language may be reported on stderr. The capture keeps that out of the test's
    // output, and its text is dropped because this test is about the registry.
    testing::internal::CaptureStderr();
    base::loadTextCatalogue(vars, files_, registry, base::SettingsAccess::ReadOnly);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(base::lookupText(vars, "24006"), c.text);
    EXPECT_EQ(key->readString("Language"), c.language);
    EXPECT_EQ(key->readString("Skin"), "/nowhere/skin.ini");
    // Comparing the whole list of names also catches a value that was added beside the two.
    EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"Language", "Skin"}));
  }
}

// English is needed even when the chosen file is there, since it supplies the texts that file
// lacks. Without it the load throws instead of going on with half a catalogue.
TEST_F(TextCatalogueTest, MissingEnglishFileFailsNamingIt) {
  files_.addFile(kLanguageDir + "german.lng", "24006=Prozess beenden\n");
  setSuiteValue("Language", "german.lng");
  // Caught by hand because the message is checked as well. FAIL covers a load that does not throw,
  // and an exception of another type leaves the test body and fails it too.
  try {
    load();
    FAIL() << "loading succeeded without english.lng";
  } catch (const platform::FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr(kLanguageDir + "english.lng"));
  }
}

TEST_F(TextCatalogueTest, RefusedWritesDoNotStopLoading) {
  files_.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
  // The key is created before writes are refused, so the load can open it and only the storing of
  // values fails.
  registry_.openKey(Hive::CurrentUser, base::kSuiteKey, true);
  registry_.setFailWrites(true);
  ASSERT_NO_THROW(load());
  EXPECT_EQ(base::lookupText(vars_, "24006"), "End Process");
  // Shows that the refusal took effect: the load went on although the default language was not
  // stored.
  EXPECT_EQ(suiteValue("Language"), std::nullopt);
}

// Lookup: the chosen file first, English as the fallback, then substitution and clean-up.
TEST_F(TextCatalogueTest, LooksUpNormalisesAndSubstitutes) {
  struct Case {
    std::string name;
    std::string english;
    std::optional<std::string> chosen;  // content of german.lng, chosen when present
    // The identifier to look up, then the substitutes for %s and %s2.
    std::string id, first, second;
    std::string expected;
  };
  // The order of the steps shows in the results. %s2 has to be filled before %s, or \"%s2|%s|%s2\"
  // with a and b would give \"a2|a|a2\" and not \"b|a|b\". Trimming comes after filling, so a
  // substitute's leading blanks go as well. Ampersands are doubled in the text and in the
  // substitute: \"Block & %s?\" with \"R&D\" gives \"Block && R&&D?\".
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
    // A row without chosen content stores no language, so the load takes English for both lists.
    if (c.chosen) {
      files.addFile(kLanguageDir + "german.lng", *c.chosen);
      registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)
          ->writeString("Language", "german.lng");
    }
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);
    // Holds only while each row's chosen content differs from its English content; a new row with
    // the same lines in both would fail here.
    EXPECT_EQ(vars.languageTexts == vars.englishTexts, !c.chosen);
    EXPECT_EQ(base::lookupText(vars, c.id, c.first, c.second), c.expected);
  }
}

// The first start (no stored language) follows the desktop's locale and stores what it found;
// a stored choice stays whatever the desktop says.
TEST_F(TextCatalogueTest, TheFirstStartFollowsTheDesktopLocaleAndTheChoiceStays) {
  // Each row is loaded twice, once storing and once read only, and both must speak the same text.
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::string desktopLocale;
    std::string expectedFile;
    std::string expectedText;
  };
  // Encoding and modifier are cut off and a dash counts as an underscore. Then a file with the
  // exact locale wins, and after that the first file of the same language by name. For pt_AO no
  // file is exact, so the language pt decides, and brazilian.lng comes before portuguese.lng.
  const std::vector<Case> cases = {
      {"exact locale with encoding", std::nullopt, "pt_BR.UTF-8", "brazilian.lng",
       "Finalizar processo"},
      {"exact locale before the language's other file", std::nullopt, "pt_PT.UTF-8",
       "portuguese.lng", "Terminar processo"},
      {"by language only", std::nullopt, "de_AT.UTF-8", "german.lng", "Prozess beenden"},
      {"language without country", std::nullopt, "de", "german.lng", "Prozess beenden"},
      {"first file of the language by name", std::nullopt, "pt_AO", "brazilian.lng",
       "Finalizar processo"},
      {"modifier ignored", std::nullopt, "de_DE.UTF-8@euro", "german.lng", "Prozess beenden"},
      {"dash spelling", std::nullopt, "de-CH", "german.lng", "Prozess beenden"},
      {"no file fits", std::nullopt, "tlh_QO.UTF-8", "english.lng", "End Process"},
      {"English desktop", std::nullopt, "en_GB.UTF-8", "english.lng", "End Process"},
      {"C locale", std::nullopt, "C.UTF-8", "english.lng", "End Process"},
      {"POSIX locale", std::nullopt, "POSIX", "english.lng", "End Process"},
      {"no locale", std::nullopt, "", "english.lng", "End Process"},
      {"empty stored value is a first start", "", "de_DE.UTF-8", "german.lng", "Prozess beenden"},
      {"stored English stays", "english.lng", "de_DE.UTF-8", "english.lng", "End Process"},
      {"stored choice stays", "brazilian.lng", "de_DE.UTF-8", "brazilian.lng",
       "Finalizar processo"},
      {"a locale line that is no locale is passed over", std::nullopt, "xx_YY", "english.lng",
       "End Process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", "[English]\nLocale=en\n24006=End Process\n");
    files.addFile(kLanguageDir + "german.lng", "[German]\nLocale=de\n24006=Prozess beenden\n");
    files.addFile(kLanguageDir + "brazilian.lng",
                  "[Portuguese]\nLocale=pt_BR\n24006=Finalizar processo\n");
    files.addFile(kLanguageDir + "portuguese.lng",
                  "[Portuguese]\nLocale=pt_PT\n24006=Terminar processo\n");
    files.addFile(kLanguageDir + "nolocale.lng", "24006=Ohne\n");
    // The line begins like the locale xx_YY but is not one as a whole; comparing only the
    // beginning would choose this file for the xx_YY desktop.
    files.addFile(kLanguageDir + "hostile.lng", "Locale=xx_YY/../../etc\n24006=Hostile\n");
    // Its locale would fit the tlh_QO desktop. That row expects English, so the extension has to
    // be looked at before the content.
    files.addFile(kLanguageDir + "notes.txt", "Locale=tlh\n24006=Not a language file\n");
    // This locale is well formed and fits the xx_YY desktop exactly, so only the size keeps the
    // file from being chosen.
    files.addFile(kLanguageDir + "huge.lng",
                  "Locale=xx_YY\n24006=Huge\n" + std::string(std::size_t{2} << 20, '#'));
    // A folder with a language file's extension must be passed over without a notice.
    files.addDirectory(kLanguageDir + "folder.lng");
    // The key exists here even when no language is stored, so a missing value is enough to make a
    // first start. The read-only half below has no key at all in those rows.
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, true);
    if (c.stored) key->writeString("Language", *c.stored);

    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry, base::SettingsAccess::StoreDefaults,
                            c.desktopLocale);
    EXPECT_EQ(key->readString("Language"), c.expectedFile);
    EXPECT_EQ(base::lookupText(vars, "24006"), c.expectedText);
    // Finding no file for the desktop is an ordinary outcome, not a failed choice, so English
    // comes without a notice.
    EXPECT_TRUE(vars.notices.empty());

    // Read only, the same language is spoken and nothing is stored.
    FakeRegistry untouched;
    base::Environment readOnly = newVars();
    if (c.stored) {
      untouched.openKey(Hive::CurrentUser, base::kSuiteKey, true)
          ->writeString("Language", *c.stored);
    }
    base::loadTextCatalogue(readOnly, files, untouched, base::SettingsAccess::ReadOnly,
                            c.desktopLocale);
    EXPECT_EQ(base::lookupText(readOnly, "24006"), c.expectedText);
    // Rows with a stored language created the key themselves, so only the others can show that the
    // load did not.
    if (!c.stored) {
      EXPECT_EQ(untouched.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);
    }
  }
}

TEST(DesktopMessagesLocale, TakesTheFirstSetOfLcAllLcMessagesAndLang) {
  struct Case {
    std::string lcAll, lcMessages, lang, expected;
  };
  // An empty variable counts as not set and passes the question on. \"C\" is a value like the
  // others: set in LC_ALL, it wins over the French and German locales behind it.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"", "", "de_DE.UTF-8", "de_DE.UTF-8"},
      {"", "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
      {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"},
      {"C", "fr_FR.UTF-8", "de_DE.UTF-8", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeFolders folders;
    // All three are set in every row, some to the empty string, so the rows test empty variables
    // and not absent ones.
    folders.setEnvironmentVariable("LC_ALL", c.lcAll);
    folders.setEnvironmentVariable("LC_MESSAGES", c.lcMessages);
    folders.setEnvironmentVariable("LANG", c.lang);
    EXPECT_EQ(base::desktopMessagesLocale(folders), c.expected);
  }
}

// Plural forms: the key of the count's category under the file's locale, the plain text where
// the file lacks that key, English (with English's rule) where the file lacks the text.
TEST_F(TextCatalogueTest, LooksUpThePluralFormOfACount) {
  // The [one] key of 24180 stands before the plain one, so a lookup that compared only the
  // beginning of a key would take the wrong line. 24187 has no [other] key, so a count of 5 has to
  // fall back to its plain text.
  const std::string english =
      "[English]\nLocale=en\n"
      "24180[one]=%s of %s2 process\n24180=%s of %s2 processes\n24180[other]=%s of %s2 processes\n"
      "24187=%s2 things\n24187[one]=one thing\n";
  struct Case {
    std::string name;
    std::optional<std::string> chosen;
    std::string id;
    std::int64_t count;
    std::string expected;
  };
  // The few form carries a mark of its own because its words are otherwise those of the many form.
  // The file has no 24187, which sends that lookup to English.
  const std::string russian =
      "[Russian]\nLocale=ru\n24180=%s из %s2 процессов\n24180[one]=%s из %s2 процесса\n"
      "24180[few]=%s из %s2 процессов (few)\n24180[many]=%s из %s2 процессов\n";
  // Each form names its category, so the result shows which key was taken. One and two have no
  // placeholder; the figure passed for them is simply not used.
  const std::string arabic =
      "[Arabic]\nLocale=ar\n24180=other %s2\n24180[zero]=zero %s2\n24180[one]=one\n"
      "24180[two]=two\n24180[few]=few %s2\n24180[many]=many %s2\n24180[other]=other %s2\n";
  // Keys without a closing bracket, with an unknown category, with text after the bracket or with
  // a blank before it. Count 1 asks for [one] in German, and none of these may answer for it, so
  // the plain text is used.
  const std::string hostile =
      "[Hostile]\nLocale=de\n24180[=broken\n24180[one=broken\n"
      "24180[singular]=not a category\n24180[one]x=trailing\n24180 [one]=spaced\n"
      "24180=%s von %s2 Prozessen\n";
  // The category comes from the rule of the file that supplies the text. In Russian 21 is one, 22
  // is few, but 11 and 12 are many; in Arabic 103 is few, 111 many and 100 other.
  const std::vector<Case> cases = {
      {"English one", std::nullopt, "24180", 1, "1 of 1 process"},
      {"English other", std::nullopt, "24180", 2, "1 of 2 processes"},
      {"English zero is other", std::nullopt, "24180", 0, "1 of 0 processes"},
      {"English negative one", std::nullopt, "24180", -1, "1 of -1 process"},
      {"English huge", std::nullopt, "24180", INT64_MAX, "1 of x processes"},
      {"English most negative", std::nullopt, "24180", INT64_MIN, "1 of x processes"},
      {"English without the other key takes the plain text", std::nullopt, "24187", 5, "5 things"},
      {"Russian one", russian, "24180", 21, "1 из 21 процесса"},
      {"Russian few", russian, "24180", 3, "1 из 3 процессов (few)"},
      {"Russian few after twenty", russian, "24180", 22, "1 из 22 процессов (few)"},
      {"Russian many for the teens", russian, "24180", 12, "1 из 12 процессов"},
      {"Russian many for eleven", russian, "24180", 11, "1 из 11 процессов"},
      {"Russian lacks the text: English with its rule", russian, "24187", 1, "one thing"},
      {"Arabic zero", arabic, "24180", 0, "zero 0"},
      {"Arabic one", arabic, "24180", 1, "one"},
      {"Arabic two", arabic, "24180", 2, "two"},
      {"Arabic few", arabic, "24180", 103, "few 103"},
      {"Arabic many", arabic, "24180", 111, "many 111"},
      {"Arabic other", arabic, "24180", 100, "other 100"},
      {"broken keys are never a form", hostile, "24180", 1, "1 von 1 Prozessen"},
      {"broken keys for other counts too", hostile, "24180", 7, "1 von 7 Prozessen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", english);
    if (c.chosen) {
      files.addFile(kLanguageDir + "chosen.lng", *c.chosen);
      registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)
          ->writeString("Language", "chosen.lng");
    }
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);
    const bool extreme = c.count == INT64_MAX || c.count == INT64_MIN;
    // The count only chooses the form; the figure shown is whatever text the caller passes. For
    // the two extreme counts a short \"x\" makes that visible.
    const std::string figure = extreme ? "x" : std::to_string(c.count);
    EXPECT_EQ(base::lookupPlural(vars, c.id, c.count, "1", figure), c.expected);
    // The plain lookup never takes a plural key for its text, wherever the key stands.
    if (!c.chosen) {
      // The count form is skipped although both figures are 1: the result is the plain
      // \"processes\" line. Only rows without a chosen file can expect this English text.
      EXPECT_EQ(base::lookupText(vars, "24180", "1", "1"), "1 of 1 processes");
    }
  }
}

TEST_F(TextCatalogueTest, TheLanguageFileNamesItsLocaleAndDirection) {
  struct Case {
    std::string content;
    std::string locale;
    bool rightToLeft;
  };
  // A dash in the locale becomes an underscore, and a value that is not a locale, such as a path,
  // 40 letters or an empty one, gives \"en\". The direction follows the language, so ar_EG runs
  // right to left like ar. A Direction= line overrules that in any case of letters, and an unknown
  // word there is ignored.
  const std::vector<Case> cases = {
      {"24006=x\n", "en", false},
      {"Locale=de\n", "de", false},
      {"Locale=pt-BR\n", "pt_BR", false},
      {"Locale=ar\n", "ar", true},
      {"Locale=ar_EG\n", "ar_EG", true},
      {"Locale=he\n", "he", true},
      {"Locale=ar\nDirection=ltr\n", "ar", false},
      {"Locale=de\nDirection=RTL\n", "de", true},
      {"Locale=de\nDirection=sideways\n", "de", false},
      {"Locale=../../etc\n", "en", false},
      {"Locale=" + std::string(40, 'a') + "\n", "en", false},
      {"Locale=\n", "en", false},
      {"Locale=arabic;rm\n", "en", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", "Locale=en\n24006=End Process\n");
    // The content is written as given, so the first row is a file with no Locale= line at all.
    files.addFile(kLanguageDir + "chosen.lng", c.content);
    registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", "chosen.lng");
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);
    EXPECT_EQ(base::catalogueLocale(vars), c.locale);
    EXPECT_EQ(base::catalogueIsRightToLeft(vars), c.rightToLeft);
  }
}

// The help opens in the chosen language where its page is there, else in English.
TEST_F(TextCatalogueTest, TheHelpPageIsTheChosenLanguagesWhereItHasOne) {
  // Pages and expected result are relative to the help folder.
  struct Case {
    std::string name;
    std::string locale;  // of the chosen file; empty: English without a Locale= line
    std::vector<std::string> pages;
    std::string expected;
  };
  const std::string help = kToolDir + "help/";
  // The search goes from the full locale to the language and then to the English page. pt_BR has
  // pages in both folders and takes its own; de_AT has none and takes the one in de. A folder
  // alone is not enough: fr holds only index.html, so the English page opens.
  const std::vector<Case> cases = {
      {"the locale's own folder",
       "pt_BR",
       {"pt_BR/Ostrel.html", "pt/Ostrel.html"},
       "pt_BR/Ostrel.html"},
      {"the language's folder", "de_AT", {"de/Ostrel.html"}, "de/Ostrel.html"},
      {"no translated page", "fr", {"de/Ostrel.html"}, "Ostrel.html"},
      {"a folder without the page", "fr", {"fr/index.html"}, "Ostrel.html"},
      {"English", "", {"de/Ostrel.html"}, "Ostrel.html"},
      {"a locale that names a path is no locale",
       "../../etc",
       {"../../etc/Ostrel.html"},
       "Ostrel.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry;
    FakeFileSystem files;
    files.addFile(kLanguageDir + "english.lng", "24006=End Process\n");
    files.addFile(kLanguageDir + "chosen.lng", "Locale=" + c.locale + "\n24006=x\n");
    // The English page is there in every row, so the last fallback always has a file to name.
    files.addFile(help + "Ostrel.html", "English");
    // The page behind the path-like locale is added as well, so the English result comes from
    // rejecting the locale and not from a missing file.
    for (const std::string& page : c.pages) files.addFile(help + page, "translated");
    registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", c.locale.empty() ? "english.lng" : "chosen.lng");
    base::Environment vars = newVars();
    base::loadTextCatalogue(vars, files, registry);
    EXPECT_EQ(base::localisedHelpPage(vars, files, help, "Ostrel.html"), help + c.expected);
  }
}

}  // namespace
