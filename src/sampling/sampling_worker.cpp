// SPDX-License-Identifier: MIT
#include "sampling/sampling_worker.h"

#include <iostream>
#include <utility>

#include "sampling/pass_report.h"

namespace sampling {

SamplingWorker::SamplingWorker(platform::UiDispatcher& dispatcher, const ThreadStarter* starter)
    : dispatcher_(dispatcher), starter_(starter) {}

SamplingWorker::~SamplingWorker() {
  stop_ = true;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool SamplingWorker::start(Body body, std::function<void()> onEnd) {
  if (busy_.load()) return false;
  if (!thread_.joinable()) {
    try {
      std::function<void()> run = [this] { loop(); };
      thread_ = starter_ && *starter_ ? (*starter_)(std::move(run)) : std::thread(std::move(run));
    } catch (const std::exception& error) {
      throw WorkerStartError(error.what());
    }
  }
  // No job runs: the previous one's stop request is spent.
  stop_ = false;
  busy_ = true;
  {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    onEnd_ = std::move(onEnd);
    pending_ = true;
  }
  wake_.notify_one();
  return true;
}

void SamplingWorker::loop() {
  while (true) {
    Body body;
    std::function<void()> onEnd;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || quit_; });
      if (!pending_) return;
      pending_ = false;
      body = std::move(body_);
      onEnd = std::move(onEnd_);
    }
    try {
      if (body) body(stop_);
    } catch (...) {
      // A job's errors end its body and nothing else; the jobs report their own failures, so
      // one that escapes is a fault of the job, told here.
      std::cerr << "tasksmanager: a sampling job ended early: " << currentExceptionMessage()
                << '\n';
    }
    body = nullptr;
    try {
      // Not busy from the end handler on, so that it may start the next job itself.
      dispatcher_.runOnUi([&] {
        busy_ = false;
        if (onEnd) onEnd();
      });
    } catch (...) {
      // The user interface is closing and takes no more hand-overs.
      busy_ = false;
    }
  }
}

}  // namespace sampling
