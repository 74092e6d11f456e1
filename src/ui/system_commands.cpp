// SPDX-License-Identifier: MIT
#include "ui/system_commands.h"
#include "app/text_ids.h"

#include <QAction>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QLibrary>
#include <QMessageBox>
#include <QUrl>

#include <exception>

#include "app/address_cipher.h"
#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "app/text_utils.h"
#include "tarnwick/tarnwick.h"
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

constexpr const char* kShutdownPrivilege = "SeShutdownPrivilege";
constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kReplacementValue = "Debugger";

QString toolFolder() { return QString::fromStdString(app::currentEnvironment().ToolDir); }

bool onLinux() { return app::currentEnvironment().Version.platform == platform::OsPlatform::Linux; }

}  // namespace

bool namesTool(std::string value, const std::string& executable) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return app::equalsNoCase(value, executable);
}

SystemCommands::SystemCommands(MainWindow& window)
    : QObject(&window),
      window_(window),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName("SystemCommands");
  connectCommand("actrun", &SystemCommands::openRunDialog);
  connectCommand("actrestart", &SystemCommands::restartSystem);
  connectCommand("actshutdown", &SystemCommands::shutDownSystem);
  connectCommand("actreplace", &SystemCommands::toggleReplaceTaskManager);
  connectCommand("acthelp", &SystemCommands::showHelp);
  connectCommand("acthome", &SystemCommands::openHomePage);
  connectCommand("actabout", &SystemCommands::showAbout);
  if (onLinux()) {
    QAction* replace = window_.command("actreplace");
    replace->setEnabled(false);
    replace->setToolTip(plainUiText(app::kTextReplaceNotOnLinux));
    replace->setStatusTip(replace->toolTip());
  }
}

void SystemCommands::connectCommand(const char* name, void (SystemCommands::*handler)()) {
  QAction* action = window_.command(name);
  action->setEnabled(true);
  connect(action, &QAction::triggered, this, [this, handler] {
    try {
      (this->*handler)();
    } catch (const std::exception& error) {
      showError(QString::fromStdString(error.what()));
    }
  });
}

void SystemCommands::setLoginBus(const QDBusConnection& bus) { loginBus_ = bus; }

void SystemCommands::setErrorHandler(std::function<void(const QString&)> handler) {
  errorHandler_ = std::move(handler);
}

void SystemCommands::setUrlOpener(std::function<bool(const QUrl&)> opener) {
  openUrl_ = std::move(opener);
}

void SystemCommands::openAddress(const QUrl& address) {
  if (openUrl_(address)) return;
  showError(uiText(app::kTextNoBrowser, address.toDisplayString().toStdString())
                .replace(QStringLiteral("&&"), QStringLiteral("&")));
}

void SystemCommands::showError(const QString& message) {
  if (errorHandler_) {
    errorHandler_(message);
    return;
  }
  showMessageBox(&window_, QMessageBox::Critical, uiText(app::kTextToolName), message);
}

QDBusConnection SystemCommands::loginBus() {
  if (!loginBus_) loginBus_ = QDBusConnection::systemBus();
  return *loginBus_;
}

void SystemCommands::loadReplaceState() {
  if (onLinux()) return;
  auto key =
      window_.backend().registry.openKey(platform::Hive::LocalMachine, kReplacementKey, true);
  if (!key) return;
  const std::string stored = key->readString(kReplacementValue).value_or(std::string());
  window_.command("actreplace")
      ->setChecked(namesTool(stored, window_.backend().system.executablePath()));
}

void SystemCommands::openRunDialog() {
  RunDialogOptions options;
  options.flags = kRunNoDefault | kRunCalcDirectory;
  showRunDialog(&window_, window_.backend().registry, options);
}

void SystemCommands::restartSystem() { exitSystem(app::kTextRestartQuestion, "Reboot"); }

void SystemCommands::shutDownSystem() { exitSystem(app::kTextShutDownQuestion, "PowerOff"); }

bool SystemCommands::setPrivilege(const QString& name, bool /*enable*/) {
  if (name != QLatin1String(kShutdownPrivilege)) return false;
  return loginBus().isConnected();
}

void SystemCommands::exitSystem(const char* question, const char* method) {
  if (!window_.askQuestion(uiText(question))) return;
  if (!setPrivilege(kShutdownPrivilege, true)) return;
  QDBusMessage request = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager,
                                                        QString::fromLatin1(method));
  // Interactive: the login manager may have the desktop ask the user to authorise the request.
  // The answer comes later, if at all; sending without waiting keeps the window responsive
  // while the user is asked.
  request << true;
  loginBus().send(request);
  setPrivilege(kShutdownPrivilege, false);
}

void SystemCommands::toggleReplaceTaskManager() {
  // The action has already inverted its checked state when it was triggered.
  const bool replace = window_.command("actreplace")->isChecked();
  auto key =
      window_.backend().registry.openKey(platform::Hive::LocalMachine, kReplacementKey, true);
  if (!key) return;
  if (replace) {
    key->writeString(kReplacementValue, "\"" + window_.backend().system.executablePath() + "\"");
  } else {
    key->deleteValue(kReplacementValue);
  }
}

void SystemCommands::showHelp() {
  openAddress(QUrl::fromLocalFile(toolFolder() + "help/" + kHelpTopic));
}

void SystemCommands::openHomePage() {
  std::string setting = TM_HOME_PAGE;
  if (auto key =
          window_.backend().registry.openKey(platform::Hive::CurrentUser, app::kToolKey, true)) {
    const auto stored = key->readString(kHomePageValue);
    if (stored && !stored->empty()) setting = *stored;
  }
  const app::EncipheredAddress home = app::parseEncipheredAddress(setting);
  const std::string address = app::decodeAddress(home.text, home.key);
  openAddress(QUrl::fromUserInput(QString::fromStdString(address)));
}

void SystemCommands::showAbout() {
  QLibrary library(toolFolder() + kAboutLibraryFile);
  if (!library.load()) {
    throw Edllloaderror(std::string("Unable to load ") + kAboutLibraryFile +
                        ",Please re-install this software.");
  }
  struct Unload {
    QLibrary& library;
    ~Unload() { library.unload(); }
  } unload{library};
  const auto show = reinterpret_cast<TarnwickShowWindow>(library.resolve("ShowWindow"));
  if (show == nullptr) throw std::runtime_error(library.errorString().toStdString());
  const std::string title = app::lookupText(app::kTextToolName);
  show(static_cast<QWidget*>(&window_), 1, title.empty() ? nullptr : title.c_str(), 0);
}

}  // namespace ui
