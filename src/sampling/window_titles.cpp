// SPDX-License-Identifier: MIT
#include "sampling/window_titles.h"

#include "base/text_utils.h"

namespace sampling {

std::string WindowTitleList::lookup(std::string_view exeName, std::uint32_t processId,
                                    std::string_view description) {
  std::lock_guard<std::mutex> guard(lock_);
  if (processId == 0) return "System Idle Process";
  // Only A to Z fold, so the folded name is the key of the first entry of an executable. The
  // entry's process is deliberately not compared: every process of an executable without a
  // window of its own shows the name that its first process earned.
  const std::string key = base::asciiLower(exeName);
  std::size_t entry = 0;
  if (const auto it = byName_.find(key); it != byName_.end()) {
    entry = it->second;
  } else {
    WindowTitle added;
    added.exeName = std::string(exeName);
    added.caption = std::string(description.empty() ? exeName : description);
    added.processId = processId;
    entry = entries_.size();
    byName_.emplace(key, entry);
    byProcess_[processId].push_back(entry);
    entries_.push_back(std::move(added));
  }
  if (const auto own = ownTitles_.find(processId); own != ownTitles_.end()) {
    if (own->second.exeKey.empty()) own->second.exeKey = key;
    if (own->second.exeKey == key) return own->second.title;
    ownTitles_.erase(own);
  }
  return entries_[entry].caption;
}

void WindowTitleList::titleTick(const std::vector<platform::TopLevelWindow>& windows) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const platform::TopLevelWindow& window : windows) {
    if (!window.visible || window.title.empty() || window.processId == 0) continue;
    ownTitles_[window.processId].title = window.title;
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
