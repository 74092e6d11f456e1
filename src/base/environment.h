// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace base {

/// The environment record: what the tool learns of its surroundings once at start-up and reads
/// afterwards: its own folder, the system's version, temporary folder and path syntax, and the
/// text catalogue. Built once at start-up before any window or worker exists, read-only
/// afterwards, so any thread may read it. Folder texts end with a path delimiter.
struct Environment {
  std::string toolDir;          ///< folder of the running executable
  std::string tempDir;          ///< the user's temporary folder
  platform::OsVersion version;  ///< the version the record was built from
  platform::PathSyntax syntax;  ///< the path syntax of the running system
  /// The text catalogue (`lookupText`): the lines of the chosen language file and of the English
  /// one, the fallback of every text.
  std::vector<std::string> languageTexts;
  std::vector<std::string> englishTexts;
  /// What the user should be told about building the record, one message each (a stored
  /// language that could not be used); also written to standard error when it is learnt.
  std::vector<std::string> notices;
};

/// Whether building the record may store in the settings what they lack. The window stores the
/// defaults of the suite's settings and replaces a language that cannot be used by English, as
/// the other tools of the suite expect; the listing and the exporter only read: they fall back
/// to the same defaults in memory and create no key, no value and no settings file.
enum class SettingsAccess { StoreDefaults, ReadOnly };

/// The registry key of the suite, of its settings and of this tool.
inline constexpr const char* kSuiteKey = "\\SOFTWARE\\Morvane\\Quorvia";
inline constexpr const char* kSuiteSettingsKey = "\\Software\\Morvane\\Quorvia\\Settings";
inline constexpr const char* kToolKey = "\\Software\\Morvane\\Quorvia\\TasksManager";

/// The version table: the name of a Windows version ("95", "nt4.0", "98", "me", "2000", "xp",
/// "vista"); empty for versions it does not name. On a non-Windows platform the system's own
/// release text (Linux: the kernel release).
std::string osNameOf(const platform::OsVersion& version);

/// Whether the tool runs on this system version: Windows 2000 (major 5) or later; every
/// non-Windows platform passes.
bool passesVersionCheck(const platform::OsVersion& version);

/// Builds the environment record, loading the text catalogue on the way; with
/// `SettingsAccess::StoreDefaults` it also stores the suite settings' defaults (`BackupsMax` 60,
/// `BackupsDelete` 1) where they are missing. Throws `platform::FileError` (or another
/// std::exception with a message) when the English language file cannot be read; nothing is
/// half-built then.
std::unique_ptr<Environment> buildEnvironment(
    platform::Folders& folders, platform::FileSystem& files, platform::Registry& registry,
    SettingsAccess access = SettingsAccess::StoreDefaults);

/// The program-wide record. `installEnvironment` is called once on the main thread before any
/// window or worker exists; `currentEnvironment` may then be called from any thread until
/// `releaseEnvironment` at program end.
void installEnvironment(std::unique_ptr<Environment> vars);
const Environment& currentEnvironment();
bool hasEnvironment();
void releaseEnvironment();

}  // namespace base
