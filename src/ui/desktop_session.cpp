// SPDX-License-Identifier: MIT
#include "ui/desktop_session.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include <QFont>
#include <QFontInfo>

#include "base/text_ids.h"
#include "platform/desktop.h"
#include "platform/window_source.h"

namespace ui {

namespace {

constexpr const char* kNeedsDesktop =
    "Task Manager needs a graphical desktop session (an X11 or Wayland display) to show its "
    "window.\n"
    "Start it from the desktop, or run it with --list to print the process list without a "
    "window.\n";

// Whether the window system plugin `platform` draws on a session that DISPLAY or WAYLAND_DISPLAY
// names; an empty name is the plugin of the build's Qt.
bool drawsOnDesktopSession(QStringView platform) {
  QStringView name = platform.left(platform.indexOf(u':')).trimmed();
  if (name.isEmpty()) name = QStringView(u"" TM_QT_DEFAULT_PLATFORM);
  for (const QStringView session : QStringView(u"" TM_QT_SESSION_PLATFORMS).split(u',')) {
    if (!session.isEmpty() && name.startsWith(session)) return true;
  }
  return false;
}

QtMessageHandler previousHandler = nullptr;

// Installed only while the application is created: a platform that cannot be opened ends Qt with
// a fatal message and abort(). The tool says plainly what it needs and ends without a core.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtFatalMsg) {
    // Qt's own text advises reinstalling, which never helps here; the warnings before it name
    // what failed.
    const QString display = qEnvironmentVariable("DISPLAY");
    std::cerr << "Task Manager could not open its window"
              << (display.isEmpty() ? std::string() : " on the display " + display.toStdString())
              << ".\n"
              << kNeedsDesktop;
    std::cerr.flush();
    std::_Exit(1);
  }
  if (previousHandler) {
    previousHandler(type, context, message);
  } else {
    std::cerr << qFormatLogMessage(type, context, message).toStdString() << '\n';
  }
}

// libdbus finds the session bus through DBUS_SESSION_BUS_ADDRESS, else the user's socket in
// XDG_RUNTIME_DIR; failing both it "autolaunches" a dbus-daemon bound to the X display, and that
// daemon outlives the tool. Qt asks for the session bus by itself (the menu bar looks for a
// global menu, the accessibility bridge for its bus), so the address is pointed at one that fails
// at once while Qt's session connection is made, and then given back as it was, so that the
// programs the tool starts inherit the user's environment. Qt keeps the failed connection for the
// run: no later request tries again.
class SessionBusGuard {
 public:
  SessionBusGuard() {
    if (!qEnvironmentVariableIsEmpty(kAddress) || userBusExists()) return;
    wasSet_ = qEnvironmentVariableIsSet(kAddress);
    qputenv(kAddress, "disabled:");
    active_ = true;
  }

  /// After the application exists: has the desktop make its session connection, then restores
  /// the variable.
  void settle(platform::Desktop& desktop) {
    if (!active_) return;
    desktop.prepareSession();
    if (wasSet_) {
      qputenv(kAddress, QByteArray());
    } else {
      qunsetenv(kAddress);
    }
    active_ = false;
  }

 private:
  static constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";

  static bool userBusExists() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    std::error_code error;
    return std::filesystem::is_socket(std::filesystem::path(runtime.toStdString()) / "bus", error);
  }

  bool active_ = false;
  bool wasSet_ = false;
};

}  // namespace

DisplaySettings currentDisplaySettings(int argc, char** argv) {
  DisplaySettings settings;
  settings.platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-platform" || argument == "--platform") {
      settings.platforms = QString::fromLocal8Bit(argv[i + 1]);
    }
  }
  settings.display = qEnvironmentVariable("DISPLAY");
  settings.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  return settings;
}

bool lacksDisplay(const DisplaySettings& settings) {
  if (!settings.display.isEmpty() || !settings.waylandDisplay.isEmpty()) return false;
  for (const QStringView platform : QStringView(settings.platforms).split(u';')) {
    if (!drawsOnDesktopSession(platform)) return false;
  }
  return true;
}

std::unique_ptr<QApplication> startDesktopApplication(int& argc, char** argv,
                                                      platform::Desktop& desktop) {
  if (lacksDisplay(currentDisplaySettings(argc, argv))) {
    std::cerr << kNeedsDesktop;
    return nullptr;
  }
  SessionBusGuard bus;
  previousHandler = qInstallMessageHandler(startupMessageHandler);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previousHandler);
  bus.settle(desktop);
  applySystemFont(desktop);
  return application;
}

QString windowFontFamily(const QString& face, const DrawnFamily& drawnFamily) {
  const auto drawnAsItself = [&](const QString& family) {
    return drawnFamily(family).compare(family, Qt::CaseInsensitive) == 0;
  };
  if (drawnAsItself(face)) return face;
  for (const QString& fallback : kSansFallbackFamilies) {
    if (drawnAsItself(fallback)) return fallback;
  }
  return face;
}

void applySystemFont(platform::Desktop& desktop) {
  const auto system = desktop.messageFont();
  if (!system || system->family.empty() || !(system->pointSize > 0)) return;
  QFont font = QApplication::font();
  const auto drawn = [](const QString& family) {
    QFont probe(family);
    probe.setStyleHint(QFont::SansSerif);
    return QFontInfo(probe).family();
  };
  font.setFamilies({windowFontFamily(QString::fromStdString(system->family), drawn)});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(system->pointSize);
  QApplication::setFont(font);
}

const char* stayOnTopRefusal(QStringView platformName, platform::WindowSource& windows) {
  if (platformName.startsWith(u"wayland")) return base::kTextOnTopNotOnWayland;
  if (!windows.keepsWindowsAbove()) return base::kTextOnTopNotByWindowManager;
  return nullptr;
}

}  // namespace ui
