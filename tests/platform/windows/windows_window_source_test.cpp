// SPDX-License-Identifier: MIT
#include "platform/windows/windows_window_source.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/wide_text.h"

namespace {

using platform::TopLevelWindow;
using platform::windows::toUtf8;
using platform::windows::WindowsWindowSource;

// A top-level window of the test's own, destroyed when it goes.
class OwnWindow {
 public:
  // Leaves the handle null when the window cannot be created, so callers check get() first.
  explicit OwnWindow(const std::wstring& title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TmWindowSourceTest";
    RegisterClassW(&windowClass);  // fails harmlessly for the second window
    // No parent makes it a top-level window, and without WS_VISIBLE in the style it starts hidden.
    window_ = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  }
  ~OwnWindow() {
    // Windows lets only the thread that created a window destroy it, so the object must end on the
    // thread that made it.
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // A copy would destroy the same window a second time.
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

TEST(WindowsWindowSource, ListsTheTestsOwnWindowsWithTitleAndVisibility) {
  // The two characters outside ASCII take two and three bytes in UTF-8, so the title also tests
  // the conversion from UTF-16.
  const std::wstring shownTitle = L"tm window source \u00e4\u4e2d shown";
  const std::wstring hiddenTitle = L"tm window source hidden";
  const OwnWindow shown(shownTitle);
  const OwnWindow hidden(hiddenTitle);
  if (shown.get() == nullptr || hidden.get() == nullptr) {
    GTEST_SKIP() << "no desktop to create windows on (" << GetLastError() << ")";
  }
  // Shows the window without taking the focus from the one in use; the other window stays hidden.
  ShowWindow(shown.get(), SW_SHOWNOACTIVATE);

  WindowsWindowSource source;
  const auto windows = source.topLevelWindows();
  // Searches by title because the list can hold other programs' windows too. The iterators point
  // into `windows`.
  const auto find = [&](const std::wstring& title) {
    return std::find_if(windows.begin(), windows.end(), [&](const TopLevelWindow& window) {
      return window.title == toUtf8(title);
    });
  };
  const auto shownFound = find(shownTitle);
  ASSERT_NE(shownFound, windows.end());
  EXPECT_EQ(shownFound->processId, GetCurrentProcessId());
  EXPECT_TRUE(shownFound->visible);
  const auto hiddenFound = find(hiddenTitle);
  // A hidden window must be listed as well, only marked as not visible.
  ASSERT_NE(hiddenFound, windows.end());
  EXPECT_EQ(hiddenFound->processId, GetCurrentProcessId());
  EXPECT_FALSE(hiddenFound->visible);
}

}  // namespace
