// SPDX-License-Identifier: MIT
#include "ui/find_open_file_commands.h"
#include "base/text_ids.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <functional>
#include <string>

#include "knowledge/block_list.h"
#include "sampling/proc_data.h"
#include "ui/action_messages.h"
#include "ui/find_open_file_dialog.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_model.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

// The index of the row of `process` in `model`, the tree's children included; invalid when none
// shows it. Read under the row lock.
QModelIndex indexOfProcess(const QAbstractItemModel& model, const QModelIndex& parent,
                           const platform::ProcessIdentity& process) {
  // Depth first: a row is tested before its children, and its whole subtree before the next row,
  // so the first match in that order is returned.
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    // A row without a record is not a match, but its children are still searched below.
    if (const sampling::ProcessRecord* record = recordOf(index)) {
      // A creation time of 0 matches on the id alone. For id 412 created at 900, a row with id 412
      // created at 950 is passed over; with 0 it would be taken.
      if (record->processId == process.processId &&
          (process.creationTime == 0 || record->creationTime == process.creationTime)) {
        return index;
      }
    }
    if (const QModelIndex child = indexOfProcess(model, index, process); child.isValid()) {
      return child;
    }
  }
  return {};
}

// Gives, for example, "editor (412)"; the id tells apart processes that share a program name.
std::string processName(const sampling::FoundFile& found) {
  return found.programName + " (" + std::to_string(found.process.processId) + ")";
}

}  // namespace

FindOpenFileCommands::FindOpenFileCommands(MainWindow& window, ProcessCommands& ends)
    : QObject(&window), window_(window), ends_(ends) {
  QAction* command = &window_.command(Command::FindOpenFile);
  command->setEnabled(true);
  connect(command, &QAction::triggered, this, &FindOpenFileCommands::showDialog);
  // Closing the dialog stops its search and joins the worker while the window is still there to
  // serve hand-overs. Before the first use there is no dialog to close.
  connect(&window_, &MainWindow::closing, this, [this] {
    if (dialog_) dialog_->close();
  });
}

FindOpenFileDialog* FindOpenFileCommands::dialog() const { return dialog_; }

void FindOpenFileCommands::showDialog() {
  if (!dialog_) {
    // The window is the parent and deletes the dialog. The QPointer then becomes null by itself,
    // so the test above never sees a dangling pointer.
    dialog_ = new FindOpenFileDialog(window_.backend().processes, &window_);
    dialog_->setSelectHandler([this](const sampling::FoundFile& found) { selectInList(found); });
    dialog_->setEndHandler([this](const sampling::FoundFile& found) { endFound(found); });
  }
  dialog_->show();
  // An open dialog may lie behind other windows, where show() alone changes nothing.
  dialog_->raise();
  dialog_->activateWindow();
  dialog_->findText()->setFocus();
  dialog_->findText()->selectAll();
}

void FindOpenFileCommands::selectInList(const sampling::FoundFile& found) {
  ProcessListView* list = window_.processList();
  QModelIndex index;
  {
    // The block releases the row lock before the message or the selection below runs, since both
    // can call into other code.
    const auto locked = window_.rows().read();
    if (list->model() != nullptr) index = indexOfProcess(*list->model(), {}, found.process);
  }
  if (!index.isValid() || list->isRowHidden(index.row(), index.parent())) {
    window_.showMessage(uiText(base::kTextFoundProcessGone, processName(found)));
    return;
  }
  // Makes the row the current one and the whole selection, replacing whatever was selected before.
  list->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(index);
  window_.raise();
  window_.activateWindow();
  list->setFocus();
}

void FindOpenFileCommands::endFound(const sampling::FoundFile& found) {
  // Carries the identity recorded by the search, not one looked up again by id, so the later check
  // compares against the process that was found.
  const knowledge::ListedProcess process{found.process, found.programName};
  const std::string subject = ProcessCommands::subjectOf(found.programName, process);
  if (window_.backend().processes.isCritical(found.process)) {
    window_.showMessage(QString::fromStdString(plainText(base::kTextProtectedNotEnded, subject)));
    return;
  }
  if (!window_.askQuestion(uiText(base::kTextEndProcessQuestion, subject))) return;
  // An empty text means there is nothing to report.
  const QString failure = ends_.startEnding(process, subject);
  if (!failure.isEmpty()) window_.showMessage(failure);
}

}  // namespace ui
