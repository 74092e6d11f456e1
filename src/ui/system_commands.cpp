// SPDX-License-Identifier: MIT
#include "ui/system_commands.h"
#include "base/text_ids.h"
#include "ui/platform_texts.h"

#include <QAction>
#include <QMessageBox>
#include <QUrl>

#include <exception>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "ui/address_cipher.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"
#include "ui/run_dialog.h"
#include "ui/ui_text.h"

// The build's home page setting (CMake cache variable TM_HOME_PAGE), in the form of
// kHomePageValue.
#ifndef TM_HOME_PAGE
#error "TM_HOME_PAGE must be defined by the build"
#endif

namespace ui {

namespace {

// The tool's words for why it cannot become the system's task manager.
const char* refusalText(platform::SystemMonitorRefusal reason) {
  switch (reason) {
    case platform::SystemMonitorRefusal::ChosenInKeyboardSettings:
      return base::kTextReplaceNotOnLinux;
    case platform::SystemMonitorRefusal::None:
      break;
  }
  return nullptr;
}

}  // namespace

SystemCommands::SystemCommands(MainWindow& window) : QObject(&window), window_(window) {
  setObjectName("SystemCommands");
  connectCommand(Command::NewTask, &SystemCommands::openRunDialog);
  connectCommand(Command::Restart, &SystemCommands::restartSystem);
  connectCommand(Command::ShutDown, &SystemCommands::shutDownSystem);
  connectCommand(Command::ReplaceTaskManager, &SystemCommands::toggleReplaceTaskManager);
  connectCommand(Command::HelpContents, &SystemCommands::showHelp);
  connectCommand(Command::HomePage, &SystemCommands::openHomePage);
  connectCommand(Command::About, &SystemCommands::showAbout);
  if (const platform::SystemMonitorSupport support =
          window_.backend().desktop.canBecomeSystemMonitor();
      !support.possible) {
    QAction* replace = &window_.command(Command::ReplaceTaskManager);
    replace->setEnabled(false);
    if (const char* reason = refusalText(support.reason)) {
      replace->setToolTip(plainUiText(reason));
      replace->setStatusTip(replace->toolTip());
    }
  }
}

void SystemCommands::connectCommand(Command command, void (SystemCommands::*handler)()) {
  QAction* action = &window_.command(command);
  action->setEnabled(true);
  connect(action, &QAction::triggered, this, [this, handler] {
    try {
      (this->*handler)();
    } catch (const std::exception& error) {
      showError(QString::fromStdString(error.what()));
    }
  });
}

void SystemCommands::setErrorHandler(std::function<void(const QString&)> handler) {
  errorHandler_ = std::move(handler);
}

void SystemCommands::openAddress(const QUrl& address) {
  const platform::DesktopResult opened =
      window_.backend().desktop.open(address.toString(QUrl::FullyEncoded).toStdString());
  if (!opened.ok) showError(openFailureText(address.toDisplayString(), opened.reason));
}

void SystemCommands::showError(const QString& message) {
  if (errorHandler_) {
    errorHandler_(message);
    return;
  }
  showMessageBox(&window_, QMessageBox::Critical, uiText(base::kTextToolName), message);
}

void SystemCommands::loadReplaceState() {
  platform::Desktop& desktop = window_.backend().desktop;
  if (!desktop.canBecomeSystemMonitor().possible) return;
  window_.command(Command::ReplaceTaskManager)
      .setChecked(desktop.isSystemMonitor(window_.backend().folders.executablePath()));
}

void SystemCommands::openRunDialog() {
  RunDialogOptions options;
  options.flags = kRunNoDefault | kRunCalcDirectory;
  showRunDialog(&window_, window_.backend().registry, window_.backend().desktop, options);
}

void SystemCommands::restartSystem() {
  exitSystem(base::kTextRestartQuestion, &platform::Desktop::restart);
}

void SystemCommands::shutDownSystem() {
  exitSystem(base::kTextShutDownQuestion, &platform::Desktop::shutDown);
}

void SystemCommands::exitSystem(const char* question,
                                void (platform::Desktop::*exit)(platform::DesktopCallback)) {
  if (!window_.askQuestion(uiText(question))) return;
  // A refusal is the user's or the administrator's answer, and a session that cannot be asked
  // leaves nothing the user could do here: neither is reported.
  (window_.backend().desktop.*exit)({});
}

void SystemCommands::toggleReplaceTaskManager() {
  // The action has already inverted its checked state when it was triggered.
  const bool replace = window_.command(Command::ReplaceTaskManager).isChecked();
  const platform::DesktopResult result = window_.backend().desktop.becomeSystemMonitor(
      window_.backend().folders.executablePath(), replace);
  if (!result.ok) throw std::runtime_error(result.reason);
}

void SystemCommands::showHelp() {
  const base::Environment& vars = base::currentEnvironment();
  const std::string page =
      base::localisedHelpPage(vars, window_.backend().fileSystem,
                              vars.toolDir + "help" + vars.syntax.preferred, kHelpTopic);
  openAddress(QUrl::fromLocalFile(QString::fromStdString(page)));
}

void SystemCommands::openHomePage() {
  std::string setting = TM_HOME_PAGE;
  if (auto key =
          window_.backend().registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true)) {
    const auto stored = key->readString(kHomePageValue);
    if (stored && !stored->empty()) setting = *stored;
  }
  const EncipheredAddress home = parseEncipheredAddress(setting);
  const std::string address = decodeAddress(home.text, home.key);
  openAddress(QUrl::fromUserInput(QString::fromStdString(address)));
}

void SystemCommands::showAbout() {
  platform::Desktop& desktop = window_.backend().desktop;
  const platform::AboutResult shown =
      desktop.showAbout(base::currentEnvironment().toolDir, static_cast<QWidget*>(&window_),
                        base::lookupText(base::kTextToolName));
  switch (shown.outcome) {
    case platform::AboutOutcome::Shown:
      return;
    case platform::AboutOutcome::LibraryMissing:
      throw Edllloaderror("Unable to load " + desktop.aboutLibraryFileName() +
                          ",Please re-install this software.");
    case platform::AboutOutcome::EntryMissing:
      throw std::runtime_error(shown.reason);
  }
}

}  // namespace ui
