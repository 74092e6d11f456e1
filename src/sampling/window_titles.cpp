// SPDX-License-Identifier: MIT
#include "sampling/window_titles.h"

#include <cstddef>

namespace sampling {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z fold: names in other scripts must match byte for byte.
bool SameExeName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string WindowTitleList::Lookup(std::string_view exeName, std::uint32_t processId,
                                    std::string_view description) {
  std::lock_guard<std::mutex> guard(lock_);
  if (processId == 0) return "System Idle Process";
  for (const TListCaption& entry : entries_) {
    // The entry's process is deliberately not compared: every process of an executable shows
    // the name that its first process earned.
    if (SameExeName(entry.ExeName, exeName)) return entry.Caption;
  }
  TListCaption added;
  added.ExeName = std::string(exeName);
  added.Caption = std::string(description.empty() ? exeName : description);
  added.ProcessID = processId;
  entries_.push_back(added);
  return added.Caption;
}

void WindowTitleList::TitleTick(const std::vector<platform::TopLevelWindow>& windows) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const platform::TopLevelWindow& window : windows) {
    if (!window.visible || window.title.empty()) continue;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
      if (entry->ProcessID == window.processId) entry->Caption = window.title;
    }
  }
}

std::vector<TListCaption> WindowTitleList::Entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

}  // namespace sampling
