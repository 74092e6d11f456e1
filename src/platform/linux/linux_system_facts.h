// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/system_facts.h"

namespace platform::linuxos {

/// The facts of the running Linux system.
///
/// Folders (`environmentFolder`), each the raw text without a final "/":
/// - AppData: `$XDG_CONFIG_HOME`, else `$HOME/.config`;
/// - ProgramFiles: "/opt", where add-on application packages live, one folder each;
/// - CommonFiles: "/usr/lib", the components that programs share;
/// - Windows: "/usr", the vendor-supplied operating system;
/// - Temp: `$TMPDIR`, else "/tmp";
/// - AllUsers: the first entry of `$XDG_CONFIG_DIRS`, else "/etc/xdg", the settings every user
///   shares;
/// - UserProfile: `$HOME`.
/// `systemDirectory` is "/usr/bin", where the system's own programs live.
/// XDG variables that are unset, empty or not absolute are ignored, as the XDG base directory
/// rules ask; a folder that rests on an unset `$HOME` is empty.
///
/// Shell folders: the current user's start-up folder is the user's autostart folder
/// (`<AppData>/autostart`), start menu and programs are `<XDG_DATA_HOME or ~/.local/share>/
/// applications`; `std::nullopt` when `$HOME` and the XDG variables leave them unnamed. The
/// machine's are `<AllUsers>/autostart` and "/usr/share/applications".
///
/// The search path is `$PATH` with ":". The version is the kernel's (uname): major and minor
/// of its release, the release text itself. Paths use "/" only, there are no drives, short
/// names or file-system redirection.
///
/// INI files are read with inih. A file that inih reports a syntax error in counts as
/// unparsable: every lookup in it gives `std::nullopt`, even for keys before the bad line, so a
/// damaged file is never half-trusted. Lines longer than inih's limit (200 bytes) are split by
/// it. The first occurrence of a key in its section wins.
///
/// Dates and times use the formats of the current C locale (`LC_TIME`, `LC_NUMERIC`); calling
/// `setlocale(LC_ALL, "")` to take the user's locale is the program's job.
class LinuxSystemFacts : public SystemFacts {
 public:
  std::string environmentVariable(std::string_view name) override;
  std::string environmentFolder(EnvironmentFolder folder) override;
  std::string systemDirectory() override;
  std::optional<ShellFolders> shellFolders(Hive hive) override;
  std::string searchPathVariable() override;
  char searchPathSeparator() override;
  OsVersion osVersion() override;
  PathSyntax pathSyntax() override;
  std::vector<DriveRoot> logicalDrives() override;
  std::string longPathName(const std::string& path) override;
  void switchRedirection(bool restore) override;
  std::string executablePath() override;
  bool fileExists(const std::string& path) override;
  bool directoryExists(const std::string& path) override;
  std::string readFile(const std::string& path, std::size_t maxBytes) override;
  std::optional<std::string> readIniValue(const std::string& file, std::string_view section,
                                          std::string_view key) override;
  std::uint64_t currentFileTime() override;
  std::uint64_t tickCount() override;
  std::uint64_t bootTime() override;
  std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) override;
  std::string formatShortDate(const CalendarTime& time) override;
  std::string formatLongTime(const CalendarTime& time) override;
  std::string decimalSeparator() override;
  std::string thousandsSeparator() override;

  /// A time since the Unix epoch (seconds and nanoseconds) in file-time units.
  static std::uint64_t fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
};

}  // namespace platform::linuxos
