// SPDX-License-Identifier: MIT
#include "base/environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"

namespace {

using platform::Hive;
using platform::KnownFolder;
using platform::OsVersion;
using platform::VersionNumbering;
using platform::fake::FakeFileSystem;
using platform::fake::FakeFolders;
using platform::fake::FakeRegistry;

constexpr const char* kLinuxExe = "/opt/quorvia/tm/tasksmanager";
constexpr const char* kLinuxToolDir = "/opt/quorvia/tm/";
constexpr const char* kWindowsExe = "C:\\Quorvia\\Tools\\tasksmanager.exe";
constexpr const char* kWindowsToolDir = "C:\\Quorvia\\Tools\\";

const OsVersion kXp{5, 1, VersionNumbering::WindowsNT, "5.1.2600"};

// One scripted machine: a Linux system with the tool in /opt/quorvia/tm unless `useWindows`
// moves it to a Windows system with the tool in C:\Quorvia\Tools.
struct Machine {
  Machine() { placeTool(kLinuxExe, kLinuxToolDir, '/'); }

  void useWindows(const OsVersion& version = kXp) {
    folders.setPathSyntax(FakeFolders::windowsSyntax());
    files.setPathSyntax(FakeFolders::windowsSyntax());
    folders.setOsVersion(version);
    placeTool(kWindowsExe, kWindowsToolDir, '\\');
  }

  std::unique_ptr<base::Environment> build(
      base::SettingsAccess access = base::SettingsAccess::StoreDefaults) {
    return base::buildEnvironment(folders, files, registry, access);
  }

  void placeTool(const std::string& exe, const std::string& dir, char delimiter) {
    folders.setExecutablePath(exe);
    toolDir = dir;
    files.addFile(dir + "languages" + delimiter + "english.lng", "24001=Tasks Manager\n");
  }

  FakeFolders folders;
  FakeFileSystem files;
  FakeRegistry registry;
  std::string toolDir;
};

TEST(currentEnvironment, VersionTableAndVersionCheck) {
  struct Case {
    OsVersion version;
    std::string name;
    bool passes;
  };
  const std::vector<Case> cases = {
      {{3, 51, VersionNumbering::WindowsNT, ""}, "nt3.51", false},
      {{4, 0, VersionNumbering::Windows95Line, ""}, "95", false},
      {{4, 0, VersionNumbering::WindowsNT, ""}, "nt4.0", false},
      {{4, 10, VersionNumbering::Windows95Line, ""}, "98", false},
      {{4, 90, VersionNumbering::Windows95Line, ""}, "me", false},
      {{4, 3, VersionNumbering::Windows95Line, ""}, "", false},
      {{5, 0, VersionNumbering::WindowsNT, ""}, "2000", true},
      {{5, 1, VersionNumbering::WindowsNT, ""}, "xp", true},
      {{5, 2, VersionNumbering::WindowsNT, ""}, "", true},
      {{6, 1, VersionNumbering::WindowsNT, ""}, "vista", true},
      {{10, 0, VersionNumbering::WindowsNT, ""}, "", true},
      // Linux: the kernel release names the system, and any kernel passes.
      {{6, 1, VersionNumbering::Own, "6.1.0-18-amd64"}, "6.1.0-18-amd64", true},
      {{4, 90, VersionNumbering::Own, "4.90.1"}, "4.90.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor) + " " +
                 c.version.release);
    EXPECT_EQ(base::osNameOf(c.version), c.name);
    EXPECT_EQ(base::passesVersionCheck(c.version), c.passes);
    Machine m;
    m.folders.setOsVersion(c.version);
    const auto vars = m.build();
    EXPECT_EQ(vars->version.major, c.version.major);
    EXPECT_EQ(vars->version.minor, c.version.minor);
    EXPECT_EQ(vars->version.numbering, c.version.numbering);
    EXPECT_EQ(vars->version.release, c.version.release);
  }
}

TEST(currentEnvironment, FoldersEndWithOneDelimiterOfThePlatform) {
  struct Case {
    bool windows;
    std::string temp;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {true, "", "\\"},
      {true, "C:\\Temp", "C:\\Temp\\"},
      {true, "C:\\Temp\\", "C:\\Temp\\"},
      {true, "C:\\Temp/", "C:\\Temp/"},
      {false, "", "/"},
      {false, "/var/tmp", "/var/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    Machine m;
    if (c.windows) m.useWindows();
    m.folders.setKnownFolder(KnownFolder::Temp, c.temp);
    EXPECT_EQ(m.build()->tempDir, c.expected);
  }
}

TEST(currentEnvironment, SuiteSettingsDefaultsAreStored) {
  // The suite key exists already, so that the catalogue needs no write.
  const auto withSuiteKey = [](FakeRegistry& r) {
    r.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString("Language", "english.lng");
  };
  struct Case {
    const char* name;
    std::function<void(FakeRegistry&)> prepare;
    std::optional<std::int32_t> storedMax, storedDelete;
  };
  const std::vector<Case> cases = {
      {"first start", [](FakeRegistry&) {}, 60, 1},
      {"stored values are kept",
       [](FakeRegistry& r) {
         auto key = r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true);
         key->writeNumber("BackupsMax", 10);
         key->writeNumber("BackupsDelete", 0);
       },
       10, 0},
      {"only the missing value is written",
       [](FakeRegistry& r) {
         r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true)->writeNumber("backupsmax", 5);
       },
       5, 1},
      {"key cannot be opened",
       [&](FakeRegistry& r) {
         withSuiteKey(r);
         r.setFailWrites(true);  // the missing settings key cannot be created
       },
       std::nullopt, std::nullopt},
      {"store refuses the writes",
       [&](FakeRegistry& r) {
         withSuiteKey(r);
         r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true);
         r.setFailWrites(true);
       },
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.prepare(m.registry);
    EXPECT_NO_THROW(m.build());
    auto key = m.registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false);
    EXPECT_EQ(key ? key->readNumber("BackupsMax") : std::nullopt, c.storedMax);
    EXPECT_EQ(key ? key->readNumber("BackupsDelete") : std::nullopt, c.storedDelete);
  }
}

TEST(currentEnvironment, LaterStartKeepsWhatTheSuiteStored) {
  Machine m;
  m.build();
  m.registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false)
      ->writeNumber("BackupsMax", 30);
  m.build();
  auto key = m.registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readNumber("BackupsMax"), 30);
  EXPECT_EQ(key->readNumber("BackupsDelete"), 1);
}

// The listing's and the exporter's record: the same texts from what is stored, nothing stored.
TEST(currentEnvironment, AReadOnlyBuildCreatesNoKeyAndWritesNoValue) {
  Machine m;
  m.files.addFile(m.toolDir + "languages/german.lng", "24001=Aufgabenverwaltung\n");
  const auto vars = m.build(base::SettingsAccess::ReadOnly);
  EXPECT_EQ(vars->toolDir, kLinuxToolDir);
  EXPECT_EQ(vars->languageTexts, std::vector<std::string>{"24001=Tasks Manager"});
  EXPECT_EQ(m.registry.openKey(Hive::CurrentUser, base::kSuiteKey, false), nullptr);
  EXPECT_EQ(m.registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false), nullptr);

  // A stored language is read; one that cannot be used gives English and stays stored as it is.
  for (const std::string language : {"german.lng", "missing.lng"}) {
    SCOPED_TRACE(language);
    FakeRegistry registry;
    registry.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString("Language", language);
    const auto read =
        base::buildEnvironment(m.folders, m.files, registry, base::SettingsAccess::ReadOnly);
    EXPECT_EQ(read->languageTexts,
              std::vector<std::string>{language == "german.lng" ? "24001=Aufgabenverwaltung"
                                                                : "24001=Tasks Manager"});
    EXPECT_EQ(read->notices.size(), language == "german.lng" ? 0u : 1u);
    auto key = registry.openKey(Hive::CurrentUser, base::kSuiteKey, false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->valueNames(), std::vector<std::string>{"Language"});
    EXPECT_EQ(key->readString("Language"), language);
    EXPECT_EQ(registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false), nullptr);
  }

  // The window's build on the same empty store stores the defaults.
  m.build(base::SettingsAccess::StoreDefaults);
  auto suite = m.registry.openKey(Hive::CurrentUser, base::kSuiteKey, false);
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->readString("Language"), "english.lng");
  EXPECT_TRUE(suite->valueExists("Skin"));
  EXPECT_NE(m.registry.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, false), nullptr);
}

TEST(currentEnvironment, ToolFolderAndCatalogue) {
  Machine m;
  const auto vars = m.build();
  EXPECT_EQ(vars->toolDir, kLinuxToolDir);
  EXPECT_EQ(vars->englishTexts, std::vector<std::string>{"24001=Tasks Manager"});
  EXPECT_EQ(vars->languageTexts, vars->englishTexts);

  m.useWindows();
  EXPECT_EQ(m.build()->toolDir, kWindowsToolDir);
}

TEST(currentEnvironment, MissingLanguageFileStopsTheBuild) {
  Machine m;
  m.files.removeFile(std::string(kLinuxToolDir) + "languages/english.lng");
  try {
    m.build();
    FAIL() << "built without a language file";
  } catch (const platform::FileError& error) {
    EXPECT_NE(std::string(error.what()).find("english.lng"), std::string::npos) << error.what();
  }
}

TEST(currentEnvironment, ProgramWideRecord) {
  base::releaseEnvironment();
  EXPECT_FALSE(base::hasEnvironment());
  EXPECT_THROW(base::currentEnvironment(), std::logic_error);

  Machine m;
  auto vars = m.build();
  const base::Environment* built = vars.get();
  base::installEnvironment(std::move(vars));
  EXPECT_TRUE(base::hasEnvironment());
  EXPECT_EQ(&base::currentEnvironment(), built);

  base::releaseEnvironment();
  EXPECT_FALSE(base::hasEnvironment());
  EXPECT_THROW(base::currentEnvironment(), std::logic_error);
}

}  // namespace
