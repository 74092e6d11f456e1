// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A file that could not be read; the message names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The files the tool reads itself (its language files, data files and settings file) and the
/// questions it asks about program files. Paths are UTF-8 in the system's path syntax
/// (`Folders::pathSyntax`).
///
/// Thread: every member may be called from any thread, in any order; nothing is cached, each
/// answer is the file system's at the time of the call.
///
/// Failure: the questions answer false or `std::nullopt` for a path that cannot be looked at;
/// only `readFile` throws.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Whether `path` names something other than a folder (a file, a device, a pipe).
  virtual bool fileExists(const std::string& path) = 0;
  /// Whether `path` names a folder.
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

  /// Whether the program file of a process (a file, or a folder) is at `path`, so that there is
  /// a file to describe. Where looking could block or wake a drive for a mere description (a
  /// removable, optical or network drive), the answer is true without a look; where the system
  /// shows a program another view of its files than the one the process was started from, both
  /// views count.
  virtual bool executablePresent(const std::string& path) = 0;

  /// The extension, with its dot, that the system's executable files carry (".exe"); empty
  /// where executables need none. A process whose path lacks it is completed with it to find
  /// the picture of executables.
  virtual std::string executableExtension() = 0;

  /// The paths of the login shells that the system lists (on Linux and other POSIX systems the
  /// lines of /etc/shells), in its order; empty where the system keeps no such list or it
  /// cannot be read. What the shell of every terminal is: blocking one ends them all.
  virtual std::vector<std::string> loginShells() = 0;

  /// The names (not paths) of the regular files directly in `folder` (a path with or without a
  /// final delimiter), in no particular order; folders, devices and pipes are left out, a link
  /// counts by what it points to. Empty when the folder cannot be read.
  virtual std::vector<std::string> fileNames(const std::string& folder) = 0;
};

}  // namespace platform
