// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace ui {

class DetailsWindow;
class MainWindow;

/// The Show Details command (`actdll`) of the main window: enables it and, when it runs for a
/// selected row, loads that row's process into the details window, shows the window beside the
/// main window and gives the keyboard focus back to the process list. While the details window
/// is visible, every change of the list's selection runs the command again, so the window
/// follows the selection; a hidden details window is never loaded.
///
/// How the program uses this: `new DetailsCommands(frame, details)` once both windows exist; the
/// object is owned by the frame.
///
/// Thread: user-interface thread only.
class DetailsCommands final : public QObject {
  Q_OBJECT
 public:
  DetailsCommands(MainWindow& window, DetailsWindow& details);

  /// Runs the command: nothing when no row is selected.
  void showDetails();

 private:
  void selectionChanged();

  MainWindow& window_;
  DetailsWindow& details_;
};

}  // namespace ui
