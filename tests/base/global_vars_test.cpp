// SPDX-License-Identifier: MIT
#include "base/global_vars.h"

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

  std::unique_ptr<base::Environment> build() {
    return base::buildEnvironment(folders, files, registry);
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
    EXPECT_EQ(vars->osName, c.name);
    EXPECT_EQ(vars->osMajorVersion, c.version.major);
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

TEST(currentEnvironment, EnvironmentFoldersOnXpGetNoFallbacks) {
  Machine m;
  m.useWindows();
  m.folders.setKnownFolder(KnownFolder::OperatingSystem, "C:\\WINDOWS");
  m.folders.setKnownFolder(KnownFolder::UserProfile, "C:\\Documents and Settings\\ann");
  m.folders.setKnownFolder(KnownFolder::SystemPrograms, "C:\\WINDOWS\\system32");
  const auto vars = m.build();
  EXPECT_EQ(vars->windowsDir, "C:\\WINDOWS\\");
  EXPECT_EQ(vars->systemDir, "C:\\WINDOWS\\system32\\");
  EXPECT_EQ(vars->userProfileDir, "C:\\Documents and Settings\\ann\\");
  for (const std::string* unset :
       {&vars->appDataDir, &vars->programFilesDir, &vars->commonFilesDir, &vars->allUsersDir}) {
    EXPECT_EQ(*unset, "\\");
  }
}

TEST(currentEnvironment, NinetyEightAndMeDeriveUnsetFoldersFromTheWindowsFolder) {
  for (const OsVersion& version : {OsVersion{4, 10, VersionNumbering::Windows95Line, ""},
                                   OsVersion{4, 90, VersionNumbering::Windows95Line, ""}}) {
    SCOPED_TRACE(version.minor);
    Machine m;
    m.useWindows(version);
    m.folders.setKnownFolder(KnownFolder::OperatingSystem, "C:\\WINDOWS");
    m.folders.setKnownFolder(KnownFolder::CommonFiles, "E:\\Shared");
    const auto vars = m.build();
    EXPECT_EQ(vars->appDataDir, "C:\\WINDOWS\\Application Data\\");
    EXPECT_EQ(vars->programFilesDir, "C:\\program files\\");
    EXPECT_EQ(vars->commonFilesDir, "E:\\Shared\\");
    EXPECT_EQ(vars->allUsersDir, "C:\\WINDOWS\\All Users\\");
    EXPECT_EQ(vars->userProfileDir, "C:\\WINDOWS\\");
    EXPECT_EQ(vars->systemDir, "\\");
    // The shell folders fall back on the derived profile folders.
    EXPECT_EQ(vars->startupDir, "C:\\WINDOWS\\Start Menu\\Programs\\Startup\\");
    EXPECT_EQ(vars->commonProgramsDir, "C:\\WINDOWS\\All Users\\Start Menu\\Programs\\");

    m.folders.setKnownFolder(KnownFolder::CommonFiles, "");
    EXPECT_EQ(m.build()->commonFilesDir, "C:\\program files\\Common Files\\");
  }
}

TEST(currentEnvironment, ShellFoldersWithTheirFallbacks) {
  const platform::ShellFolders user{"D:\\Start", "D:\\Menu\\", ""};
  const platform::ShellFolders machine{"E:\\CommonStart\\", "E:\\CommonMenu", "E:\\CommonProgs"};
  struct Case {
    std::optional<platform::ShellFolders> user, machine;
    std::vector<std::string> expected;  // fields 9 to 14 in field order
  };
  const std::vector<Case> cases = {
      {std::nullopt,
       std::nullopt,
       {"C:\\Users\\ann\\Start Menu\\Programs\\Startup\\",
        "C:\\ProgramData\\Start Menu\\Programs\\Startup\\", "C:\\Users\\ann\\Start Menu\\",
        "C:\\ProgramData\\Start Menu\\", "C:\\Users\\ann\\Start Menu\\Programs\\",
        "C:\\ProgramData\\Start Menu\\Programs\\"}},
      // A value the opened key lacks is a lone delimiter, not the fallback.
      {user,
       std::nullopt,
       {"D:\\Start\\", "C:\\ProgramData\\Start Menu\\Programs\\Startup\\", "D:\\Menu\\",
        "C:\\ProgramData\\Start Menu\\", "\\", "C:\\ProgramData\\Start Menu\\Programs\\"}},
      {std::nullopt,
       machine,
       {"C:\\Users\\ann\\Start Menu\\Programs\\Startup\\", "E:\\CommonStart\\",
        "C:\\Users\\ann\\Start Menu\\", "E:\\CommonMenu\\",
        "C:\\Users\\ann\\Start Menu\\Programs\\", "E:\\CommonProgs\\"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Machine m;
    m.useWindows();
    m.folders.setKnownFolder(KnownFolder::UserProfile, "C:\\Users\\ann");
    m.folders.setKnownFolder(KnownFolder::AllUsers, "C:\\ProgramData");
    m.folders.setShellFolders(Hive::CurrentUser, cases[i].user);
    m.folders.setShellFolders(Hive::LocalMachine, cases[i].machine);
    const auto vars = m.build();
    const std::vector<std::string> fields = {vars->startupDir,   vars->commonStartupDir,
                                             vars->startMenuDir, vars->commonStartMenuDir,
                                             vars->programsDir,  vars->commonProgramsDir};
    EXPECT_EQ(fields, cases[i].expected);
  }
}

TEST(currentEnvironment, ShellFolderFallbacksUseThePlatformDelimiter) {
  Machine m;
  m.folders.setKnownFolder(KnownFolder::UserProfile, "/home/ann");
  const auto vars = m.build();
  EXPECT_EQ(vars->startupDir, "/home/ann/Start Menu/Programs/Startup/");
  EXPECT_EQ(vars->commonStartMenuDir, "/Start Menu/");
}

TEST(currentEnvironment, PortableMode) {
  struct Case {
    bool windows;
    std::string ini;  // empty: no settings.ini
    bool portable;
    std::string suiteDataDir;
    std::string backupsDir;
  };
  const std::vector<Case> cases = {
      {false, "", false, "/home/ann/.config/Morvane/",
       "/home/ann/.config/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=true\n", false, "/home/ann/.config/Morvane/",
       "/home/ann/.config/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=0\nDataPath=/media/usb\n", false, "/home/ann/.config/Morvane/",
       "/home/ann/.config/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=2x\n", false, "/home/ann/.config/Morvane/",
       "/home/ann/.config/Morvane/Quorvia/Backups/"},
      {false, "[Other]\nType=1\n", false, "/home/ann/.config/Morvane/",
       "/home/ann/.config/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=1\n", true, "/opt/quorvia/data/common/Administrator/Morvane/",
       "/opt/quorvia/data/common/Administrator/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=-1\nDataPath=/media/usb/q\n", true, "/media/usb/q/Morvane/",
       "/media/usb/q/Morvane/Quorvia/Backups/"},
      {false, "[Portable]\nType=+1\nDataPath=/media/usb/q/\n", true, "/media/usb/q/Morvane/",
       "/media/usb/q/Morvane/Quorvia/Backups/"},
      {true, "[Portable]\nType=1\n", true, "C:\\Quorvia\\data\\common\\Administrator\\Morvane\\",
       "C:\\Quorvia\\data\\common\\Administrator\\Morvane\\Quorvia\\Backups\\"},
      {true, "", false, "C:\\AppData\\Morvane\\", "C:\\AppData\\Morvane\\Quorvia\\Backups\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Machine m;
    if (c.windows) {
      m.useWindows();
      m.folders.setKnownFolder(KnownFolder::AppData, "C:\\AppData");
    } else {
      m.folders.setKnownFolder(KnownFolder::AppData, "/home/ann/.config");
    }
    if (!c.ini.empty()) m.files.addFile(m.toolDir + "settings.ini", c.ini);
    const auto vars = m.build();
    EXPECT_EQ(vars->portable, c.portable);
    EXPECT_EQ(vars->suiteDataDir, c.suiteDataDir);
    EXPECT_EQ(vars->backupsDir, c.backupsDir);
  }
}

TEST(currentEnvironment, BackupSettings) {
  // The suite key exists already, so that the catalogue needs no write.
  const auto withSuiteKey = [](FakeRegistry& r) {
    r.openKey(Hive::CurrentUser, base::kSuiteKey, true)->writeString("Language", "english.lng");
  };
  struct Case {
    const char* name;
    std::function<void(FakeRegistry&)> prepare;
    std::int32_t max, remove;
    std::optional<std::int32_t> storedMax, storedDelete;
  };
  const std::vector<Case> cases = {
      {"first start", [](FakeRegistry&) {}, 60, 1, 60, 1},
      {"stored values are kept",
       [](FakeRegistry& r) {
         auto key = r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true);
         key->writeNumber("BackupsMax", 10);
         key->writeNumber("BackupsDelete", 0);
       },
       10, 0, 10, 0},
      {"only the missing value is written",
       [](FakeRegistry& r) {
         r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true)->writeNumber("backupsmax", 5);
       },
       5, 1, 5, 1},
      {"key cannot be opened",
       [&](FakeRegistry& r) {
         withSuiteKey(r);
         r.setFailWrites(true);  // the missing settings key cannot be created
       },
       0, 0, std::nullopt, std::nullopt},
      {"store refuses the writes",
       [&](FakeRegistry& r) {
         withSuiteKey(r);
         r.openKey(Hive::CurrentUser, base::kSuiteSettingsKey, true);
         r.setFailWrites(true);
       },
       60, 1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    c.prepare(m.registry);
    const auto vars = m.build();
    EXPECT_EQ(vars->backupsMax, c.max);
    EXPECT_EQ(vars->backupsDelete, c.remove);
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
  const auto vars = m.build();
  EXPECT_EQ(vars->backupsMax, 30);
  EXPECT_EQ(vars->backupsDelete, 1);
}

TEST(currentEnvironment, ToolFolderAndCatalogue) {
  Machine m;
  const auto vars = m.build();
  EXPECT_EQ(vars->toolDir, kLinuxToolDir);
  EXPECT_EQ(vars->languageFile, "english.lng");
  EXPECT_EQ(vars->englishTexts, std::vector<std::string>{"24001=Tasks Manager"});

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
