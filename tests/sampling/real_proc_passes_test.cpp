// SPDX-License-Identifier: MIT
// Refresh passes over the real /proc on the worker while this test starts and reaps children of
// its own on another thread and reads the rows on the user-interface thread (the test's).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/hand_over_queue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_system_load.h"
#include "sampling/program_name.h"
#include "sampling/real_proc_engine.h"
#include "sampling/refresh_scheduler.h"
#include "sampling/sampling_services.h"
#include "support/test_support.h"

namespace {

using testsupport::RealProcEngine;

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// Children that come and go: each lives for a few rounds of the loop, then is killed and reaped.
class ChildChurn {
 public:
  explicit ChildChurn(const testsupport::TempDir& dir) : dir_(dir) {}

  void run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      auto child = std::make_unique<ChildProcess>(
          dir_, "/bin/sleep", testsupport::uniqueName("tmchurn"), std::vector<std::string>{"1000"});
      if (!child->waitUntilRunning()) {
        failures_.fetch_add(1);
        continue;
      }
      std::unique_ptr<ChildProcess> leaving;
      {
        std::lock_guard lock(mutex_);
        live_.push_back(std::move(child));
        if (live_.size() > 6) {
          leaving = std::move(live_.front());
          live_.pop_front();
        }
      }
      if (leaving) {
        reaped_[leaving->pid()] = leaving->executable();
        leaving.reset();  // kills and reaps our own child
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  /// The children that run, by id, with their executables (any thread).
  std::map<pid_t, std::string> live() const {
    std::lock_guard lock(mutex_);
    std::map<pid_t, std::string> live;
    for (const auto& child : live_) live[child->pid()] = child->executable();
    return live;
  }
  /// The children reaped, by id, with their executables (after `Run` returned).
  const std::map<pid_t, std::string>& reaped() const { return reaped_; }
  int failures() const { return failures_.load(); }

 private:
  const testsupport::TempDir& dir_;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<ChildProcess>> live_;
  std::map<pid_t, std::string> reaped_;
  std::atomic<int> failures_{0};
};

TEST(RealProcPasses, RowsFollowChildrenThatComeAndGo) {
  RealProcEngine engine;
  sampling::ProcessList& rows = engine.rows;
  base::HandOverQueue& queue = engine.queue;
  sampling::RefreshScheduler& scheduler = engine.scheduler;
  int& passesEnded = engine.passesEnded;
  bool& populated = engine.populated;
  platform::linuxos::LinuxProcessSource& processes = engine.processes;

  testsupport::TempDir dir;
  ChildChurn churn(dir);
  std::atomic<bool> stopChurn{false};
  std::thread churner([&] { churn.run(stopChurn); });

  scheduler.startFirstPopulation();
  while (!populated) queue.waitAndRunPending(10);
  std::size_t rowsRead = 0;
  std::size_t queries = 0;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    scheduler.refreshTick();
    for (int i = 0; i < 5; ++i) {
      queue.waitAndRunPending(10);
      {
        const auto locked = rows.read();
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const sampling::ProcessRecord& row = rows.at(r);
          rowsRead += row.exePath.size() + row.name.size() + (row.cpu >= 0 ? 1 : 0);
        }
      }
      // What a command does on this thread while the worker takes its snapshots.
      for (const auto& [pid, executable] : churn.live()) {
        const auto id = static_cast<std::uint32_t>(pid);
        if (const auto handle = processes.open(id)) queries += handle->times() ? 1 : 0;
        queries += processes.executablePath(id).size();
      }
    }
  }
  stopChurn = true;
  churner.join();

  // One complete pass after the last child came or went.
  while (scheduler.workerRunning()) queue.waitAndRunPending(10);
  const int before = passesEnded;
  scheduler.refreshTick();
  while (passesEnded == before) queue.waitAndRunPending(10);
  scheduler.stopAndWait();

  EXPECT_EQ(churn.failures(), 0);
  EXPECT_GT(passesEnded, 3);
  EXPECT_GT(rowsRead, 0u);
  EXPECT_GT(queries, 0u);
  ASSERT_FALSE(churn.reaped().empty());
  const auto self = static_cast<std::uint32_t>(getpid());
  for (const auto& [pid, executable] : churn.live()) {
    SCOPED_TRACE(executable);
    int found = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const sampling::ProcessRecord& row = rows.at(r);
      if (row.processId != static_cast<std::uint32_t>(pid)) continue;
      ++found;
      EXPECT_EQ(row.parentProcessId, self);
      EXPECT_EQ(row.exePath, executable);
    }
    EXPECT_EQ(found, 1);
  }
  // A reaped child's id may have passed to another process of the machine, but not its row.
  for (const auto& [pid, executable] : churn.reaped()) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const sampling::ProcessRecord& row = rows.at(r);
      EXPECT_FALSE(row.processId == static_cast<std::uint32_t>(pid) && row.exePath == executable)
          << executable;
    }
  }
}

}  // namespace

namespace {

// A shell script of our own, run by the system's /bin/sh (waiting on a fifo): its row is named
// after the script, read from the real command line, while the executable is the shell.
TEST(RealProcNames, ScriptRunByTheShellNamesItsProcess) {
  testsupport::TempDir dir;
  const std::string name = testsupport::uniqueName("tm script");  // a blank, quoted in cmdline
  const std::string fifo = dir.file("go");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string script = dir.file(name);
  dir.write(name, "read line < '" + fifo + "'\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);  // our own child, by its id
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  platform::linuxos::LinuxProcessSource processes;
  const auto id = static_cast<std::uint32_t>(pid);
  for (int i = 0; i < 500 && processes.commandLine(id).find(name) == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string exe = processes.executablePath(id);
  if (!sampling::isInterpreter(exe.substr(exe.rfind('/') + 1))) {
    GTEST_SKIP() << "/bin/sh is " << exe << ", which the table does not know";
  }
  const auto program =
      sampling::interpretedName(processes, id, exe, platform::PathSyntax{"/", '/', false});
  ASSERT_TRUE(program);
  EXPECT_EQ(program->key, name);
  EXPECT_EQ(program->path, script);
}

}  // namespace
