// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_syntax.h"
#include "platform/registry.h"

namespace platform {

/// Which numbering the version numbers follow. Windows version numbers are the ones the tool's
/// version table names and its version check compares; other systems number their own way.
enum class VersionNumbering {
  /// The line of Windows 95, 98 and Me, numbered apart from NT's: 4.0 there is Windows 95, not
  /// NT 4.0.
  Windows95Line,
  WindowsNT,  ///< Windows NT and every Windows since 2000
  Own,        ///< the system's own numbering (Linux: the kernel release)
};

/// The running system's version as the tool records and checks it.
struct OsVersion {
  int major = 0;
  int minor = 0;
  VersionNumbering numbering = VersionNumbering::Own;
  std::string release;  ///< the system's own version text (Linux: the kernel release)
};

/// The standard folders the tool's environment record holds, each in the platform's own
/// meaning; the backends document theirs.
enum class KnownFolder {
  AppData,          ///< where the user's programs keep their settings
  ProgramFiles,     ///< where add-on programs are installed
  CommonFiles,      ///< the components that programs share
  OperatingSystem,  ///< the system's own folder
  SystemPrograms,   ///< where the system's own programs live
  Temp,             ///< the user's temporary folder
  AllUsers,         ///< the settings that every user shares
  UserProfile,      ///< the user's profile (home) folder
  /// The user's own folder for files of the running session that no other user can read;
  /// empty where the system has none beside the user's temporary folder.
  PrivateRuntime,
};

/// The start-up, start-menu and programs folders of one hive.
struct ShellFolders {
  std::string startup;
  std::string startMenu;
  std::string programs;
};

/// How the user's system names the menu that holds its session commands (restart, shut down).
enum class SessionMenuName {
  ExitWindows,       ///< the commands leave "Windows"
  ShutDownOrRestart  ///< named for what they do
};

/// The running system and the user's environment: variables, the tool's own executable, the
/// standard folders, where programs are looked for, the version, and how paths are spelled.
///
/// Thread: every member may be called from any thread, in any order. Values are read when
/// asked, not cached.
///
/// Failure: nothing throws; a fact the system does not name is an empty text (or list), or
/// `std::nullopt` where a member says so.
class Folders {
 public:
  virtual ~Folders() = default;

  /// An environment variable, UTF-8; empty when it is not set.
  virtual std::string environmentVariable(std::string_view name) = 0;

  /// Full path of the running executable; empty when the system cannot say.
  virtual std::string executablePath() = 0;

  /// A standard folder in its full spelling (no abbreviated forms of its parts), without a
  /// final delimiter; empty when the system does not name it.
  virtual std::string knownFolder(KnownFolder folder) = 0;

  /// The shell folders of a hive; `std::nullopt` when the system keeps none for that hive (or
  /// their record cannot be opened). A folder the record lacks is empty.
  virtual std::optional<ShellFolders> shellFolders(Hive hive) = 0;

  /// Where programs of this system may live: the folders it looks for a program named without
  /// a path in, in its order; the entries of its search path exactly as written (an empty
  /// entry stays one), then any folders the system always searches besides. Empty when there
  /// are none.
  virtual std::vector<std::string> searchPath() = 0;

  virtual OsVersion osVersion() = 0;
  virtual PathSyntax pathSyntax() = 0;

  /// How the system names the menu of its session commands.
  virtual SessionMenuName sessionMenuName() = 0;
};

}  // namespace platform
