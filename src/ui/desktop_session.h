// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {
class Desktop;
class WindowSource;
}  // namespace platform

namespace ui {

/// What decides whether the window can reach a display, read before Qt is started.
struct DisplaySettings {
  /// The platforms asked for: the "-platform" argument, else QT_QPA_PLATFORM (a list separated by
  /// ";", each name possibly followed by ":options"); empty for the build's default (on Linux
  /// the X display's, which needs a display named; on Windows the session's own desktop).
  QString platforms;
  QString display;         ///< DISPLAY
  QString waylandDisplay;  ///< WAYLAND_DISPLAY
};

/// The settings of this process: its arguments and environment.
DisplaySettings currentDisplaySettings(int argc, char** argv);

/// True when the window certainly has no display to go to: every platform asked for draws on a
/// desktop session (X11, Wayland) and neither DISPLAY nor WAYLAND_DISPLAY names one. Another
/// platform (offscreen, vnc, ...) is Qt's to judge.
bool lacksDisplay(const DisplaySettings& settings);

/// The application of the window, set up so that a start outside a desktop session fails plainly
/// and leaves nothing behind: without a display, or when Qt cannot open the one named, it says on
/// standard error that the tool needs a graphical desktop session (an X11 display) and returns
/// nullptr (instead of Qt's abort with a core dump and its advice to reinstall); without a
/// session bus, it keeps D-Bus from autolaunching a daemon that would outlive the tool, while
/// `desktop` readies its session connection (`Desktop::prepareSession`).
/// Main thread, once, before anything else of Qt's GUI.
std::unique_ptr<QApplication> startDesktopApplication(int& argc, char** argv,
                                                      platform::Desktop& desktop);

/// The sans-serif faces the window falls back to, in order, when the system's font face is not
/// installed (a Wine prefix without Windows' fonts): the system's own faces first, then those of
/// the free font packages.
inline const QStringList kSansFallbackFamilies{
    "Segoe UI", "Tahoma", "Verdana", "Arial", "Liberation Sans", "DejaVu Sans", "Noto Sans"};

/// What the toolkit draws for a family asked for: the family it really takes (a name that only
/// stands for another, as Windows' "MS Shell Dlg" does, gives whatever that one resolves to).
using DrawnFamily = std::function<QString(const QString& family)>;

/// The family the window writes in for the system's font face `face`: `face` when the toolkit
/// draws it as itself (names compared without case, as font names are), else the first of
/// `kSansFallbackFamilies` that it draws as itself, else `face` (the toolkit's own fallback then
/// picks a face).
QString windowFontFamily(const QString& face, const DrawnFamily& drawnFamily);

/// Makes the system's message font (`Desktop::messageFont`) the application's, in the family that
/// `windowFontFamily` chooses among the installed ones; leaves the toolkit's font where the
/// desktop names none. Main thread, after the application exists and before the first window.
void applySystemFont(platform::Desktop& desktop);

/// Why the window cannot be kept above the others in this session, as the text id of the reason
/// shown on the disabled Always on top; nullptr when it can. A native Wayland window never can:
/// Wayland has no request for it. A window of another window system can where the desktop keeps
/// windows above the others on request (`WindowSource::keepsWindowsAbove`, asked of `windows`;
/// sway, for one, does not, for X windows either). Windows of Qt's own platforms that draw on no
/// desktop (offscreen, VNC) follow the window source too.
/// `platformName` is `QGuiApplication::platformName()`. User-interface thread.
const char* stayOnTopRefusal(QStringView platformName, platform::WindowSource& windows);

}  // namespace ui
