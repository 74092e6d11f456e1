// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui_dispatcher.h"

namespace base {

/// The synchronous hand-overs between the workers and the user-interface thread, independent
/// of any toolkit: the toolkit only supplies `wake`, which must make the user-interface thread
/// call `runPending()` soon (a posted event, a queued call).
///
/// Construct it on the user-interface thread: that thread is the one `runOnUi` hands over to.
class HandOverQueue final : public platform::UiDispatcher {
 public:
  explicit HandOverQueue(std::function<void()> wake);
  ~HandOverQueue() override;

  void runOnUi(std::function<void()> fn) override;
  void runPending() override;
  void waitAndRunPending(int timeoutMs) override;

  /// Refuses further hand-overs: a worker calling `runOnUi` afterwards gets an exception instead
  /// of waiting for a thread that no longer drains the queue. User-interface thread only.
  void close();

  bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

 private:
  struct Task {
    std::function<void()> fn;
    std::exception_ptr error;
    bool done = false;
  };

  std::function<void()> wake_;
  std::thread::id uiThread_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::condition_variable arrived_;
  std::deque<std::shared_ptr<Task>> pending_;
  bool closed_ = false;
};

}  // namespace base
