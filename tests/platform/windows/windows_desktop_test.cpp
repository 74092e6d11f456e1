// SPDX-License-Identifier: MIT
// Nothing here restarts or powers off the machine (the system's call is replaced by a stand-in)
// or opens a window: the shell is only asked about files that do not exist, and the only
// program started is the test's own child, which writes a file and ends.
#include <windows.h>

// After <windows.h> on purpose: the about library's header must not clash with it.
#include "tarnwick/tarnwick.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_desktop.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/windows_test_support.h"

namespace {

using platform::AboutOutcome;
using platform::DesktopResult;
using platform::windows::toUtf8;
using platform::windows::toWide;
using platform::windows::WindowsDesktop;
using platform::windows::WindowsRegistry;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::string testFolder() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return toUtf8(folder);
}

// A folder of the test's own below the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    path_ = std::wstring(base) + L"tm-desktop-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::wstring& file : made_) DeleteFileW(file.c_str());
    RemoveDirectoryW(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const { return toUtf8(path_); }
  /// A file name in the folder, deleted at the end.
  std::string file(const std::string& name) {
    made_.push_back(path_ + L"\\" + toWide(name));
    return toUtf8(made_.back());
  }

 private:
  std::wstring path_;
  std::vector<std::wstring> made_;
};

// Waits for the child's file; the child renames it into place when it is whole.
std::vector<std::string> linesOnceWritten(const std::string& file) {
  const std::wstring wide = toWide(file);
  for (int i = 0; i < 600 && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(100);
  }
  std::ifstream in(wide.c_str(), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WindowsDesktopTest, AStartedProgramGetsEveryArgumentAsItWasAndItsFolder) {
  TempFolder folder;
  WindowsRegistry registry;
  WindowsDesktop desktop(registry);
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "quote\"inside",
      "trailing backslash\\",
      "C:\\Program Files\\Tool\\",
      "slashes\\\\\"then quote",
      "tab\tinside",
      "K\xC3\xB6ln",
      "\"",
  };
  const std::string output = folder.file("echo.txt");
  folder.file("echo.txt.part");
  std::vector<std::string> all{output};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The system's temporary folder as the working folder: the child's console may outlive it for
  // a moment, and would hold the test's own folder then.
  wchar_t temp[MAX_PATH];
  std::wstring workingFolder(temp, GetTempPathW(MAX_PATH, temp));
  if (workingFolder.size() > 3 && workingFolder.back() == L'\\') workingFolder.pop_back();
  const DesktopResult started =
      desktop.startProgram(testFolder() + "argument_echo.exe", all, toUtf8(workingFolder));
  ASSERT_TRUE(started.ok) << started.reason;

  std::vector<std::string> expected = arguments;
  expected.push_back(toUtf8(workingFolder));
  EXPECT_THAT(linesOnceWritten(output), ElementsAreArray(expected));
}

TEST(WindowsDesktopTest, WhatCannotBeStartedOrOpenedSaysWhy) {
  TempFolder folder;
  WindowsRegistry registry;
  WindowsDesktop desktop(registry);
  const std::string missing = folder.path() + "\\no-such-program.exe";
  const DesktopResult started = desktop.startProgram(missing, {}, "");
  EXPECT_FALSE(started.ok);
  EXPECT_THAT(started.reason, HasSubstr(missing));
  EXPECT_THAT(started.reason, HasSubstr("(2)")) << "the system's reason: file not found";

  for (const std::string& address : {folder.path() + "\\no-such-document.txt",
                                     std::string("file:///C:/no%20such/file.txt"), std::string()}) {
    SCOPED_TRACE(address);
    const DesktopResult opened = desktop.open(address);
    EXPECT_FALSE(opened.ok);
    EXPECT_NE(opened.reason, "");
  }
  DesktopResult properties;
  desktop.showProperties(folder.path() + "\\no-such-document.txt",
                         [&](const DesktopResult& result) { properties = result; });
  EXPECT_FALSE(properties.ok);
  EXPECT_THAT(properties.reason, HasSubstr("no-such-document.txt"));
}

// Whether the shut-down privilege is in this process's token, and whether it is enabled.
struct PrivilegeState {
  bool held = false;
  bool enabled = false;
};

PrivilegeState shutdownPrivilege() {
  PrivilegeState state;
  LUID shutdown{};
  HANDLE token = nullptr;
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown) ||
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return state;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
      if (entry.Luid.LowPart == shutdown.LowPart && entry.Luid.HighPart == shutdown.HighPart) {
        state.held = true;
        state.enabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      }
    }
  }
  CloseHandle(token);
  return state;
}

TEST(WindowsDesktopTest, RestartAndShutDownAskTheSystemWithThePrivilegeEnabledForTheCallOnly) {
  struct Case {
    const char* name;
    bool restart;
    UINT flags;
    BOOL systemAnswer;
  };
  const Case cases[] = {
      {"restart", true, EWX_REBOOT, TRUE},
      {"shut down", false, EWX_POWEROFF, TRUE},
      {"restart refused", true, EWX_REBOOT, FALSE},
  };
  const bool held = shutdownPrivilege().held;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Asked {
      UINT flags;
      DWORD reason;
      bool privilegeEnabled;
    };
    std::vector<Asked> asked;
    WindowsRegistry registry;
    WindowsDesktop desktop(registry, [&](UINT flags, DWORD reason) {
      asked.push_back({flags, reason, shutdownPrivilege().enabled});
      if (!c.systemAnswer) SetLastError(ERROR_ACCESS_DENIED);
      return c.systemAnswer;
    });
    std::vector<DesktopResult> results;
    const auto done = [&](const DesktopResult& result) { results.push_back(result); };
    if (c.restart) {
      desktop.restart(done);
    } else {
      desktop.shutDown(done);
    }
    ASSERT_EQ(results.size(), 1u) << "the outcome is told once";
    if (!held) {
      // A user without the right: the system is not asked, and the reason says so.
      EXPECT_TRUE(asked.empty());
      EXPECT_FALSE(results[0].ok);
      EXPECT_THAT(results[0].reason, HasSubstr("may not shut the system down"));
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].flags, c.flags);
    EXPECT_EQ(asked[0].reason, 0u);
    EXPECT_TRUE(asked[0].privilegeEnabled);
    EXPECT_FALSE(shutdownPrivilege().enabled) << "the privilege stayed enabled";
    EXPECT_EQ(results[0].ok, c.systemAnswer != FALSE);
    if (!c.systemAnswer) {
      EXPECT_THAT(results[0].reason, HasSubstr("(5)"));
    }
  }
}

TEST(WindowsDesktopTest, TheAboutLibraryIsTarnwickDllFromTheToolsFolder) {
  WindowsRegistry registry;
  WindowsDesktop desktop(registry);
  EXPECT_EQ(desktop.aboutLibraryFileName(), "tarnwick.dll");
  const TarnwickShowWindow typeFromTheHeader = nullptr;
  static_cast<void>(typeFromTheHeader);

  SetEnvironmentVariableW(L"TARNWICK_FIXTURE_CALL", nullptr);
  int owner = 0;
  const auto shown = desktop.showAbout(testFolder() + "about-with-entry\\", &owner, "Tasks");
  EXPECT_EQ(shown.outcome, AboutOutcome::Shown) << shown.reason;
  wchar_t note[512] = {};
  GetEnvironmentVariableW(L"TARNWICK_FIXTURE_CALL", note, 512);
  EXPECT_EQ(toUtf8(note), "mode=1 title=Tasks owner=set reserved=0");
  EXPECT_EQ(GetModuleHandleW(L"tarnwick.dll"), nullptr) << "the library stayed loaded";

  const auto noEntry = desktop.showAbout(testFolder() + "about-without-entry\\", nullptr, "");
  EXPECT_EQ(noEntry.outcome, AboutOutcome::EntryMissing);
  EXPECT_THAT(noEntry.reason, HasSubstr("ShowWindow"));

  const auto missing = desktop.showAbout(testFolder() + "no-such-folder\\", nullptr, "");
  EXPECT_EQ(missing.outcome, AboutOutcome::LibraryMissing);
  EXPECT_THAT(missing.reason, HasSubstr("tarnwick.dll"));
}

TEST(WindowsDesktopTest, TheSystemsTaskManagerIsTheDebuggerOfTaskmgrInTheMachinesHive) {
  wintest::TestKey key;
  WindowsRegistry registry{{HKEY_CURRENT_USER, key.path() + L"\\user"},
                           {HKEY_CURRENT_USER, key.path() + L"\\machine"}};
  WindowsDesktop desktop(registry);
  const std::string tool = "C:\\Program Files\\Morvane\\tasksmanager.exe";
  EXPECT_TRUE(desktop.canBecomeSystemMonitor().possible);
  EXPECT_FALSE(desktop.isSystemMonitor(tool));
  ASSERT_TRUE(desktop.becomeSystemMonitor(tool, true).ok);

  const std::wstring entry = key.path() +
                             L"\\machine\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image "
                             L"File Execution Options\\taskmgr.exe";
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, entry.c_str(), L"Debugger", RRF_RT_REG_SZ, nullptr,
                         value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(toUtf8(value), "\"" + tool + "\"");
  EXPECT_TRUE(desktop.isSystemMonitor("c:\\program files\\morvane\\TASKSMANAGER.EXE"));

  ASSERT_TRUE(desktop.becomeSystemMonitor(tool, false).ok);
  EXPECT_FALSE(desktop.isSystemMonitor(tool));
}

}  // namespace
