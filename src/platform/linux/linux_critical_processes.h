// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/dpkg_database.h"
#include "platform/linux/linux_proc_parser.h"
#include "platform/linux/linux_session_display.h"

namespace platform::linuxos {

/// Recognises the processes of a Linux system that it, or the desktop session it runs, cannot do
/// without: the answer of `ProcessSource::isCritical` for the processes that are neither init,
/// the idle task nor kernel threads (the process source settles those by their id and flags).
///
/// A process is critical when its executable is one of `criticalPrograms()` by file name, at a
/// path that an installed package owns (the dpkg database), and, for the message bus programs,
/// when it serves the system bus rather than a user's session bus. A copy of such a program
/// elsewhere, or any program merely called so, is not critical: its path belongs to no package.
/// When the executable cannot be read (the process belongs to another user and this tool may
/// not inspect it), its first argument stands for the path, since this user could not end such a
/// process anyway and a refusal with the reason is better than the system's bare "not permitted".
///
/// The display server and compositor of the tool's own session are critical whatever they are
/// called and wherever their program lies (Xvfb, Xvnc, Xephyr, a nested compositor): the
/// processes at the other end of the sockets of `session`'s X display and Wayland compositor
/// (see `sessionDisplayServers`), found on the first question and then known by their id and
/// start, so that a server that ended and whose id went to another process protects nothing.
///
/// Reads: the process's `cmdline` (message bus programs only) through its open proc folder, and
/// the parent's folder under the proc root (the broker of the system bus). The package database
/// is indexed once, on the first program whose name is critical.
///
/// Thread: any thread; one mutex guards the verdicts, which are kept per process id, start and
/// executable path (an exec of another program asks again), at most 4096 of them.
class LinuxCriticalProcesses {
 public:
  LinuxCriticalProcesses(std::string procRoot, std::shared_ptr<CurrentPackageDatabase> packages,
                         SessionDisplay session = SessionDisplay::current());
  LinuxCriticalProcesses(const LinuxCriticalProcesses&) = delete;
  LinuxCriticalProcesses& operator=(const LinuxCriticalProcesses&) = delete;

  /// Whether the process with `stat`, whose proc folder is open as `processDirFd`, running the
  /// executable `executablePath` (empty when its exe link cannot be read), is critical.
  bool isCritical(int processDirFd, const PidStat& stat, const std::string& executablePath);

  /// What a program's name alone requires further for it to be critical.
  enum class Condition {
    Always,             ///< being the packaged program suffices
    SystemBusDaemon,    ///< dbus-daemon: an argument "--system"
    SystemBusLauncher,  ///< dbus-broker-launch: "--scope system" (or "--scope=system")
    SystemBusBroker,    ///< dbus-broker: its parent is the system bus's launcher
  };
  struct CriticalProgram {
    std::string_view fileName;
    Condition condition;
  };
  /// The critical programs by executable file name: the core system daemons, display servers,
  /// compositors and window managers, session managers and display managers.
  static const std::vector<CriticalProgram>& criticalPrograms();

 private:
  struct Verdict {
    std::uint64_t startTicks = 0;
    std::string executablePath;
    bool critical = false;
  };

  bool recognise(int processDirFd, const PidStat& stat, const std::string& executablePath) const;
  bool isSystemBusLauncher(std::uint32_t processId) const;
  /// Whether the process is the display server or compositor of the tool's session.
  bool servesSessionDisplay(const PidStat& stat);

  struct SessionServer {
    std::uint32_t processId = 0;
    std::uint64_t startTicks = 0;
  };

  std::string root_;
  std::shared_ptr<CurrentPackageDatabase> packages_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Verdict> verdicts_;
  SessionDisplay session_;
  std::once_flag sessionServersFound_;
  std::vector<SessionServer> sessionServers_;  // written once, under `sessionServersFound_`
};

}  // namespace platform::linuxos
