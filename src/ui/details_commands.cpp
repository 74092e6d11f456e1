// SPDX-License-Identifier: MIT
#include "ui/details_commands.h"

#include <QAction>

#include <cstdint>

#include "sampling/proc_data.h"
#include "ui/details_window.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"

namespace ui {

DetailsCommands::DetailsCommands(MainWindow& window, DetailsWindow& details)
    : QObject(&window), window_(window), details_(details) {
  QAction* command = &window_.command(Command::ShowDetails);
  command->setEnabled(true);
  connect(command, &QAction::triggered, this, &DetailsCommands::showDetails);
  connect(&window_, &MainWindow::selectedRecordChanged, this, &DetailsCommands::selectionChanged);
  // The looks into the process refresh with the list.
  connect(&window_, &MainWindow::passEnded, &details_, &DetailsWindow::refreshInspection);
  // The program ends with the main window; the details window does not outstay it.
  connect(&window_, &MainWindow::closing, &details_, &QWidget::hide);
}

void DetailsCommands::showDetails() {
  const sampling::ProcessRecord* record = window_.processList()->selectedRecord();
  if (!record) return;
  std::uint32_t processId = 0;
  {
    const auto locked = window_.rows().read();
    processId = record->processId;
  }
  details_.showProcess(processId, window_.rows());
  window_.activateWindow();
  window_.processList()->setFocus();
}

void DetailsCommands::selectionChanged() {
  if (details_.isVisible()) showDetails();
}

}  // namespace ui
