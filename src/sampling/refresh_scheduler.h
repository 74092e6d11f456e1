// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "sampling/sampling_services.h"
#include "sampling/worker_thread.h"

namespace sampling {

/// The scheduling of the sampling workers, on the user-interface thread: the first population
/// when the window is shown, then one refresh pass per tick of the one-second refresh timer
/// whenever none runs. A pass still running at its fourth tick is stopped and awaited, and the
/// next one starts within the same tick. At most one worker exists at a time.
///
/// Thread: user-interface thread only. Waiting for a worker keeps serving its hand-overs.
class RefreshScheduler {
 public:
  /// `onPassEnd` runs on the user-interface thread after every refresh pass (the status bar),
  /// `onFirstPopulationEnd` after the first population (it enables the refresh timer).
  RefreshScheduler(SamplingServices& services, std::function<void()> onPassEnd,
                   std::function<void()> onFirstPopulationEnd);
  ~RefreshScheduler();
  RefreshScheduler(const RefreshScheduler&) = delete;
  RefreshScheduler& operator=(const RefreshScheduler&) = delete;

  void startFirstPopulation();
  /// One tick of the refresh timer.
  void refreshTick();
  /// Stops the running worker and waits for it to end, serving its hand-overs.
  void stopAndWait();

  bool workerRunning() const { return running_ != nullptr; }
  int tickCounter() const { return tickCounter_; }

 private:
  void waitForRunning();
  std::function<void()> EndHandler(std::function<void()> then);

  SamplingServices& services_;
  std::function<void()> onPassEnd_;
  std::function<void()> onFirstPopulationEnd_;
  int tickCounter_ = 0;
  std::unique_ptr<WorkerThread> running_;
  /// A worker whose end handler has run: its thread is about to return and is joined on the
  /// next occasion (it cannot be joined from its own end handler).
  std::unique_ptr<WorkerThread> ended_;
};

}  // namespace sampling
