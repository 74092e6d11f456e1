// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace app {

/// The environment record: folders of the system and of the suite, the system version, the
/// search path, the suite settings and the text catalogue. Built once at
/// start-up before any window or worker exists, read-only afterwards, so any thread may read it.
/// Folder texts end with a path delimiter.
struct Environment {
  std::string AppDataDir;
  std::string ProgramFilesDir;
  std::string CommonFilesDir;
  std::string WindowsDir;
  std::string TempDir;
  std::string SystemDir;
  std::string AllUsersDir;
  std::string UserProfileDir;
  std::string StartupDir;
  std::string CommonStartupDir;
  std::string StartMenuDir;
  std::string CommonStartMenuDir;
  std::string ProgramsDir;
  std::string CommonProgramsDir;
  bool Portable = false;
  std::string SuiteDataDir;
  std::string BackupsDir;
  std::int32_t BackupsMax = 0;
  std::int32_t BackupsDelete = 0;
  std::string OSName;
  std::int32_t OSMajorVersion = 0;
  std::vector<std::string> SearchPath;
  std::string LanguageFile;
  std::vector<std::string> LanguageTexts;
  std::vector<std::string> EnglishTexts;
  std::string SkinFile;

  // Not fields of the record proper, but what building it learnt and the rest of the core needs.
  std::string ToolDir;          ///< folder of the running executable, with a final delimiter
  platform::OsVersion Version;  ///< the version the record was built from
  platform::PathSyntax Syntax;  ///< the path syntax of the running system
  /// What the user should be told about building the record, one message each (a stored
  /// language that could not be used); also written to standard error when it is learnt.
  std::vector<std::string> Notices;
};

/// The registry key of the suite, of its settings and of this tool.
inline constexpr const char* kSuiteKey = "\\SOFTWARE\\Morvane\\Quorvia";
inline constexpr const char* kSuiteSettingsKey = "\\Software\\Morvane\\Quorvia\\Settings";
inline constexpr const char* kToolKey = "\\Software\\Morvane\\Quorvia\\TasksManager";

/// `OSName` of a Windows version from the version table; empty for versions it does not name.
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

}  // namespace app
