// SPDX-License-Identifier: MIT
#include "platform/linux/linux_critical_processes.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>

#include "platform/linux/linux_proc_cache.h"

namespace platform::linuxos {
namespace {

constexpr std::size_t kVerdictLimit = 4096;
// The bus programs' command lines are a few options long.
constexpr std::size_t kArgumentsLimit = 16 * 1024;

// The arguments of the process whose folder is `dirFd`, each without its NUL; empty when the
// command line cannot be read (a zombie, a kernel thread, a line too long to be a bus's).
std::vector<std::string> readArguments(int dirFd) {
  std::string buffer(kArgumentsLimit, '\0');
  const auto text = readSmallFileAt(dirFd, "cmdline", buffer.data(), buffer.size());
  std::vector<std::string> arguments;
  if (!text) return arguments;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\0', start);
    if (end == std::string_view::npos) end = text->size();
    arguments.emplace_back(text->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool hasArguments(const std::vector<std::string>& arguments, std::string_view option,
                  std::string_view value) {
  const std::string joined = std::string(option) + "=" + std::string(value);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == joined) return true;
    if (arguments[i] == option &&
        (value.empty() || (i + 1 < arguments.size() && arguments[i + 1] == value))) {
      return true;
    }
  }
  return false;
}

// The exe link's target without the " (deleted)" suffix that an upgrade of the running program
// leaves: the package still owns the path, and the process is still that program.
std::string readExecutablePath(int dirFd) {
  const auto target = readLinkAt(dirFd, "exe");
  return target ? std::string(stripDeletedSuffix(*target).first) : std::string();
}

}  // namespace

const std::vector<LinuxCriticalProcesses::CriticalProgram>&
LinuxCriticalProcesses::criticalPrograms() {
  static const std::vector<CriticalProgram> programs = {
      // The core system daemons: the journal, device events, logins and seats, the system bus.
      {"systemd-journald", Condition::Always},
      {"systemd-udevd", Condition::Always},
      {"systemd-logind", Condition::Always},
      {"dbus-daemon", Condition::SystemBusDaemon},
      {"dbus-broker-launch", Condition::SystemBusLauncher},
      {"dbus-broker", Condition::SystemBusBroker},
      // Display servers.
      {"Xorg", Condition::Always},
      {"Xwayland", Condition::Always},
      // Display managers and their session workers: ending one ends the sessions it started.
      {"gdm3", Condition::Always},
      {"gdm", Condition::Always},
      {"gdm-session-worker", Condition::Always},
      {"gdm-wayland-session", Condition::Always},
      {"gdm-x-session", Condition::Always},
      {"sddm", Condition::Always},
      {"sddm-helper", Condition::Always},
      {"lightdm", Condition::Always},
      // Compositors, window managers and desktop shells.
      {"gnome-shell", Condition::Always},
      {"mutter", Condition::Always},
      {"kwin_x11", Condition::Always},
      {"kwin_wayland", Condition::Always},
      {"kwin_wayland_wrapper", Condition::Always},
      {"plasmashell", Condition::Always},
      {"xfwm4", Condition::Always},
      {"marco", Condition::Always},
      {"muffin", Condition::Always},
      {"cinnamon", Condition::Always},
      {"metacity", Condition::Always},
      {"budgie-wm", Condition::Always},
      {"openbox", Condition::Always},
      {"weston", Condition::Always},
      {"sway", Condition::Always},
      {"labwc", Condition::Always},
      {"wayfire", Condition::Always},
      {"Hyprland", Condition::Always},
      {"i3", Condition::Always},
      {"awesome", Condition::Always},
      {"fluxbox", Condition::Always},
      {"icewm", Condition::Always},
      {"jwm", Condition::Always},
      {"enlightenment", Condition::Always},
      // Session managers.
      {"gnome-session-binary", Condition::Always},
      {"ksmserver", Condition::Always},
      {"plasma_session", Condition::Always},
      {"startplasma-x11", Condition::Always},
      {"startplasma-wayland", Condition::Always},
      {"xfce4-session", Condition::Always},
      {"mate-session", Condition::Always},
      {"cinnamon-session", Condition::Always},
      {"cinnamon-session-binary", Condition::Always},
      {"lxsession", Condition::Always},
      {"lxqt-session", Condition::Always},
  };
  return programs;
}

LinuxCriticalProcesses::LinuxCriticalProcesses(std::string procRoot,
                                               std::shared_ptr<CurrentPackageDatabase> packages,
                                               SessionDisplay session)
    : root_(std::move(procRoot)), packages_(std::move(packages)), session_(std::move(session)) {}

bool LinuxCriticalProcesses::servesSessionDisplay(const PidStat& stat) {
  std::call_once(sessionServersFound_, [this] {
    for (const std::uint32_t processId : sessionDisplayServers(session_)) {
      // Known by its start too: the id alone may pass to another process once the server ends.
      const FileDescriptor rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const ProcPath statPath(processId, "stat");
      const auto serverStat =
          rootFd.valid() ? readPidStatAt(rootFd.get(), statPath.c_str(), processId) : std::nullopt;
      if (serverStat) sessionServers_.push_back({processId, serverStat->startTicks});
    }
  });
  return std::any_of(sessionServers_.begin(), sessionServers_.end(), [&](const SessionServer& s) {
    return s.processId == stat.processId && s.startTicks == stat.startTicks;
  });
}

bool LinuxCriticalProcesses::isCritical(int processDirFd, const PidStat& stat,
                                        const std::string& executablePath) {
  {
    std::lock_guard lock(mutex_);
    const auto known = verdicts_.find(stat.processId);
    if (known != verdicts_.end() && known->second.startTicks == stat.startTicks &&
        known->second.executablePath == executablePath) {
      return known->second.critical;
    }
  }
  // Worked out without the lock: the first answer may index the package database.
  const bool critical = servesSessionDisplay(stat) || recognise(processDirFd, stat, executablePath);
  std::lock_guard lock(mutex_);
  if (verdicts_.size() >= kVerdictLimit) verdicts_.clear();
  verdicts_[stat.processId] = {stat.startTicks, executablePath, critical};
  return critical;
}

bool LinuxCriticalProcesses::recognise(int processDirFd, const PidStat& stat,
                                       const std::string& executablePath) const {
  std::string path = executablePath;
  std::vector<std::string> arguments;
  if (path.empty()) {
    // Another user's process: its first argument, when it names a program by its full path.
    arguments = readArguments(processDirFd);
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') {
      return false;
    }
    path = arguments.front();
  }
  const std::string_view fileName = fileNamePart(path);
  const auto& programs = criticalPrograms();
  const auto program = std::find_if(programs.begin(), programs.end(),
                                    [&](const auto& p) { return p.fileName == fileName; });
  if (program == programs.end() || packages_->get()->packageOwning(path) == nullptr) return false;
  if (program->condition == Condition::Always) return true;
  if (program->condition == Condition::SystemBusBroker) {
    return isSystemBusLauncher(stat.parentProcessId);
  }
  if (arguments.empty()) arguments = readArguments(processDirFd);
  if (program->condition == Condition::SystemBusDaemon) {
    return hasArguments(arguments, "--system", {});
  }
  return hasArguments(arguments, "--scope", "system");
}

bool LinuxCriticalProcesses::isSystemBusLauncher(std::uint32_t processId) const {
  if (processId == 0) return false;
  const FileDescriptor dirFd(::open((root_ + "/" + std::to_string(processId)).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return false;
  std::string path = readExecutablePath(dirFd.get());
  const std::vector<std::string> arguments = readArguments(dirFd.get());
  if (path.empty() && !arguments.empty()) path = arguments.front();
  return fileNamePart(path) == "dbus-broker-launch" &&
         packages_->get()->packageOwning(path) != nullptr &&
         hasArguments(arguments, "--scope", "system");
}

}  // namespace platform::linuxos
