// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace platform::windows {

/// The files of the running Windows system, by the wide API.
///
/// `readFile` reads disk files only (`GetFileType` FILE_TYPE_DISK): a console, a pipe or a
/// device such as NUL is refused before anything is read. INI values are the system's own
/// reading (`GetPrivateProfileStringW`): a key is missing only when its section does not list
/// it; the system has no notion of an unparsable file, and lines it cannot read are skipped.
/// Give full paths: the system looks for a bare file name in the Windows folder.
///
/// A program file on a fixed drive is looked for; one on a removable, optical, network or
/// unknown drive, a network path ("\\server\share\...") or a path without a drive counts as
/// present without a look. A 32-bit build under 64-bit Windows sees a redirected system
/// folder: a program file missing from that view is looked for once more in the system's own
/// view, with the redirection off for that one look on the calling thread. Executables carry
/// ".exe".
class WindowsFileSystem : public FileSystem {
 public:
  bool fileExists(const std::string& path) override;
  bool directoryExists(const std::string& path) override;
  std::string readFile(const std::string& path, std::size_t maxBytes) override;
  std::optional<std::string> readIniValue(const std::string& file, std::string_view section,
                                          std::string_view key) override;
  bool executablePresent(const std::string& path) override;
  std::string executableExtension() override;
  /// Windows keeps no list of login shells: empty.
  std::vector<std::string> loginShells() override;
  std::vector<std::string> fileNames(const std::string& folder) override;
};

}  // namespace platform::windows
