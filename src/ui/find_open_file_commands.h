// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include "sampling/held_file_search.h"

namespace ui {

class FindOpenFileDialog;
class MainWindow;
class ProcessCommands;

/// The Find Open File or Module command (Edit menu, Ctrl+Shift+F): shows the one search dialog
/// of the window (`FindOpenFileDialog`, made on first use, owned by the window) without
/// modality, its field selected for a new text.
///
/// Select in List selects the result's process in the list, found by its identity (id and
/// creation time), and brings the main window forward; a process that left the list, or that a
/// view filter hides, is told. End Process ends it as the Edit menu's End Process does: a critical
/// process is refused with the same message, then the same question, then
/// `ProcessCommands::startEnding` with its identity check, so a process whose id was reused since
/// the search is never reached.
///
/// Thread: user-interface thread only.
class FindOpenFileCommands final : public QObject {
  Q_OBJECT
 public:
  FindOpenFileCommands(MainWindow& window, ProcessCommands& ends);

  /// Runs the command: shows the dialog.
  void showDialog();
  /// The dialog, once made; nullptr before the first `showDialog`.
  FindOpenFileDialog* dialog() const;

 private:
  void selectInList(const sampling::FoundFile& found);
  void endFound(const sampling::FoundFile& found);

  MainWindow& window_;
  ProcessCommands& ends_;
  QPointer<FindOpenFileDialog> dialog_;
};

}  // namespace ui
