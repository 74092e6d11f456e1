// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/system_facts.h"

namespace platform::fake {

/// A scripted `SystemFacts`: every fact is what the test set, nothing of the machine is read.
///
/// Defaults: a Linux system (kernel "6.1.0-fake", "/" paths, no drives, ":" search path
/// separator), no environment variables or folders, both shell folders keys unopenable, the
/// executable "/opt/quorvia/tasksmanager", the clock at 2024-01-01 00:00:00 UTC one hour after
/// boot, local time equal to UTC, dates "%Y-%m-%d", times "%H:%M:%S", decimal separator ".".
///
/// Files live in memory, keyed by their exact path text. A folder exists when it was added or
/// when a file lies somewhere below it. `readFile` refuses content longer than its limit, as the
/// real backend does, and an added folder as one. INI values are read from the text of an
/// in-memory file, parsed like the real backend: `[section]` lines, `key=value` lines (blanks
/// around both trimmed, the first occurrence wins), comment lines starting with ";" or "#"; any
/// other non-blank line makes the file unparsable, so every lookup in it gives `std::nullopt`.
///
/// Thread: setters and facts may be called from any thread; one mutex guards the state.
class FakeSystemFacts : public SystemFacts {
 public:
  FakeSystemFacts();

  static PathSyntax linuxSyntax();    ///< "/" only, no drives
  static PathSyntax windowsSyntax();  ///< "\" and "/", "\" preferred, drive colon

  // Scripting.
  void setEnvironmentVariable(const std::string& name, const std::string& value);
  void unsetEnvironmentVariable(const std::string& name);
  /// The raw text `environmentFolder` returns; empty (the default) means "not named".
  void setEnvironmentFolder(EnvironmentFolder folder, const std::string& text);
  void setSystemDirectory(const std::string& path);
  /// `std::nullopt` makes the hive's shell folders key unopenable.
  void setShellFolders(Hive hive, std::optional<ShellFolders> folders);
  void setSearchPath(const std::string& text, char separator);
  void setOsVersion(const OsVersion& version);
  void setPathSyntax(const PathSyntax& syntax);
  void setLogicalDrives(const std::vector<DriveRoot>& drives);
  /// `longPathName(shortPath)` gives `longPath`; unmapped paths come back unchanged.
  void setLongPathName(const std::string& shortPath, const std::string& longPath);
  void setExecutablePath(const std::string& path);

  void addFile(const std::string& path, const std::string& content);
  void removeFile(const std::string& path);
  void addDirectory(const std::string& path);
  /// Sets one INI value in the in-memory file `file` (created when missing): replaces the value
  /// of an existing key, else adds the key to the section, else appends the section.
  void setIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);

  void setCurrentFileTime(std::uint64_t fileTime);
  void setTickCount(std::uint64_t ms);
  void setBootTime(std::uint64_t fileTime);
  /// Moves the current file time and the tick count forward together.
  void advanceClock(std::uint64_t ms);
  /// Local time is UTC plus this many minutes (may be negative).
  void setUtcOffsetMinutes(int minutes);
  /// Makes `toLocalTime` fail (`std::nullopt`) for every time.
  void setLocalTimeFails(bool fails);
  /// strftime-like patterns: %Y %y %m %d %H %M %S %% are replaced, everything else is kept.
  void setShortDatePattern(const std::string& pattern);
  void setLongTimePattern(const std::string& pattern);
  void setDecimalSeparator(const std::string& separator);
  void setThousandsSeparator(const std::string& separator);

  // What the code under test did.
  /// Every `switchRedirection` argument, in call order.
  std::vector<bool> redirectionCalls() const;
  /// Whether the calling thread's redirection is currently on (it starts on).
  bool redirectionEnabled() const;

  // SystemFacts.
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

 private:
  std::string withoutTrailingDelimiters(const std::string& path) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> environment_;
  std::map<EnvironmentFolder, std::string> folders_;
  std::string systemDirectory_;
  std::optional<ShellFolders> userShellFolders_;
  std::optional<ShellFolders> machineShellFolders_;
  std::string searchPath_;
  char searchPathSeparator_ = ':';
  OsVersion version_;
  PathSyntax syntax_;
  std::vector<DriveRoot> drives_;
  std::map<std::string, std::string> longPaths_;
  std::string executablePath_;
  std::map<std::string, std::string> files_;
  std::set<std::string> directories_;
  std::uint64_t fileTime_ = 0;
  std::uint64_t tickCount_ = 0;
  std::uint64_t bootTime_ = 0;
  int utcOffsetMinutes_ = 0;
  bool localTimeFails_ = false;
  std::string shortDatePattern_ = "%Y-%m-%d";
  std::string longTimePattern_ = "%H:%M:%S";
  std::string decimalSeparator_ = ".";
  std::string thousandsSeparator_ = ",";
  std::vector<bool> redirectionCalls_;
  bool redirectionEnabled_ = true;
  bool savedRedirection_ = true;
};

}  // namespace platform::fake
