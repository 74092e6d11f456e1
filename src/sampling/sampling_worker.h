// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/ui_dispatcher.h"

namespace sampling {

/// Starts a thread that runs `body` and hands it back; throws (`std::system_error`) when the
/// system cannot start one (it is out of threads or process ids). An empty one is `std::thread`.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

/// The worker's thread could not be started; `what()` is the system's reason.
class WorkerStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The sampling worker: one thread for the life of its owner that runs one job at a time (the
/// first population or a refresh pass), each handed over from the user-interface thread, and
/// after each job hands the job's end handler to the user-interface thread. A job's body
/// reports its own errors (an error that escapes it ends the body and is written to standard
/// error); its end handler always runs while the user interface takes hand-overs.
///
/// The thread is started with the first job (through `starter`, read at each start) and, when
/// that failed, again with the next one.
///
/// Thread: created, given jobs, asked to stop and destroyed on the user-interface thread.
/// Destroying it ends the thread; do so only when no job runs (`busy()` false), since a job's
/// hand-overs need the user-interface thread.
class SamplingWorker {
 public:
  using Body = std::function<void(const std::atomic<bool>& stop)>;

  /// `starter` (nullptr: `std::thread`) must outlive the worker.
  explicit SamplingWorker(platform::UiDispatcher& dispatcher,
                          const ThreadStarter* starter = nullptr);
  ~SamplingWorker();
  SamplingWorker(const SamplingWorker&) = delete;
  SamplingWorker& operator=(const SamplingWorker&) = delete;

  /// Hands a job to the worker: `body` runs on its thread, then `onEnd` on the user-interface
  /// thread. Refused (false) while a job is busy. Throws `WorkerStartError` when the thread is not
  /// running and cannot be started: nothing runs then, and the next call tries again.
  bool start(Body body, std::function<void()> onEnd);

  /// Asks the running job to stop; its body looks before each snapshot entry.
  void requestStop() { stop_ = true; }

  /// From `start` until the job's end handler has run (or could not be handed over).
  bool busy() const { return busy_.load(); }

 private:
  void loop();

  platform::UiDispatcher& dispatcher_;
  const ThreadStarter* starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Body body_;                    // under mutex_
  std::function<void()> onEnd_;  // under mutex_
  bool pending_ = false;         // under mutex_
  bool quit_ = false;            // under mutex_
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::thread thread_;  // started by the first job, once everything it uses is in place
};

}  // namespace sampling
