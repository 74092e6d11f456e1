// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/block_list.h"
#include "platform/process_source.h"
#include "platform/registry.h"

class QAction;
class QTimer;

namespace ui {

class MainWindow;

/// The value of the tool's key that holds the process library's base address (scheme and host,
/// e.g. "https://library.example.org"); without it the build's default is used.
inline constexpr const char* kProcessLibraryValue = "ProcessLibraryAddress";

/// The base address of the process library: the stored setting when it is an http or https
/// address with a host, else the default that the build was configured with.
QString processLibraryAddress(platform::Registry& registry);

/// The process library's page of an executable file name: the base address (its query and
/// fragment dropped, a trailing "/" of its path too), "/processlibrary/process/", the file name
/// percent-encoded as one path segment, ".html". Letter case and extension are kept; characters
/// such as "#", "?", "%" or "/" in the name stay inside the segment. An invalid URL when
/// `baseAddress` is no http or https address with a host, or the name is empty.
QUrl processLibraryPage(const QString& baseAddress, const QString& fileName);

/// The commands of the main window that act on the selected process: End Process, Block and the
/// block list, the six priority classes with their check marks, Properties and the web lookup;
/// and the enforcement timer `blockTimer` that ends the processes of blocked names every second.
///
/// How the frame uses this: constructed once over the created window (`new
/// ProcessCommands(*this)`), as the window's child; it enables the commands it carries out and
/// starts `blockTimer`, which runs until the window is destroyed. Every command acts on the process
/// identity (id and creation time) that it read from the selected row before asking its
/// question, so that a row that changed or went meanwhile, or an id that was reused, never
/// leads to another process.
///
/// End Process and Block refuse a critical process (the backend's `isCritical`) with a message
/// that says why. End Process asks the process to end (`TerminateMode::Gentle`) and, if the same
/// process still runs after `kEndGracePeriodMs`, ends it at once; the window stays responsive
/// meanwhile and the row goes with the next pass after the process has gone. Every action that
/// the system refuses tells the user what failed and why through `MainWindow::showMessage`.
///
/// Thread: user-interface thread only.
class ProcessCommands final : public QObject {
  Q_OBJECT
 public:
  /// How long End Process lets a process end by itself before it ends it at once.
  static constexpr int kEndGracePeriodMs = 3000;

  explicit ProcessCommands(MainWindow& window);

  QTimer* enforcementTimer() const { return blockTimer_; }
  /// Replaces `kEndGracePeriodMs` (tests that need not wait).
  void setEndGracePeriod(int milliseconds) { endGracePeriodMs_ = milliseconds; }

  /// Ends `process` as End Process does once the user agreed: asks it to end (`Gentle`) and,
  /// when that was delivered, ends it at once after the grace period if the same process still
  /// runs (a failure then is told through the window). A critical process is left alone.
  /// Returns what to tell the user, naming `subject`: empty when the request was delivered, or
  /// when the process had already gone and `quietWhenGone`.
  QString startEnding(const knowledge::ListedProcess& process, const std::string& subject,
                      bool quietWhenGone = false);
  /// How the questions and messages name a process: "Editor (gedit) with the process id 42",
  /// direction controls shown, never obeyed.
  static std::string subjectOf(std::string_view name, const knowledge::ListedProcess& process);

 private:
  /// What the commands take from the selected row, read under the row lock before any question.
  struct SelectedProcess {
    knowledge::ListedProcess process;
    std::string name;
    std::string programPath;  ///< what Properties shows (`ProcessRecord::programPath`)
    std::int32_t priorityBase = 0;
  };
  std::optional<SelectedProcess> selectedProcess() const;

  void endProcess();
  void blockProcess();
  void showBlockList();
  void changePriority(QAction* command, platform::PriorityClass priority);
  /// Ends the process at once after the grace period, unless it is gone by then.
  void finishEnding(const knowledge::ListedProcess& process, const std::string& subject);
  void updatePriorityChecks();
  /// Asks the desktop's file manager for the properties of the selected row's program file;
  /// the window goes on while it starts, and a failure is told when it comes.
  void showProperties();
  void lookUpOnWeb();
  void onBlockTimer();

  MainWindow& window_;
  QTimer* blockTimer_ = nullptr;
  int endGracePeriodMs_ = kEndGracePeriodMs;
};

}  // namespace ui
