// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "platform/desktop.h"

namespace platform::posix {

/// A process as the opener's watch sees it: its id, its parent, its name and its start (any
/// monotonic count the system gives, the same for the same process each time it is read).
struct OpenerProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  std::uint64_t start = 0;
  char state = '?';  ///< 'Z' for a process that has ended and waits for its parent
};

/// Every process of the machine now; the platform's own reading (Linux: /proc).
using ProcessTable = std::function<std::vector<OpenerProcess>()>;

/// The desktop's opener of addresses, files and folders: `xdg-open ADDRESS`, started without a
/// shell, its input the null device, its output read.
///
/// `open` waits up to `waitMs` for the opener to end: ended with status 0, or still running
/// then (a browser it runs in the foreground), the address is open; any other end is a failure
/// whose reason says what failed and why, in the opener's own words where it gave some (its last
/// line of output: "no method available for opening ...", a browser that refuses to run for
/// root). An opener still running is reaped by a later call or when this object goes.
///
/// Message-bus helpers that an opener's run starts (without a session bus, D-Bus launches
/// `dbus-launch` with a `dbus-daemon` for the display, and both outlive whoever asked) are
/// noted while the run is watched: the processes below the opener, and below the helpers already
/// noted, whose name is one of `kBusHelperNames`, each with its start time. An opener still
/// running when `open` returns goes on being watched by a thread of this object until it ends,
/// for at most `watchMs` after it started (a browser run in the foreground may last for
/// hours), so that a helper it starts late is noted too; the thread reaps it when it ends. When
/// this object goes it stops those threads and ends the helpers with SIGTERM, each only while
/// the process of that id is still the one that started then. Processes are looked at through
/// `processes`, the platform's table (called from those threads too, so it must be safe to call
/// from any thread); without one, no helper is noted and none is ended.
///
/// Thread: the user-interface thread (one at a time); `helpers` from any thread.
class DesktopOpener {
 public:
  static constexpr const char* kBusHelperNames[] = {"dbus-launch", "dbus-daemon"};

  explicit DesktopOpener(ProcessTable processes = {}, std::string program = "xdg-open",
                         int waitMs = 1500, int watchMs = 30000);
  ~DesktopOpener();
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  DesktopResult open(const std::string& address);

  /// A process this object will end when it goes: its id and its start (clock ticks after boot).
  struct Helper {
    pid_t pid = 0;
    std::uint64_t start = 0;
  };
  /// The helpers noted so far.
  std::vector<Helper> helpers() const;

 private:
  /// An opener still running after its `open`, watched by a thread of its own.
  struct Watch {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  /// Notes the helpers below `opener` and below those already noted.
  void noteHelpers(pid_t opener);
  void reapFinished();
  /// Goes on noting the helpers below `opener` until it ends (then reaps it), this object goes,
  /// or `until` passes (then it is left to `reapFinished`).
  void watch(pid_t opener, std::chrono::steady_clock::time_point until);
  void joinFinishedWatches();

  /// The process of `pid` now, if there is one.
  std::optional<OpenerProcess> find(pid_t pid) const;

  ProcessTable processes_;
  std::string program_;
  int waitMs_;
  int watchMs_;
  mutable std::mutex mutex_;  // guards the members below, which the watches share
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Helper> helpers_;
  std::vector<pid_t> running_;  // openers no longer watched that had not ended then
  std::vector<Watch> watches_;  // touched on the calling thread only
};

}  // namespace platform::posix
