// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <vector>

#include "platform/window_source.h"

namespace platform::fake {

/// Top-level windows that the test sets. Thread-safe.
class FakeWindowSource final : public WindowSource {
 public:
  void setWindows(std::vector<TopLevelWindow> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  std::vector<TopLevelWindow> topLevelWindows() override {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  /// True unless the test says otherwise.
  void setKeepsWindowsAbove(bool keeps) {
    std::lock_guard lock(mutex_);
    keepsAbove_ = keeps;
  }
  bool keepsWindowsAbove() override {
    std::lock_guard lock(mutex_);
    return keepsAbove_;
  }

 private:
  std::mutex mutex_;
  std::vector<TopLevelWindow> windows_;
  bool keepsAbove_ = true;
};

}  // namespace platform::fake
