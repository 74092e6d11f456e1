// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace platform::posix {

/// The folders and the environment of a POSIX system with the XDG base directories; the
/// program's own executable is the kernel's to name, left to the platform's folders
/// (`executablePath`).
///
/// Known folders, each the raw text without a final "/":
/// - AppData: `$XDG_CONFIG_HOME`, else `$HOME/.config`;
/// - ProgramFiles: "/opt", where add-on application packages live, one folder each;
/// - CommonFiles: "/usr/lib", the components that programs share;
/// - OperatingSystem: "/usr", the vendor-supplied operating system;
/// - SystemPrograms: "/usr/bin", where the system's own programs live;
/// - Temp: `$TMPDIR`, else "/tmp";
/// - AllUsers: the first entry of `$XDG_CONFIG_DIRS`, else "/etc/xdg", the settings every user
///   shares;
/// - UserProfile: `$HOME`;
/// - PrivateRuntime: `$XDG_RUNTIME_DIR`.
/// XDG variables that are unset, empty or not absolute are ignored, as the XDG base directory
/// rules ask; a folder that rests on an unset `$HOME` is empty. Paths have no abbreviated forms.
///
/// Shell folders: the current user's start-up folder is the user's autostart folder
/// (`<AppData>/autostart`), start menu and programs are `<XDG_DATA_HOME or ~/.local/share>/
/// applications`; `std::nullopt` when `$HOME` and the XDG variables leave them unnamed. The
/// machine's are `<AllUsers>/autostart` and "/usr/share/applications".
///
/// The search path is `$PATH` split at ":", and nothing besides. The version is the kernel's
/// (uname): major and minor of its release, the release text itself, in the kernel's own
/// numbering.
/// Paths use "/" only and have no drives. The session menu is named for what it does.
class XdgFolders : public Folders {
 public:
  std::string environmentVariable(std::string_view name) override;
  std::string knownFolder(KnownFolder folder) override;
  std::optional<ShellFolders> shellFolders(Hive hive) override;
  std::vector<std::string> searchPath() override;
  OsVersion osVersion() override;
  PathSyntax pathSyntax() override;
  SessionMenuName sessionMenuName() override;

  /// A search path text split at every separator: "a::b:" gives "a", "", "b" and "". An empty
  /// text names no folder at all.
  static std::vector<std::string> splitSearchPath(std::string_view text, char separator);
};

}  // namespace platform::posix
