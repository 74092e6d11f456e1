// SPDX-License-Identifier: MIT
#include "platform/windows/windows_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

using platform::KnownFolder;
using platform::windows::toWide;
using platform::windows::WindowsFolders;

// Sets an environment variable of this process for a scope and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[32768];
    const DWORD got = GetEnvironmentVariableW(name, buffer, 32768);
    had_ = got > 0 && got < 32768;
    if (had_) old_.assign(buffer, got);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

TEST(WindowsFolders, EnvironmentVariablesAreUtf8) {
  ScopedVariable variable(L"QUORVIA_TEST_VALUE", L"K\u00f6ln \u65e5\u672c");
  WindowsFolders folders;
  EXPECT_EQ(folders.environmentVariable("QUORVIA_TEST_VALUE"),
            "K\xc3\xb6ln \xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(folders.environmentVariable("QUORVIA_TEST_UNSET_VALUE"), "");
}

TEST(WindowsFolders, ExecutablePathIsTheTestProgram) {
  const std::string path = WindowsFolders().executablePath();
  ASSERT_GT(path.size(), 4u);
  EXPECT_NE(path.find("test_platform_windows.exe"), std::string::npos) << path;
  EXPECT_NE(GetFileAttributesW(toWide(path).c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

// A short (8.3) temporary folder from the environment is recorded in its long form.
TEST(WindowsFolders, TempFolderInItsLongFormWithoutFinalDelimiter) {
  WindowsFolders folders;
  const std::string temp = folders.knownFolder(KnownFolder::Temp);
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), '\\');
  const std::string longName =
      temp + "\\quorvia long folder name " + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(toWide(longName).c_str(), nullptr));
  wchar_t shortName[MAX_PATH];
  // Named, not temporaries: GCC 12 for mingw takes the compared temporaries' release for a free
  // of an object never allocated (-Wfree-nonheap-object) when it optimises.
  const std::wstring wideLongName = toWide(longName);
  const DWORD got = GetShortPathNameW(wideLongName.c_str(), shortName, MAX_PATH);
  const std::wstring shortForm = got > 0 && got < MAX_PATH ? std::wstring(shortName, got) : L"";
  if (shortForm.empty() || shortForm == wideLongName) {
    RemoveDirectoryW(toWide(longName).c_str());
    GTEST_SKIP() << "the volume of the temporary folder keeps no short names";
  }
  {
    ScopedVariable tmp(L"TMP", shortForm + L"\\");
    ScopedVariable tempVariable(L"TEMP", shortForm + L"\\");
    EXPECT_EQ(folders.knownFolder(KnownFolder::Temp), longName);
  }
  RemoveDirectoryW(toWide(longName).c_str());
}

TEST(WindowsFolders, SystemFoldersAndTheirOrder) {
  WindowsFolders folders;
  const std::string windows = folders.knownFolder(KnownFolder::OperatingSystem);
  const std::string system = folders.knownFolder(KnownFolder::SystemPrograms);
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(system.rfind(windows + "\\", 0), 0u) << system;
  for (const KnownFolder folder :
       {KnownFolder::AppData, KnownFolder::ProgramFiles, KnownFolder::CommonFiles,
        KnownFolder::AllUsers, KnownFolder::UserProfile}) {
    EXPECT_FALSE(folders.knownFolder(folder).empty()) << static_cast<int>(folder);
  }
  EXPECT_EQ(folders.knownFolder(KnownFolder::PrivateRuntime), "");
  const auto user = folders.shellFolders(platform::Hive::CurrentUser);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->programs.rfind(user->startMenu + "\\", 0), 0u) << user->programs;
}

// Every ";" ends an entry; the system's own folders follow what PATH names.
TEST(WindowsFolders, SearchPathKeepsEmptyEntriesAndEndsWithTheSystemsFolders) {
  WindowsFolders folders;
  const std::string windows = folders.knownFolder(KnownFolder::OperatingSystem);
  const std::string system = folders.knownFolder(KnownFolder::SystemPrograms);
  const std::string programs = folders.knownFolder(KnownFolder::ProgramFiles);
  const std::vector<std::string> tail = {windows + "\\", system + "\\",
                                         programs + "\\Internet Explorer"};
  const struct {
    const wchar_t* path;
    std::vector<std::string> entries;
  } cases[] = {
      {L"a;;b;", {"a", "", "b", ""}},
      {L"C:\\Tools", {"C:\\Tools"}},
      {L";", {"", ""}},
  };
  for (const auto& c : cases) {
    ScopedVariable path(L"PATH", c.path);
    std::vector<std::string> expected = c.entries;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(folders.searchPath(), expected);
  }
}

TEST(WindowsFolders, VersionPathsAndSessionAreWindowsOnes) {
  WindowsFolders folders;
  const platform::OsVersion version = folders.osVersion();
  EXPECT_EQ(version.numbering, platform::VersionNumbering::WindowsNT);
  EXPECT_GE(version.major, 5);
  EXPECT_EQ(version.release.rfind(
                std::to_string(version.major) + "." + std::to_string(version.minor) + ".", 0),
            0u)
      << version.release;
  const platform::PathSyntax syntax = folders.pathSyntax();
  EXPECT_EQ(syntax.preferred, '\\');
  EXPECT_TRUE(syntax.driveColon);
  EXPECT_EQ(folders.sessionMenuName(), platform::SessionMenuName::ExitWindows);
}

}  // namespace
