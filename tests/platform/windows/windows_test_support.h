// SPDX-License-Identifier: MIT
// What the Windows backend's tests share: a registry key of the test's own, and whether the
// tests run under Wine, where some answers of the system differ from Windows.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace wintest {

/// True under Wine (its ntdll exports wine_get_version), where a test that depends on a quirk
/// says so instead of asserting it.
inline bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// A key of the test's own, HKEY_CURRENT_USER\Software\TasksManagerTests\<process>-<n>, made
/// empty and deleted with everything below it at the end.
class TestKey {
 public:
  TestKey() {
    static std::atomic<int> counter{0};
    path_ = std::wstring(kParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegCloseKey(key);
    }
  }
  ~TestKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kParent);  // only once no other test's key is left in it
  }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  /// Below HKEY_CURRENT_USER, without a leading "\".
  const std::wstring& path() const { return path_; }

 private:
  static constexpr const wchar_t* kParent = L"Software\\TasksManagerTests";
  std::wstring path_;
};

}  // namespace wintest
