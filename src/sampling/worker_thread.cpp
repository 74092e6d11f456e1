// SPDX-License-Identifier: MIT
#include "sampling/worker_thread.h"

namespace sampling {

WorkerThread::WorkerThread(platform::UiDispatcher& dispatcher,
                           std::function<void(const std::atomic<bool>&)> body,
                           std::function<void()> onEnd)
    : thread_([this, &dispatcher, body = std::move(body), onEnd = std::move(onEnd)] {
        try {
          body(stop_);
        } catch (...) {
          // A worker's errors end its body and nothing else.
        }
        try {
          dispatcher.runOnUi(onEnd);
        } catch (...) {
          // The user interface is closing and takes no more hand-overs.
        }
      }) {}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace sampling
