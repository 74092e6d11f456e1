// SPDX-License-Identifier: MIT
#include "ui/comment_commands.h"
#include "base/text_ids.h"

#include <QAction>
#include <QMessageBox>

#include <cstdint>
#include <exception>
#include <string>

#include "base/text_catalogue.h"
#include "sampling/proc_data.h"
#include "ui/comment_dialog.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"
#include "ui/process_list_view.h"

namespace ui {

CommentCommands::CommentCommands(MainWindow& window)
    : QObject(&window),
      window_(window),
      runDialog_([](CommentDialog& dialog) { return dialog.exec(); }),
      showMessage_([this](const QString& message) {
        showMessageBox(&window_, QMessageBox::Warning,
                       QString::fromStdString(base::lookupText(base::kTextWarning)), message);
      }) {
  setObjectName("CommentCommands");
  QAction* action = &window_.command(Command::Comment);
  connect(action, &QAction::triggered, this, &CommentCommands::editComment);
  action->setEnabled(true);
}

void CommentCommands::editComment() {
  std::uint32_t processId = 0;
  std::uint64_t creationTime = 0;
  std::string programPath;
  std::int32_t listedRating = -1;
  {
    const sampling::ProcessRecord* record = window_.processList()->selectedRecord();
    if (!record) return;
    const auto locked = window_.rows().read();
    processId = record->processId;
    creationTime = record->creationTime;
    // The opinion is of the program the row names: a script, never the interpreter behind it.
    programPath = record->programPath;
    listedRating = record->rating;
  }

  CommentDialog dialog(window_.backend(), &window_);
  dialog.exePath = programPath;
  dialog.listedRating = listedRating;
  try {
    dialog.prepareToShow();
  } catch (const std::exception& error) {
    showMessage_(QString::fromStdString(error.what()));
    return;
  }
  if (runDialog_(dialog) != QDialog::Accepted) return;

  // The dialog's event loop let refresh passes run: the row may have gone, or its place may now
  // hold another process.
  bool written = false;
  {
    sampling::ProcessList::WriteView rows = window_.rows().write();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      sampling::ProcessRecord& row = rows.at(i);
      if (row.processId == processId && row.creationTime == creationTime) {
        row.rating = dialog.rating;
        row.comment = dialog.comment.toStdString();
        written = true;
        break;
      }
    }
  }
  if (!written) return;
  window_.processList()->viewport()->update();
  emit window_.processList()->selectedRecordChanged();
}

}  // namespace ui
