// SPDX-License-Identifier: MIT
#include "platform/posix/freedesktop_desktop.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <utility>

#include "platform/posix/desktop_opener.h"
#include "tarnwick/tarnwick.h"

#include <dlfcn.h>

namespace platform::posix {

namespace {

constexpr const char* kAboutLibraryFile = TARNWICK_LIBRARY_FILE;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

DesktopResult failure(const QString& reason) {
  return DesktopResult::failure(reason.toStdString());
}

}  // namespace

struct FreedesktopDesktop::Private {
  explicit Private(ProcessTable processes) : opener(std::move(processes)) {}

  Buses buses;
  /// Runs xdg-open; ends the message-bus helpers its runs started when the desktop goes.
  DesktopOpener opener;
  /// The parent of the reply watchers: destroying it drops the replies still awaited.
  std::unique_ptr<QObject> watchers;
  QStringList privateConnections;

  QDBusConnection bus(const std::string& address, const QString& kind) {
    if (address.empty()) {
      return kind == u"system" ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    }
    const QString name = QStringLiteral("tasksmanager-desktop-%1-%2")
                             .arg(reinterpret_cast<quintptr>(this))
                             .arg(kind);
    if (!privateConnections.contains(name)) privateConnections << name;
    return QDBusConnection::connectToBus(fromUtf8(address), name);
  }

  /// Reports the reply of `pending` to `done` from the event loop.
  void watch(const QDBusPendingCall& pending, DesktopCallback done) {
    if (!watchers) watchers = std::make_unique<QObject>();
    auto* watcher = new QDBusPendingCallWatcher(pending, watchers.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                       finished->deleteLater();
                       if (!done) return;
                       done(finished->isError() ? failure(finished->error().message())
                                                : DesktopResult::success());
                     });
  }
};

FreedesktopDesktop::FreedesktopDesktop() : FreedesktopDesktop(Buses{}) {}

FreedesktopDesktop::FreedesktopDesktop(Buses buses, ProcessTable processes)
    : d_(std::make_unique<Private>(std::move(processes))) {
  d_->buses = std::move(buses);
}

FreedesktopDesktop::~FreedesktopDesktop() {
  d_->watchers.reset();
  for (const QString& name : d_->privateConnections) QDBusConnection::disconnectFromBus(name);
}

void FreedesktopDesktop::prepareSession() {
  // Qt keeps the session connection, failed or not, for the run: made now, while the address
  // points at nothing, no later request tries again.
  if (d_->buses.sessionAddress.empty()) QDBusConnection::sessionBus();
}

void FreedesktopDesktop::restart(DesktopCallback done) {
  askLoginManager("Reboot", std::move(done));
}

void FreedesktopDesktop::shutDown(DesktopCallback done) {
  askLoginManager("PowerOff", std::move(done));
}

void FreedesktopDesktop::askLoginManager(const char* method, DesktopCallback done) {
  const QDBusConnection bus = d_->bus(d_->buses.systemAddress, QStringLiteral("system"));
  if (!bus.isConnected()) {
    if (done) done(failure(bus.lastError().message()));
    return;
  }
  QDBusMessage request = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
  // Interactive: the login manager may have the desktop ask the user to authorise the request.
  // Watched, not waited for, so that the window stays responsive while the user is asked.
  request << true;
  d_->watch(bus.asyncCall(request, kSessionTimeoutMs), std::move(done));
}

DesktopResult FreedesktopDesktop::open(const std::string& address) {
  return d_->opener.open(address);
}

void FreedesktopDesktop::showProperties(const std::string& path, DesktopCallback done) {
  const QString file = fromUtf8(path);
  // A bare name (a system process's) names no file a file manager could find; checked before
  // the bus, so that it never connects to the session bus.
  if (!QDir::isAbsolutePath(file)) {
    if (done) done(DesktopResult::failure(std::string()));
    return;
  }
  const QDBusConnection bus = d_->bus(d_->buses.sessionAddress, QStringLiteral("session"));
  if (!bus.isConnected()) {
    if (done) done(failure(bus.lastError().message()));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
  call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded())} << QString();
  // Watched, not waited for: a file manager that the bus first has to start may take seconds.
  d_->watch(bus.asyncCall(call, kPropertiesTimeoutMs), std::move(done));
}

DesktopResult FreedesktopDesktop::startProgram(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::string& workingFolder) {
  QStringList words;
  for (const std::string& argument : arguments) words << fromUtf8(argument);
  QProcess process;
  process.setProgram(fromUtf8(program));
  process.setArguments(words);
  process.setWorkingDirectory(fromUtf8(workingFolder));
  // The program must not read the terminal the tool may have been started from.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!process.startDetached()) return failure(process.errorString());
  return DesktopResult::success();
}

SystemMonitorSupport FreedesktopDesktop::canBecomeSystemMonitor() {
  return {false, SystemMonitorRefusal::ChosenInKeyboardSettings};
}

bool FreedesktopDesktop::isSystemMonitor(const std::string& /*executable*/) { return false; }

DesktopResult FreedesktopDesktop::becomeSystemMonitor(const std::string& /*executable*/,
                                                      bool /*become*/) {
  return DesktopResult::failure("the desktop's keyboard settings choose the system monitor");
}

std::string FreedesktopDesktop::aboutLibraryFileName() const { return kAboutLibraryFile; }

AboutResult FreedesktopDesktop::showAbout(const std::string& toolFolder, void* owner,
                                          const std::string& title) {
  const std::string file = toolFolder + kAboutLibraryFile;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    return {AboutOutcome::LibraryMissing, error != nullptr ? error : std::string()};
  }
  struct Unload {
    void* library;
    ~Unload() { dlclose(library); }
  } unload{library};
  dlerror();
  const auto show = reinterpret_cast<TarnwickShowWindow>(dlsym(library, kTarnwickShowWindowName));
  if (show == nullptr) {
    const char* error = dlerror();
    return {AboutOutcome::EntryMissing, error != nullptr ? error : std::string("no ShowWindow")};
  }
  show(owner, 1, title.empty() ? nullptr : title.c_str(), 0);
  return {AboutOutcome::Shown, std::string()};
}

}  // namespace platform::posix
