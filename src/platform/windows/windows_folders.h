// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace platform::windows {

/// The folders and the environment of the running Windows system, by the wide API.
///
/// Known folders come from the shell (`SHGetKnownFolderPath`): AppData the roaming application
/// data, ProgramFiles and CommonFiles the programs folders of this program's bitness,
/// OperatingSystem the Windows folder, SystemPrograms the system folder, AllUsers the
/// all-users application data (ProgramData), UserProfile the profile; Temp is the user's
/// temporary folder (`GetTempPathW`: TMP, TEMP, else the profile's). Each is given in its long
/// form (a short 8.3 part from the environment is spelled out) without a final "\" except a
/// drive root. There is no private runtime folder beside the temporary folder, which is the
/// user's own already.
///
/// Shell folders are the shell's (start-up, start menu, programs; the common ones for the local
/// machine); `std::nullopt` when the shell names none of the three.
///
/// The search path is `PATH` split at ";" (an empty entry stays one), then the Windows folder,
/// the system folder (each with a final "\") and the programs folder's Internet Explorer
/// folder, which the system searches as well. The version is the kernel's own
/// (`RtlGetVersion`, which no compatibility shim rewrites), in Windows NT numbering, its text
/// "major.minor.build". Paths take "\" and "/", write "\", and have drives. The session
/// commands leave "Windows".
class WindowsFolders : public Folders {
 public:
  std::string environmentVariable(std::string_view name) override;
  std::string executablePath() override;
  std::string knownFolder(KnownFolder folder) override;
  std::optional<ShellFolders> shellFolders(Hive hive) override;
  std::vector<std::string> searchPath() override;
  OsVersion osVersion() override;
  PathSyntax pathSyntax() override;
  SessionMenuName sessionMenuName() override;

  /// A path in its long form (every short 8.3 part spelled out), without a final delimiter
  /// unless it is a drive root; the path itself, so trimmed, when it does not exist.
  static std::string longForm(const std::string& path);
};

}  // namespace platform::windows
