// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/linux_process_root.h"

namespace platform::linuxos {

/// The application that a sandboxed process runs, as the sandbox names it.
struct SandboxApplication {
  std::string id;    ///< the Flatpak app id, the snap's name, the AppImage's name
  std::string name;  ///< the Name of the application's desktop entry; empty when there is none
  /// The entry's Name[locale] values (`DesktopEntry::localisedNames`).
  std::vector<std::pair<std::string, std::string>> localisedNames;

  bool operator==(const SandboxApplication&) const = default;
};

/// Which application a process of a Flatpak, Snap or AppImage sandbox runs, so that its rows are
/// named after the application rather than after the helper that runs it (bwrap, snap-confine,
/// snap-exec, an AppImage's AppRun).
///
/// - Flatpak: a process in another mount namespace whose root holds `/.flatpak-info` (read
///   through the root, at most 64 KiB) names the app in its `[Application]` group's `name`. Its
///   desktop entry is `<id>.desktop` of the exports of the process's user
///   (`~/.local/share/flatpak/exports/share/applications`), else of the system's
///   (`/var/lib/flatpak/exports/share/applications`).
/// - Snap: a program below `/snap/<name>/<revision>/` is of snap `<name>`; else `SNAP_NAME` of
///   the process's environment names it, for a process in another mount namespace or one that
///   runs a helper of snapd (below /usr/lib/snapd/). Its desktop entry is the first of
///   `/var/lib/snapd/desktop/applications/<name>_*.desktop` in name order, `<name>_<name>` first.
/// - AppImage: a program below a mounted image (`/tmp/.mount_*`, and below `APPDIR` when that is
///   set) whose environment has `APPIMAGE`: the image's file name without ".AppImage".
///
/// Ids are checked against the characters their systems allow (a Flatpak id: letters, digits,
/// ".", "_", "-"; a snap's name: lower-case letters, digits, "-"), so that no id walks out of a
/// folder. Environments are read from `<proc>/<pid>/environ` (at most 256 KiB) only for this
/// user's own processes, or when the tool runs as root; the kernel may still refuse.
///
/// Thread: any thread; the object does not change after construction.
class SandboxApplications {
 public:
  struct Options {
    std::string procRoot = "/proc";
    std::string systemFlatpakExports = "/var/lib/flatpak/exports/share/applications";
    /// Below the home folder of the process's user.
    std::string userFlatpakExports = ".local/share/flatpak/exports/share/applications";
    std::string snapDesktopEntries = "/var/lib/snapd/desktop/applications";
    /// The home folder of a user; by default from the user database. Empty when unknown.
    std::function<std::string(uid_t)> homeOf;
  };

  SandboxApplications();
  explicit SandboxApplications(Options options);

  /// The application process `processId` runs, whose program is `exePath` as the process names
  /// it; `root` is its root when it is in another mount namespace (`otherNamespace`) and the root
  /// could be opened. nullopt when it runs none that this class knows.
  std::optional<SandboxApplication> of(std::uint32_t processId, const std::string& exePath,
                                       bool otherNamespace,
                                       const std::optional<ProcessRoot>& root) const;

  /// Whether `of` may need the process's environment for a program `exePath` of the tool's own
  /// mount namespace: two processes running it need not run the same application.
  static bool dependsOnEnvironment(std::string_view exePath);

  /// The value of `[group] key` in an INI text (the first one; "#" lines are comments; blanks
  /// around keys and values are dropped); nullopt when it has none.
  static std::optional<std::string> iniValue(std::string_view text, std::string_view group,
                                             std::string_view key);
  /// The NUL-separated variables of an environment file, the first value of each name.
  static std::map<std::string, std::string> environmentVariables(std::string_view text);
  /// The name of an AppImage from its path: the file name without ".AppImage" (any case);
  /// empty for a path without a file name.
  static std::string appImageName(std::string_view imagePath);
  static bool validFlatpakId(std::string_view id);
  static bool validSnapName(std::string_view name);

 private:
  std::optional<std::map<std::string, std::string>> environmentOf(std::uint32_t processId) const;
  /// The application `id` named by the first readable entry of `files` that has a Name.
  SandboxApplication named(std::string id, const std::vector<std::string>& files) const;
  std::optional<SandboxApplication> flatpakOf(std::uint32_t processId,
                                              const ProcessRoot& root) const;
  SandboxApplication snapNamed(const std::string& name) const;

  Options options_;
};

}  // namespace platform::linuxos
