// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/posix/desktop_opener.h"

namespace platform::posix {

/// The desktop session of a freedesktop.org desktop: D-Bus services, xdg-open.
///
/// - Restart and shut-down ask systemd-logind (`org.freedesktop.login1.Manager` `Reboot` and
///   `PowerOff`) on the system bus with interactive authorisation, so that the desktop may ask
///   for a password; the reply is waited for up to `kSessionTimeoutMs`, however long the user
///   takes to answer that.
/// - Open runs `xdg-open ADDRESS` without a shell, which is what Qt's desktop services do on a
///   desktop without a portal; that keeps Qt's GUI module out of the backend. It fails, saying
///   what failed and why, when xdg-open ends with an error within a moment (`DesktopOpener`);
///   the message-bus helpers its runs started end with this object.
/// - Properties asks `org.freedesktop.FileManager1` `ShowItemProperties` on the session bus, with
///   the file's URL.
/// - Programs start detached (a new session), their input the null device.
/// - The system's task manager is the desktop's choice (its keyboard settings): never possible.
/// - The about library is `libtarnwick.so`, loaded with dlopen.
///
/// Replies are watched from Qt's event loop of the user-interface thread (QtDBus), so a
/// QCoreApplication must exist and run there; they go when this object is destroyed.
class FreedesktopDesktop final : public Desktop {
 public:
  /// How long restart and shut-down wait for the login manager's reply.
  static constexpr int kSessionTimeoutMs = 5 * 60 * 1000;

  /// Where the requests go; an empty address means the machine's system bus or the user's
  /// session bus (tests give private buses of their own).
  struct Buses {
    std::string systemAddress;
    std::string sessionAddress;
  };

  FreedesktopDesktop();
  /// `processes`: the platform's table of processes, through which the opener's message-bus
  /// helpers are found and ended (none without it).
  explicit FreedesktopDesktop(Buses buses, ProcessTable processes = {});
  ~FreedesktopDesktop() override;
  FreedesktopDesktop(const FreedesktopDesktop&) = delete;
  FreedesktopDesktop& operator=(const FreedesktopDesktop&) = delete;

  void prepareSession() override;
  void restart(DesktopCallback done) override;
  void shutDown(DesktopCallback done) override;
  DesktopResult open(const std::string& address) override;
  void showProperties(const std::string& path, DesktopCallback done) override;
  DesktopResult startProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder) override;
  SystemMonitorSupport canBecomeSystemMonitor() override;
  bool isSystemMonitor(const std::string& executable) override;
  DesktopResult becomeSystemMonitor(const std::string& executable, bool become) override;
  std::string aboutLibraryFileName() const override;
  AboutResult showAbout(const std::string& toolFolder, void* owner,
                        const std::string& title) override;

 private:
  struct Private;
  void askLoginManager(const char* method, DesktopCallback done);

  std::unique_ptr<Private> d_;
};

}  // namespace platform::posix
