// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/ui_dispatcher.h"

namespace sampling {

/// A sampling worker: runs one body on its own thread, then hands its end handler to the
/// user-interface thread. The body swallows its own errors; the end handler always runs.
///
/// Thread: created, asked to stop and destroyed on the user-interface thread. Destroying it joins
/// the thread, so destroy it only after its end handler has run (or from a point where the
/// user-interface thread no longer needs to serve its hand-overs, e.g. after the queue closed).
class WorkerThread {
 public:
  /// Starts at once; `onEnd` is in place before the body can end.
  WorkerThread(platform::UiDispatcher& dispatcher,
               std::function<void(const std::atomic<bool>&)> body, std::function<void()> onEnd);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  /// Asks the body to stop; it looks before each snapshot entry.
  void requestStop() { stop_ = true; }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sampling
