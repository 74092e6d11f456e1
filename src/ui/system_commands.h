// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/desktop.h"
#include "ui/commands.h"

namespace ui {

class MainWindow;

/// A library of the suite that cannot be loaded; the message tells the user what to do.
class Edllloaderror : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The help page that Help Contents opens, in the "help" folder beside the executable.
inline constexpr const char* kHelpTopic = "Ostrel.html";

/// The value of the tool's key (current user) that may hold the home page: the key as 16
/// hexadecimal digits, ":", the enciphered address. Without it the build's setting applies.
inline constexpr const char* kHomePageValue = "HomePage";

/// The commands of the main window that act on the system or on the tool itself: Run, restart and
/// shut-down, Replace Task Manager, Help Contents, Home Page and About. Constructing it connects
/// the window's commands to their handlers and enables them; it lives as long as the window.
/// Always on top belongs to the window itself.
///
/// Everything these commands ask of the system goes through the backend's `Desktop`.
///
/// Replace Task Manager makes the tool the system's task manager where the desktop lets it;
/// where it does not (on Linux the desktop's keyboard settings choose what its system-monitor
/// key starts) the command is disabled, its tooltip saying where the choice is made.
///
/// Restart and shut-down ask the desktop's session, which may ask the user to authorise them;
/// the tool reports nothing when the request fails or is refused.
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

  /// Replaces the message box that shows a command's error (tests).
  void setErrorHandler(std::function<void(const QString&)> handler);

 private:
  void openRunDialog();
  void restartSystem();
  void shutDownSystem();
  void toggleReplaceTaskManager();
  void showHelp();
  void openHomePage();
  void showAbout();

  /// Asks `question` and on Yes asks the desktop's session to `exit` the system.
  void exitSystem(const char* question, void (platform::Desktop::*exit)(platform::DesktopCallback));
  void connectCommand(Command command, void (SystemCommands::*handler)());
  void showError(const QString& message);
  void openAddress(const QUrl& address);

  MainWindow& window_;
  std::function<void(const QString&)> errorHandler_;
};

}  // namespace ui
