// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// How a request to the desktop went: `ok`, or why not in `reason` (UTF-8, from the system, in
/// its words; may be empty when the system gave none).
struct DesktopResult {
  bool ok = true;
  std::string reason;

  static DesktopResult success() { return {}; }
  static DesktopResult failure(std::string why) { return {false, std::move(why)}; }
};

/// Completion of an asynchronous request.
using DesktopCallback = std::function<void(const DesktopResult&)>;

/// Why the tool cannot be made the system's task manager; the windows word it in the user's
/// language.
enum class SystemMonitorRefusal {
  None,
  /// The desktop's keyboard settings choose the program that its system-monitor key starts.
  ChosenInKeyboardSettings,
};

/// Whether the tool can be made the program that the system starts as its task manager.
struct SystemMonitorSupport {
  bool possible = false;
  SystemMonitorRefusal reason = SystemMonitorRefusal::None;  ///< when not possible
};

/// How the about window came out.
enum class AboutOutcome {
  Shown,           ///< the library's window was shown and closed again
  LibraryMissing,  ///< the library could not be loaded (not installed, damaged)
  EntryMissing,    ///< the library has no `ShowWindow`; `reason` says what the loader said
};

struct AboutResult {
  AboutOutcome outcome = AboutOutcome::Shown;
  std::string reason;
};

/// A font of the system's: its face name and size.
struct SystemFont {
  std::string family;    ///< the face name, UTF-8
  double pointSize = 0;  ///< the size in points (1/72 inch), > 0
};

/// The desktop session the tool runs in: its session commands, its opener of documents and
/// addresses, its file manager, the start of programs, the choice of the system's task manager
/// and the suite's about library. Everything the windows ask of the operating system beyond
/// processes, settings and files goes through here.
///
/// Thread: every method is called on the user-interface thread. Asynchronous requests report
/// through their callback on that same thread: an implementation that waits for a reply serves
/// it from the event loop of the user-interface thread (the Linux one from Qt's, which must be
/// running), never from a thread of its own. A callback may also run before the call returns,
/// when there was nothing to ask (no bus, a path that names no file). A callback is not run once
/// the `Desktop` is destroyed; callers whose objects may go first guard against that themselves.
///
/// Failure: reported as a result with a reason; no method throws.
class Desktop {
 public:
  virtual ~Desktop() = default;

  /// Called at most once, after the user-interface application exists and before the first
  /// window, when the session has no message bus and the environment points the bus address at
  /// one that fails at once: makes the session connection now, so that no later request starts
  /// a bus that would outlive the tool (one bound to the display).
  virtual void prepareSession() = 0;

  /// Asks the system to restart, or to shut down. The system may ask the user to authorise it
  /// and may refuse; `done` gets the outcome later (a refusal, or no answer at all, is a
  /// failure).
  virtual void restart(DesktopCallback done) = 0;
  virtual void shutDown(DesktopCallback done) = 0;

  /// Opens `address` with the desktop's opener: a URL with a scheme ("https://...",
  /// "file:///..."), or an absolute path of a file or a folder. Success means an opener was
  /// started; what it then shows is up to it. A failure says why nothing could be started.
  virtual DesktopResult open(const std::string& address) = 0;

  /// Asks the desktop's file manager to show the properties of the file at the absolute path
  /// `path`. Asynchronous: `done` gets success, or the reason when no file manager answered
  /// within `kPropertiesTimeoutMs` (or the session has no file manager at all).
  static constexpr int kPropertiesTimeoutMs = 10000;
  virtual void showProperties(const std::string& path, DesktopCallback done) = 0;

  /// Starts `program` (an absolute path) with `arguments`, detached from the tool and without a
  /// shell, in `workingFolder` (empty: the tool's own), with no terminal input. Success once the
  /// program was started; the reason says why it could not be.
  virtual DesktopResult startProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& workingFolder) = 0;

  /// Whether the tool can be made the system's task manager, and why not.
  virtual SystemMonitorSupport canBecomeSystemMonitor() = 0;
  /// Whether the tool at `executable` is the system's task manager now; false when that is not
  /// possible or cannot be read.
  virtual bool isSystemMonitor(const std::string& executable) = 0;
  /// Makes the tool at `executable` the system's task manager, or stops it being one. A store that
  /// cannot be opened changes nothing and is no failure; a store that refuses the change is.
  virtual DesktopResult becomeSystemMonitor(const std::string& executable, bool become) = 0;

  /// The font that the system's own programs write their windows' text in, for the tool's
  /// windows: Windows' message font (the non-client metrics), which Qt does not take for a
  /// window's text by itself. `std::nullopt` where the toolkit already follows the desktop's font
  /// (Linux: through Qt's platform theme), and when the system does not tell; the default.
  /// Asked once, before the first window.
  virtual std::optional<SystemFont> messageFont() { return std::nullopt; }

  /// The file name of the suite's about library, looked for in the tool's folder.
  virtual std::string aboutLibraryFileName() const = 0;
  /// Loads the about library from `toolFolder` (ends with the folder delimiter) and shows its
  /// window over `owner` (the tool's main window, a QWidget*, may be null) titled `title` (empty:
  /// the library's own title); returns when the user has closed it. The library is unloaded
  /// again.
  virtual AboutResult showAbout(const std::string& toolFolder, void* owner,
                                const std::string& title) = 0;
};

}  // namespace platform
