// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform::windows::test {

/// Whether the tests run under Wine, which differs from Windows in a few answers (the base
/// priority of the snapshot, thread states, sessions, access rights): such checks say so instead
/// of asserting Wine's answer.
bool runsUnderWine();

/// The folder of the running test executable, where the build puts the test sleeper too.
std::wstring executableFolder();

/// The path of the test sleeper beside the test executable.
std::wstring sleeperPath();

/// A new empty folder of its own in the user's temporary folder, deleted with what it holds when
/// the object goes (only the files the tests put there: no recursion).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  /// Copies `source` into the folder as `name`; the copy's full path, empty when it failed.
  std::wstring copy(const std::wstring& source, const std::wstring& name);

 private:
  std::wstring path_;
  std::wstring copies_;  // file names, each ended by a null character
};

/// A test sleeper started by the test with `CreateProcessW`, running until the object goes, which
/// ends it through the test's own handle (should the test itself end first, the sleeper's
/// standard input ends and it leaves). `started()` tells whether it runs and has said that it is
/// ready.
class TestChild {
 public:
  /// Starts `program` with the command line `commandLine` (the program's path first, quoted as
  /// the caller wants).
  TestChild(const std::wstring& program, const std::wstring& commandLine);
  /// The sleeper beside the test executable, started by its quoted path alone.
  TestChild();
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  bool started() const { return started_; }
  DWORD processId() const { return information_.dwProcessId; }
  HANDLE process() const { return information_.hProcess; }
  /// The creation time, from the test's own handle.
  std::uint64_t creationTime() const;
  /// Waits (up to a minute: a safety net, not a measurement) for the child to end; true when it
  /// has.
  bool waitForExit() const;

 private:
  void start(const std::wstring& program, std::wstring commandLine);

  PROCESS_INFORMATION information_{};
  HANDLE input_ = nullptr;   // the test's end of the child's standard input
  HANDLE output_ = nullptr;  // the test's end of the child's standard output
  bool started_ = false;
};

}  // namespace platform::windows::test
