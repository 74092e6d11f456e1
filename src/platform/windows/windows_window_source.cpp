// SPDX-License-Identifier: MIT
#include "platform/windows/windows_window_source.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace platform::windows {
namespace {

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
  auto& windows = *reinterpret_cast<std::vector<TopLevelWindow>*>(context);
  TopLevelWindow found;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  found.processId = processId;
  found.visible = IsWindowVisible(window) != FALSE;
  const int length = GetWindowTextLengthW(window);
  if (length > 0) {
    // The length is an upper bound; the title can also change between the two calls.
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, title.data(), length + 1);
    title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    found.title = toUtf8(title);
  }
  windows.push_back(std::move(found));
  return TRUE;
}

}  // namespace

std::vector<TopLevelWindow> WindowsWindowSource::topLevelWindows() {
  std::vector<TopLevelWindow> windows;
  // A failure part-way leaves what was listed until then, which is still true of those windows.
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

}  // namespace platform::windows
