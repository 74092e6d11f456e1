// SPDX-License-Identifier: MIT
#include "ui/program.h"
#include "base/text_ids.h"

#include <exception>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QMessageBox>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "ui/desktop_session.h"
#include "ui/details_commands.h"
#include "ui/details_window.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"

namespace ui {

namespace {

void showStartupError(const QString& caption, const QString& message) {
  std::cerr << message.toStdString() << '\n';
  showMessageBox(nullptr, QMessageBox::Warning, caption, message);
}

}  // namespace

int runProgram(int& argc, char** argv, Backend& backend) {
  const std::unique_ptr<QApplication> application =
      startDesktopApplication(argc, argv, backend.desktop);
  if (!application) return 1;

  // The start-up order. The environment record comes first: everything after it looks texts up.
  try {
    base::installEnvironment(base::buildEnvironment(backend.folders, backend.fileSystem,
                                                    backend.registry,
                                                    base::SettingsAccess::StoreDefaults));
  } catch (const std::exception& error) {
    showStartupError(QStringLiteral("Task Manager"), QString::fromStdString(error.what()));
    return 1;
  }
  // Programs are named in the tool's language where the system names them (desktop entries).
  backend.files.setNameLanguage(base::catalogueLocale(base::currentEnvironment()));

  int exitCode = 0;
  if (base::passesVersionCheck(base::currentEnvironment().version)) {
    QApplication::setApplicationName(QString::fromStdString(base::lookupText(base::kTextToolName)));
    auto mainWindow = std::make_unique<MainWindow>(backend);
    // The details window: one for the whole run, hidden until asked for, owned by the main one.
    auto* details = new DetailsWindow(backend.processes, backend.files, backend.fileSystem,
                                      backend.clock, mainWindow.get());
    new DetailsCommands(*mainWindow, *details);
    mainWindow->show();
    exitCode = QApplication::exec();
  } else {
    showStartupError(QString::fromStdString(base::lookupText(base::kTextWarning)),
                     QString::fromStdString(base::lookupText(base::kTextToolName)) +
                         " must be run under Windows 2000/XP/Vista or higher");
  }

  // The shut-down, in the reverse of the start-up order.
  base::releaseEnvironment();
  return exitCode;
}

}  // namespace ui
