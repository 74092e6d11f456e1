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

 private:
  std::mutex mutex_;
  std::vector<TopLevelWindow> windows_;
};

}  // namespace platform::fake
