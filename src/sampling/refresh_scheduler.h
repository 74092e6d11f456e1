// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include "sampling/pass_report.h"
#include "sampling/sampling_services.h"
#include "sampling/sampling_worker.h"

namespace sampling {

/// The scheduling of the sampling worker, on the user-interface thread: the first population
/// when the window is shown, then one refresh pass per tick of the one-second refresh timer
/// whenever none runs; the first of them leaves its integrity step to the second
/// (`RefreshPass::leaveIntegrityToNextPass`). A pass still running at its fourth tick is stopped
/// and awaited, and the next one starts within the same tick. One worker thread runs every job,
/// one at a time, for the scheduler's life. When that thread cannot be started (the system is out
/// of threads or process ids), the job's report names the failure (`PassStep::WorkerStart`) and
/// `onPassEnd` runs at once, the rows staying as they were; the next tick tries again (the first
/// population first, when it never began).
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

  /// A job (the first population or a pass) runs, or its end handler has not run yet.
  bool workerRunning() const { return worker_.busy(); }
  /// What the job whose end handler runs now (or the last job that ended) reported: read it in
  /// `onPassEnd` or `onFirstPopulationEnd`, while the worker waits for the handler.
  const PassReport& lastReport() const { return lastReport_; }
  int tickCounter() const { return tickCounter_; }

 private:
  void waitForRunning();

  SamplingServices& services_;
  std::function<void()> onPassEnd_;
  std::function<void()> onFirstPopulationEnd_;
  /// Starts a job, or reports why the worker could not start it; true when it runs.
  bool startJob(SamplingWorker::Body body, std::function<void()> onEnd);

  int tickCounter_ = 0;
  bool firstPopulationPending_ = false;
  int passesStarted_ = 0;
  PassReport lastReport_;  // written by the worker's job, read in its end handler
  SamplingWorker worker_;
};

}  // namespace sampling
