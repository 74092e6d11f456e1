// SPDX-License-Identifier: MIT
#include "sampling/window_titles.h"

#include "base/text_utils.h"

namespace sampling {

std::string WindowTitleList::lookup(std::string_view exeName, std::uint32_t processId,
                                    std::string_view description) {
  std::lock_guard<std::mutex> guard(lock_);
  if (processId == 0) return "System Idle Process";
  // Only A to Z fold, so the folded name is the key of the first entry of an executable. The
  // entry's process is deliberately not compared: every process of an executable shows the name
  // that its first process earned.
  const std::string key = base::asciiLower(exeName);
  if (const auto it = byName_.find(key); it != byName_.end()) return entries_[it->second].caption;
  WindowTitle added;
  added.exeName = std::string(exeName);
  added.caption = std::string(description.empty() ? exeName : description);
  added.processId = processId;
  byName_.emplace(key, entries_.size());
  byProcess_[processId].push_back(entries_.size());
  entries_.push_back(added);
  return added.caption;
}

void WindowTitleList::titleTick(const std::vector<platform::TopLevelWindow>& windows) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const platform::TopLevelWindow& window : windows) {
    if (!window.visible || window.title.empty()) continue;
    const auto it = byProcess_.find(window.processId);
    if (it == byProcess_.end()) continue;
    for (const std::size_t entry : it->second) entries_[entry].caption = window.title;
  }
}

std::vector<WindowTitle> WindowTitleList::entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

}  // namespace sampling
