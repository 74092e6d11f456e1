// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

/// The family of the running system. The Windows version numbers and the version check apply
/// to the Windows families only.
enum class OsPlatform { Windows9x, WindowsNT, Linux };

struct OsVersion {
  int major = 0;
  int minor = 0;
  OsPlatform platform = OsPlatform::Linux;
  std::string release;  ///< the system's own version text (Linux: the kernel release)
};

/// How paths are spelled on this system.
struct PathSyntax {
  std::string delimiters;   ///< every character that separates path parts ("/" or "\\/")
  char preferred = '/';     ///< the delimiter this system writes
  bool driveColon = false;  ///< a ":" ends a drive prefix ("C:name")
};

/// Folders named by environment variables on Windows; each backend says where it finds them.
enum class EnvironmentFolder {
  AppData,       ///< the user's application-data folder
  ProgramFiles,  ///< the programs folder
  CommonFiles,   ///< the common files folder
  Windows,       ///< the system's own folder
  Temp,          ///< the user's temporary folder
  AllUsers,      ///< the all-users profile folder
  UserProfile,   ///< the user's profile (home) folder
};

/// The start-up, start-menu and programs folders of one hive.
struct ShellFolders {
  std::string startup;
  std::string startMenu;
  std::string programs;
};

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

struct DriveRoot {
  std::string root;  ///< "C:\" on Windows
  DriveType type = DriveType::Unknown;
};

/// A moment as a calendar date and time of the local time zone.
struct CalendarTime {
  int year = 0;
  int month = 0;  ///< 1 to 12
  int day = 0;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

/// A file that could not be read; the message names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Facts of the running system and the user's environment: folders, version, drives, clock,
/// locale formats, files.
///
/// Thread: every member may be called from any thread, except `switchRedirection`, whose saved
/// state belongs to the user-interface thread. Values are read when asked, not cached, unless a
/// member says otherwise.
///
/// Failure: members report a missing fact as an empty text or `std::nullopt`, as each says;
/// only `readFile` throws.
class SystemFacts {
 public:
  virtual ~SystemFacts() = default;

  /// An environment variable, UTF-8; empty when it is not set.
  virtual std::string environmentVariable(std::string_view name) = 0;

  /// The raw text of a standard folder as the environment names it (no delimiter appended,
  /// no long form); empty when the environment does not name it.
  virtual std::string environmentFolder(EnvironmentFolder folder) = 0;

  /// The system folder; empty when the system cannot say.
  virtual std::string systemDirectory() = 0;

  /// The shell folders of a hive; `std::nullopt` when that hive's shell folders key cannot be
  /// opened. A folder the key lacks is empty.
  virtual std::optional<ShellFolders> shellFolders(Hive hive) = 0;

  /// The program search path as one text, and the character that separates its entries.
  virtual std::string searchPathVariable() = 0;
  virtual char searchPathSeparator() = 0;

  virtual OsVersion osVersion() = 0;
  virtual PathSyntax pathSyntax() = 0;

  /// The roots of all drives in the system's order; empty on systems without drives.
  virtual std::vector<DriveRoot> logicalDrives() = 0;

  /// The long form of a path whose parts may be in a short (8.3) form; the path unchanged when
  /// it does not exist or the system has no short forms.
  virtual std::string longPathName(const std::string& path) = 0;

  /// User-interface thread only. `restore` false turns the file-system redirection of the
  /// calling thread off and saves the previous state in one program-wide slot (a second call
  /// overwrites it); true restores the saved state. Does nothing where there is no redirection.
  virtual void switchRedirection(bool restore) = 0;

  /// Full path of the running executable.
  virtual std::string executablePath() = 0;

  virtual bool fileExists(const std::string& path) = 0;
  virtual bool directoryExists(const std::string& path) = 0;

  /// The whole content of a regular file of at most `maxBytes` bytes. Throws `FileError` naming
  /// the file and the reason when it cannot be opened or read, is not a regular file (a folder,
  /// a FIFO or a device is refused before anything is read from it, so none can stall the
  /// caller or feed it without end), or holds more than `maxBytes` bytes.
  virtual std::string readFile(const std::string& path, std::size_t maxBytes) = 0;

  /// A value of an INI file; `std::nullopt` when the file, the section or the key is missing or
  /// the file cannot be parsed. Section and key names compare without regard to ASCII case.
  virtual std::optional<std::string> readIniValue(const std::string& file, std::string_view section,
                                                  std::string_view key) = 0;

  /// Now, UTC, in 100-nanosecond units since 1601-01-01.
  virtual std::uint64_t currentFileTime() = 0;

  /// Milliseconds since the system started.
  virtual std::uint64_t tickCount() = 0;

  /// When the system started, UTC, in 100-nanosecond units since 1601-01-01; 0 when unknown.
  virtual std::uint64_t bootTime() = 0;

  /// A UTC file time as a local calendar time; `std::nullopt` when it cannot be converted.
  virtual std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) = 0;

  /// A date in the user's short date format, a time in the user's long time format.
  virtual std::string formatShortDate(const CalendarTime& time) = 0;
  virtual std::string formatLongTime(const CalendarTime& time) = 0;

  /// The user's decimal separator.
  virtual std::string decimalSeparator() = 0;
  /// The user's separator between groups of three digits; empty when the user's numbers have
  /// none (the "C" locale).
  virtual std::string thousandsSeparator() = 0;
};

}  // namespace platform
