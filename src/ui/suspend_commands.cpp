// SPDX-License-Identifier: MIT
#include "ui/suspend_commands.h"

#include <QAction>

#include "base/text_ids.h"
#include "sampling/optional_columns.h"
#include "sampling/proc_data.h"
#include "ui/action_messages.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"

namespace ui {

SuspendCommands::SuspendCommands(MainWindow& window) : QObject(&window), window_(window) {
  setObjectName("SuspendCommands");
  connect(&window_.command(Command::Suspend), &QAction::triggered, this, [this] { act(true); });
  connect(&window_.command(Command::Resume), &QAction::triggered, this, [this] { act(false); });
  connect(&window_, &MainWindow::selectedRecordChanged, this, &SuspendCommands::updateEnabled);
  connect(&window_, &MainWindow::passEnded, this, &SuspendCommands::updateEnabled);
  updateEnabled();
}

std::optional<SuspendCommands::Selected> SuspendCommands::selected() const {
  const sampling::ProcessRecord* record = window_.processList()->selectedRecord();
  if (!record) return std::nullopt;
  const auto locked = window_.rows().read();
  return Selected{
      {{record->processId, record->creationTime}, record->programName}, record->name, record->state};
}

void SuspendCommands::updateEnabled() {
  const auto process = selected();
  const bool stopped = process && process->state == platform::ProcessState::Stopped;
  window_.command(Command::Suspend)
      .setEnabled(process && !sampling::isInactiveState(process->state));
  window_.command(Command::Resume).setEnabled(stopped);
}

void SuspendCommands::act(bool suspending) {
  const auto process = selected();
  if (!process) return;
  platform::ProcessSource& source = window_.backend().processes;
  const std::string subject = processSubject(process->name, process->process);
  if (source.isCritical(process->process.identity)) {
    window_.showMessage(
        QString::fromStdString(plainText(base::kTextProtectedNotSuspended, subject)));
    return;
  }
  const platform::ProcessActionResult result = suspending
                                                   ? source.suspend(process->process.identity)
                                                   : source.resume(process->process.identity);
  if (result != platform::ProcessActionResult::Done) {
    const std::string command = plainText(suspending ? base::kTextSuspend : base::kTextResume);
    window_.showMessage(
        QString::fromStdString(plainText(base::kTextCommandNotCarriedOut, subject, command) +
                               "\n\n" + refusalReason(result, false)));
    return;
  }
  // The row shows the request's effect at once; the next pass shows what the system says. The
  // row is looked up by its identity: it may have gone meanwhile.
  {
    sampling::ProcessList::WriteView rows = window_.rows().write();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      sampling::ProcessRecord& row = rows.at(i);
      if (row.processId == process->process.identity.processId &&
          row.creationTime == process->process.identity.creationTime) {
        row.state = suspending ? platform::ProcessState::Stopped : platform::ProcessState::Running;
        break;
      }
    }
  }
  window_.processList()->viewport()->update();
  updateEnabled();
}

}  // namespace ui
