// SPDX-License-Identifier: MIT
// Refresh passes over the real /proc for a long while (TM_SOAK_SECONDS, 60 by default) as the
// test starts and ends children of its own at about 200 a second. Afterwards the rows match the
// children exactly and the test's resident memory has not grown with the passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/hand_over_queue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_system_load.h"
#include "sampling/real_proc_engine.h"
#include "sampling/refresh_scheduler.h"
#include "sampling/sampling_services.h"
#include "support/test_support.h"

extern char** environ;

// Under AddressSanitizer freed memory waits in a quarantine of 256 MiB before it is reused, so
// the resident size would grow with the number of allocations rather than with what is kept:
// a small quarantine lets the reading say what the passes keep.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

using testsupport::RealProcEngine;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxAlive = 100;
constexpr auto kSpawnInterval = 5ms;  // 200 a second

std::chrono::seconds soakDuration() {
  const char* text = std::getenv("TM_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

double miB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Starts copies of one uniquely named executable and ends the oldest once kMaxAlive run. It
// signals and reaps only the ids it started.
class Churn {
 public:
  explicit Churn(const testsupport::TempDir& dir)
      : executable_(dir.file(testsupport::uniqueName("tmsoak"))) {
    std::filesystem::copy_file("/bin/sleep", executable_);
    std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);
  }
  ~Churn() {
    for (const pid_t pid : alive_) end(pid);
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

  void run(const std::atomic<bool>& stop) {
    auto next = Clock::now();
    while (!stop.load()) {
      char* argv[] = {executable_.data(), const_cast<char*>("1000"), nullptr};
      pid_t pid = -1;
      if (::posix_spawn(&pid, executable_.c_str(), nullptr, nullptr, argv, environ) != 0) {
        failures_.fetch_add(1);
      } else {
        std::lock_guard lock(mutex_);
        alive_.push_back(pid);
      }
      pid_t leaving = -1;
      {
        std::lock_guard lock(mutex_);
        if (alive_.size() > kMaxAlive) {
          leaving = alive_.front();
          alive_.pop_front();
        }
      }
      if (leaving > 0) end(leaving);
      next += kSpawnInterval;
      std::this_thread::sleep_until(next);
    }
  }

  std::set<std::uint32_t> alive() const {
    std::lock_guard lock(mutex_);
    return {alive_.begin(), alive_.end()};
  }
  const std::string& executable() const { return executable_; }
  int failures() const { return failures_.load(); }
  std::uint64_t ended() const { return ended_.load(); }

 private:
  void end(pid_t pid) {
    ::kill(pid, SIGKILL);  // our own child
    ::waitpid(pid, nullptr, 0);
    ended_.fetch_add(1);
  }

  std::string executable_;
  mutable std::mutex mutex_;
  std::deque<pid_t> alive_;
  std::atomic<int> failures_{0};
  std::atomic<std::uint64_t> ended_{0};
};

TEST(ChurnSoak, RowsMatchChildrenAndMemoryStaysFlat) {
  RealProcEngine engine;
  sampling::ProcessList& rows = engine.rows;
  base::HandOverQueue& queue = engine.queue;
  sampling::RefreshScheduler& scheduler = engine.scheduler;
  int& passesEnded = engine.passesEnded;
  bool& populated = engine.populated;
  const auto completePass = [&] {
    const int before = passesEnded;
    scheduler.refreshTick();
    while (passesEnded == before) queue.waitAndRunPending(10);
  };

  testsupport::TempDir dir;
  Churn churn(dir);
  std::atomic<bool> stopChurn{false};
  std::thread churner([&] { churn.run(stopChurn); });

  scheduler.startFirstPopulation();
  while (!populated) queue.waitAndRunPending(10);
  const auto duration = soakDuration();
  const auto start = Clock::now();
  const auto firstReading = start + std::min<Clock::duration>(10s, duration / 2);
  std::uint64_t residentEarly = 0;
  while (Clock::now() - start < duration) {
    completePass();
    if (residentEarly == 0 && Clock::now() >= firstReading) residentEarly = residentBytes();
  }
  const std::uint64_t residentLate = residentBytes();
  stopChurn = true;
  churner.join();

  completePass();
  completePass();
  scheduler.stopAndWait();

  std::cout << "passes " << passesEnded << ", children ended " << churn.ended() << ", resident at "
            << std::chrono::duration<double>(firstReading - start).count() << " s "
            << miB(residentEarly) << " miB, at the end " << miB(residentLate) << " miB\n";
  RecordProperty("resident_early_kib", static_cast<int>(residentEarly / 1024));
  RecordProperty("resident_late_kib", static_cast<int>(residentLate / 1024));

  EXPECT_EQ(churn.failures(), 0);
  const std::set<std::uint32_t> alive = churn.alive();
  ASSERT_FALSE(alive.empty());
  std::set<std::uint32_t> listed;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const sampling::ProcessRecord& row = rows.at(r);
    if (alive.count(row.processId) != 0) {
      EXPECT_TRUE(listed.insert(row.processId).second) << "two rows for " << row.processId;
      EXPECT_EQ(row.exePath, churn.executable()) << row.processId;
    } else {
      // An ended child's id may now belong to another process of the machine, not its row.
      EXPECT_NE(row.exePath, churn.executable()) << "row of ended child " << row.processId;
    }
  }
  EXPECT_EQ(listed, alive);

  const double bound = 0.2 * static_cast<double>(residentEarly) + 16.0 * 1024 * 1024;
  const double growth = static_cast<double>(residentLate) - static_cast<double>(residentEarly);
  EXPECT_LT(growth < 0 ? -growth : growth, bound)
      << miB(residentEarly) << " miB -> " << miB(residentLate) << " MiB";
}

}  // namespace
