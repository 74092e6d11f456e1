// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace platform::posix {

/// The files of a POSIX system.
///
/// INI files are read with inih. A file that inih reports a syntax error in counts as
/// unparsable: every lookup in it gives `std::nullopt`, even for keys before the bad line, so a
/// damaged file is never half-trusted. Lines longer than inih's limit (200 bytes) are split by
/// it. The first occurrence of a key in its section wins.
///
/// A program file is present when its path names a file or a folder: every file system is
/// looked at (the file information reads the same file next anyway), and every program sees
/// the same files. Executables carry no extension.
class PosixFileSystem : public FileSystem {
 public:
  bool fileExists(const std::string& path) override;
  bool directoryExists(const std::string& path) override;
  std::string readFile(const std::string& path, std::size_t maxBytes) override;
  std::optional<std::string> readIniValue(const std::string& file, std::string_view section,
                                          std::string_view key) override;
  bool executablePresent(const std::string& path) override;
  std::string executableExtension() override;
  /// The shells of /etc/shells (`parseShellsFile`).
  std::vector<std::string> loginShells() override;
  std::vector<std::string> fileNames(const std::string& folder) override;
};

/// The shells that a shells file (`/etc/shells`, shells(5)) lists: each line's path, blanks
/// around it and comments from "#" on left out, only absolute paths, each once, in file order.
std::vector<std::string> parseShellsFile(std::string_view text);

}  // namespace platform::posix
