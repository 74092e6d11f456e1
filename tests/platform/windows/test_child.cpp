// SPDX-License-Identifier: MIT
#include "platform/windows/test_child.h"

#include <string>

namespace platform::windows::test {

bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring executableFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring sleeperPath() { return executableFolder() + L"\\tm-test-sleeper.exe"; }

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::wstring candidate = std::wstring(temp) + L"tm test " +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = std::move(candidate);
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  for (std::size_t at = 0; at < copies_.size();) {
    const std::size_t end = copies_.find(L'\0', at);
    DeleteFileW((path_ + L"\\" + copies_.substr(at, end - at)).c_str());
    at = end + 1;
  }
  RemoveDirectoryW(path_.c_str());
}

std::wstring TempFolder::copy(const std::wstring& source, const std::wstring& name) {
  if (path_.empty()) return {};
  const std::wstring target = path_ + L"\\" + name;
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) return {};
  copies_ += name;
  copies_ += L'\0';
  return target;
}

TestChild::TestChild(const std::wstring& program, const std::wstring& commandLine) {
  start(program, commandLine);
}

TestChild::TestChild() { start(sleeperPath(), L"\"" + sleeperPath() + L"\""); }

void TestChild::start(const std::wstring& program, std::wstring commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  if (!CreatePipe(&childInput, &input_, &inheritable, 0)) return;
  if (!CreatePipe(&output_, &childOutput, &inheritable, 0)) {
    CloseHandle(childInput);
    return;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childOutput;
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &information_);
  CloseHandle(childInput);
  CloseHandle(childOutput);
  if (!created) {
    information_ = {};
    return;
  }
  char ready = 0;
  DWORD got = 0;
  started_ = ReadFile(output_, &ready, 1, &got, nullptr) && got == 1;
}

TestChild::~TestChild() {
  if (input_ != nullptr) CloseHandle(input_);
  if (information_.hProcess != nullptr) {
    // A suspended child would not see its input end.
    if (WaitForSingleObject(information_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(information_.hProcess, 1);
    }
    waitForExit();
    CloseHandle(information_.hProcess);
    CloseHandle(information_.hThread);
  }
  if (output_ != nullptr) CloseHandle(output_);
}

std::uint64_t TestChild::creationTime() const {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(information_.hProcess, &creation, &exit, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

bool TestChild::waitForExit() const {
  return WaitForSingleObject(information_.hProcess, 60'000) == WAIT_OBJECT_0;
}

}  // namespace platform::windows::test
