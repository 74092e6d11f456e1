// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace base {

/// The environment record: folders of the system and of the suite, the system version, the
/// search path, the suite settings and the text catalogue. Built once at
/// start-up before any window or worker exists, read-only afterwards, so any thread may read it.
/// Folder texts end with a path delimiter.
struct Environment {
  std::string appDataDir;
  std::string programFilesDir;
  std::string commonFilesDir;
  std::string windowsDir;
  std::string tempDir;
  std::string systemDir;
  std::string allUsersDir;
  std::string userProfileDir;
  std::string startupDir;
  std::string commonStartupDir;
  std::string startMenuDir;
  std::string commonStartMenuDir;
  std::string programsDir;
  std::string commonProgramsDir;
  bool portable = false;
  std::string suiteDataDir;
  std::string backupsDir;
  std::int32_t backupsMax = 0;
  std::int32_t backupsDelete = 0;
  std::string osName;
  std::int32_t osMajorVersion = 0;
  std::vector<std::string> searchPath;
  std::string languageFile;
  std::vector<std::string> languageTexts;
  std::vector<std::string> englishTexts;
  std::string skinFile;

  // Not fields of the record proper, but what building it learnt and the rest of the core needs.
  std::string toolDir;          ///< folder of the running executable, with a final delimiter
  platform::OsVersion version;  ///< the version the record was built from
  platform::PathSyntax syntax;  ///< the path syntax of the running system
  /// What the user should be told about building the record, one message each (a stored
  /// language that could not be used); also written to standard error when it is learnt.
  std::vector<std::string> notices;
};

/// The registry key of the suite, of its settings and of this tool.
inline constexpr const char* kSuiteKey = "\\SOFTWARE\\Morvane\\Quorvia";
inline constexpr const char* kSuiteSettingsKey = "\\Software\\Morvane\\Quorvia\\Settings";
inline constexpr const char* kToolKey = "\\Software\\Morvane\\Quorvia\\TasksManager";

/// `osName` of a Windows version from the version table; empty for versions it does not name.
/// On a non-Windows platform the system's own release text (Linux: the kernel release).
std::string osNameOf(const platform::OsVersion& version);

/// Whether the tool runs on this system version: Windows 2000 (major 5) or later; every
/// non-Windows platform passes.
bool passesVersionCheck(const platform::OsVersion& version);

/// Builds the environment record in the documented order, loading the text catalogue and the
/// suite settings on the way. Throws `platform::FileError` (or another std::exception with a
/// message) when a language file cannot be read; nothing is half-built then.
std::unique_ptr<Environment> buildEnvironment(platform::Folders& folders,
                                              platform::FileSystem& files,
                                              platform::Registry& registry);

/// The program-wide record. `installEnvironment` is called once on the main thread before any
/// window or worker exists; `currentEnvironment` may then be called from any thread until
/// `releaseEnvironment` at program end.
void installEnvironment(std::unique_ptr<Environment> vars);
const Environment& currentEnvironment();
bool hasEnvironment();
void releaseEnvironment();

}  // namespace base
