// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::linuxos {

/// Whether `path` is a Windows path that starts at a drive: a letter, ":", then "\" or "/"
/// ("C:\windows\notepad.exe"), as wine names the Windows programs it runs.
bool isWindowsDrivePath(std::string_view path);

/// The files that wine's processes name by Windows paths, found through their Wine prefixes.
///
/// A process's prefix is the `WINEPREFIX` of its environment (`<proc>/<pid>/environ`, read only
/// for this user's processes, or any as root, as the kernel allows), else `.wine` in the home
/// folder of the process's user. A Windows path names a file of the drive folder
/// `<prefix>/dosdevices/<letter>:` (a symbolic link, usually to `../drive_c`): the rest of the
/// path, `\` or `/` between parts, each part matched to an existing name, without case where no
/// name matches exactly (Windows names are case-insensitive). Everything here is outside input:
/// ".." may not climb above the drive folder, and the file found must lie, links resolved, in
/// that folder.
///
/// Thread: any thread; nothing changes after construction.
class WinePrefixes {
 public:
  struct Options {
    std::string procRoot = "/proc";
    /// The home folder of the user `uid`; empty when there is none. By default the passwd
    /// database's.
    std::function<std::string(uid_t)> homeOf = passwdHome;
  };

  WinePrefixes() : WinePrefixes(Options{}) {}
  explicit WinePrefixes(Options options) : options_(std::move(options)) {}

  /// The prefix of process `processId` (an absolute path, not checked to exist); nullopt when
  /// its environment cannot be read or it has neither `WINEPREFIX` nor a user's home.
  std::optional<std::string> prefixOf(std::uint32_t processId) const;

  /// The file (its real path) that `windowsPath` names in `prefix`; nullopt when the path is not
  /// one of a drive, the drive is not in the prefix, a part does not exist, or the path would
  /// leave the drive folder.
  static std::optional<std::string> fileIn(const std::string& prefix, std::string_view windowsPath);

  /// The file `windowsPath` names for process `processId`: `fileIn` of its prefix.
  std::optional<std::string> fileOf(std::uint32_t processId, std::string_view windowsPath) const;

  /// The home folder of user `uid` in the passwd database; empty when it has none.
  static std::string passwdHome(uid_t uid);

 private:
  Options options_;
};

}  // namespace platform::linuxos
