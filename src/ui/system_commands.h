// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ui {

class MainWindow;

/// A library of the suite that cannot be loaded; the message tells the user what to do.
class Edllloaderror : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The file of the suite's about-window library, looked for in the tool's folder.
inline constexpr const char* kAboutLibraryFile = "libtarnwick.so";

/// Where the Task Manager replacement is stored, under the machine's hive.
inline constexpr const char* kReplacementKey =
    "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";

/// The help page that Help Contents opens, in the "help" folder beside the executable.
inline constexpr const char* kHelpTopic = "Ostrel.html";

/// The value of the tool's key (current user) that may hold the home page: the key as 16
/// hexadecimal digits, ":", the enciphered address. Without it the build's setting applies.
inline constexpr const char* kHomePageValue = "HomePage";

/// Whether a stored replacement names the tool: equal to `executable` once one pair of enclosing
/// double quotes is removed, ignoring the case of the letters A to Z.
bool namesTool(std::string value, const std::string& executable);

/// The commands of the main window that act on the system or on the tool itself: Run, restart and
/// shut-down, Replace Task Manager, Help Contents, Home Page and About. Constructing it connects
/// the window's commands to their handlers and enables them; it lives as long as the window.
/// Always on top belongs to the window itself.
///
/// Replace Task Manager stores the tool as the system's task manager on Windows. On Linux the
/// desktop's own keyboard settings choose what its system-monitor key starts, and nothing reads
/// that value: the command is disabled there, its tooltip saying where the choice is made.
///
/// Restart and shut-down ask the login manager (systemd-logind) over the system bus, with
/// interactive authorisation, so the desktop may ask for a password; the tool reports nothing
/// when the request fails or is refused.
///
/// An error of a command ends it and its message is shown in a message box; the tool goes on.
///
/// Thread: user-interface thread.
class SystemCommands final : public QObject {
  Q_OBJECT
 public:
  explicit SystemCommands(MainWindow& window);

  /// Checks Replace Task Manager when the stored replacement names the tool. Runs once while the
  /// window is created, after the blocked names are loaded and before the on-top setting.
  void loadReplaceState();

  /// The bus on which the login manager is asked; the system bus unless set (tests use a bus of
  /// their own).
  void setLoginBus(const QDBusConnection& bus);
  /// Replaces the message box that shows a command's error (tests).
  void setErrorHandler(std::function<void(const QString&)> handler);
  /// Replaces how Help Contents and Home Page open their addresses (default: the desktop's
  /// opener, `QDesktopServices`); false when nothing could open it.
  void setUrlOpener(std::function<bool(const QUrl&)> opener);

  /// Readies a privilege for use; true when that went through. The shut-down privilege
  /// ("SeShutdownPrivilege") is ready when the login bus is connected; the login manager decides
  /// about the request itself. Other names are unknown and give false.
  bool setPrivilege(const QString& name, bool enable);

 private:
  void openRunDialog();
  void restartSystem();
  void shutDownSystem();
  void toggleReplaceTaskManager();
  void showHelp();
  void openHomePage();
  void showAbout();

  void exitSystem(const char* question, const char* method);
  void connectCommand(const char* name, void (SystemCommands::*handler)());
  void showError(const QString& message);
  void openAddress(const QUrl& address);
  QDBusConnection loginBus();

  MainWindow& window_;
  std::optional<QDBusConnection> loginBus_;
  std::function<void(const QString&)> errorHandler_;
  std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace ui
