// SPDX-License-Identifier: MIT
#include "base/hand_over_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Drains the queue on the test's thread, which plays the user interface, until `done`.
void drainUntil(base::HandOverQueue& queue, const std::atomic<bool>& done) {
  while (!done) {
    queue.runPending();
    std::this_thread::yield();
  }
  queue.runPending();
}

TEST(HandOverQueue, WorkerWaitsUntilTheUserInterfaceThreadRanTheHandOver) {
  std::atomic<int> wakes{0};
  base::HandOverQueue queue([&] { ++wakes; });
  const auto uiThread = std::this_thread::get_id();
  std::vector<int> order;  // touched on the user-interface thread only
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      queue.runOnUi([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        order.push_back(i);
      });
    }
    done = true;
  });
  drainUntil(queue, done);
  worker.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_GE(wakes.load(), 100);
}

TEST(HandOverQueue, OnTheUserInterfaceThreadItRunsAtOnce) {
  base::HandOverQueue queue(nullptr);
  bool ran = false;
  queue.runOnUi([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(HandOverQueue, ExceptionReachesTheWorker) {
  base::HandOverQueue queue(nullptr);
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      queue.runOnUi([] { throw std::runtime_error("row creation failed"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    done = true;
  });
  drainUntil(queue, done);
  worker.join();
  EXPECT_EQ(caught, "row creation failed");
}

TEST(HandOverQueue, ClosingReleasesAWaitingWorker) {
  base::HandOverQueue queue(nullptr);
  std::atomic<bool> released{false};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    try {
      queue.runOnUi([&] { ran = true; });
    } catch (const std::runtime_error&) {
    }
    released = true;
  });
  // Closing either refuses the worker's hand-over or drops it unrun; both release the worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.close();
  worker.join();
  EXPECT_TRUE(released);
  EXPECT_FALSE(ran);
  EXPECT_THROW(
      {
        std::exception_ptr error;
        std::thread late([&] {
          try {
            queue.runOnUi([] {});
          } catch (...) {
            error = std::current_exception();
          }
        });
        late.join();
        if (error) std::rethrow_exception(error);
      },
      std::runtime_error);
}

}  // namespace

namespace {

TEST(HandOverQueue, WaitingUserInterfaceRunsTheHandOverThatArrives) {
  base::HandOverQueue queue(nullptr);
  bool endHandlerRan = false;  // user-interface thread only
  std::thread worker([&] { queue.runOnUi([&] { endHandlerRan = true; }); });
  while (!endHandlerRan) queue.waitAndRunPending(1000);
  worker.join();
  EXPECT_TRUE(endHandlerRan);
}

}  // namespace
