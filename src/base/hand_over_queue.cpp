// SPDX-License-Identifier: MIT
#include "base/hand_over_queue.h"

#include <chrono>
#include <stdexcept>

namespace base {

// Lets a worker run a function on the thread that constructed the queue and wait for its outcome.
// `runOnUi` queues a shared task and sleeps until `runPending` or `close` marks it done, then
// rethrows the task's exception, if any. On the constructing thread it runs the function at once,
// since waiting there would block the thread that drains the queue.
HandOverQueue::HandOverQueue(std::function<void()> wake)
    : wake_(std::move(wake)), uiThread_(std::this_thread::get_id()) {}

HandOverQueue::~HandOverQueue() { close(); }

void HandOverQueue::runOnUi(std::function<void()> fn) {
  if (onUiThread()) {
    fn();
    return;
  }
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  {
    std::lock_guard lock(mutex_);
    // Tested under the lock that also covers the push: a task is either refused here or already
    // queued when `close` empties the queue, so no worker is left waiting.
    if (closed_) throw std::runtime_error("the user interface no longer takes hand-overs");
    pending_.push_back(task);
  }
  arrived_.notify_all();
  if (wake_) wake_();
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return task->done; });
    // Taken out under the lock, so that the exception lives and dies on this thread alone: the
    // user-interface thread may still drop its reference to the task at any moment.
    error = std::move(task->error);
  }
  if (error) std::rethrow_exception(error);
}

void HandOverQueue::runPending() {
  while (true) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      task = pending_.front();
      pending_.pop_front();
    }
    // Runs without the mutex, so other workers can queue meanwhile. The error is stored before
    // `done` is set, because the waiter reads it as soon as it sees `done`.
    try {
      task->fn();
    } catch (...) {
      task->error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      task->done = true;
    }
    finished_.notify_all();
  }
}

void HandOverQueue::waitAndRunPending(int timeoutMs) {
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return !pending_.empty() || closed_; });
  }
  runPending();
}

void HandOverQueue::close() {
  std::deque<std::shared_ptr<Task>> refused;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    refused.swap(pending_);
    for (auto& task : refused) {
      task->error = std::make_exception_ptr(
          std::runtime_error("the user interface no longer takes hand-overs"));
      task->done = true;
    }
  }
  finished_.notify_all();
}

}  // namespace base
