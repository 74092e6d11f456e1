// SPDX-License-Identifier: MIT
#include "base/environment.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "base/text_catalogue.h"
#include "base/text_utils.h"

namespace base {

namespace {

using platform::VersionNumbering;

// Gathers the start-up facts into one record and keeps the single program-wide instance of it.
// `buildEnvironment` fixes the path syntax first, because the folder texts are shaped by it, then
// loads the texts and, only when allowed, stores missing suite settings. The finished record
// belongs to the caller until `installEnvironment` moves it into the static holder; readers then
// get plain references through `currentEnvironment`, which last until the holder is released or
// filled again.
constexpr const char* kBackupsMaxValue = "BackupsMax";
constexpr const char* kBackupsDeleteValue = "BackupsDelete";
constexpr std::int32_t kDefaultBackupsMax = 60;
constexpr std::int32_t kDefaultBackupsDelete = 1;

// Returns the holder itself by reference, so that installing can replace the pointer and releasing
// can reset it. No lock guards it: both must happen while no other thread reads.
std::unique_ptr<Environment>& installed() {
  static std::unique_ptr<Environment> vars;
  return vars;
}

bool hasWindowsNumbers(const platform::OsVersion& version) {
  return version.numbering == VersionNumbering::Windows95Line ||
         version.numbering == VersionNumbering::WindowsNT;
}

// The suite's settings: the window stores their defaults where they are missing, as the other
// tools of the suite expect them stored; nothing in this tool reads them.
void storeSuiteSettingsDefaults(platform::Registry& registry) {
  const std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, kSuiteSettingsKey, /*create=*/true);
  if (!key) return;
  try {
    // A value that exists is kept, whatever it holds. If the first write throws, the second value
    // is not tried either.
    if (!key->valueExists(kBackupsMaxValue)) key->writeNumber(kBackupsMaxValue, kDefaultBackupsMax);
    if (!key->valueExists(kBackupsDeleteValue)) {
      key->writeNumber(kBackupsDeleteValue, kDefaultBackupsDelete);
    }
  } catch (const platform::RegistryError& error) {
    std::cerr << "The suite settings could not be stored, the defaults apply: " << error.what()
              << '\n';
  }
}

}  // namespace

std::string osNameOf(const platform::OsVersion& version) {
  if (!hasWindowsNumbers(version)) return version.release;
  switch (version.major) {
    case 3:
      return "nt3.51";
    case 4:
      // Major 4 covers both Windows lines, so 4.0 is told apart by the numbering: "95" or "nt4.0".
      switch (version.minor) {
        case 0:
          return version.numbering == VersionNumbering::Windows95Line ? "95" : "nt4.0";
        case 10:
          return "98";
        case 90:
          return "me";
        default:
          return {};
      }
    case 5:
      if (version.minor == 0) return "2000";
      if (version.minor == 1) return "xp";
      return {};
    case 6:
      return "vista";
    default:
      return {};
  }
}

bool passesVersionCheck(const platform::OsVersion& version) {
  return !hasWindowsNumbers(version) || version.major >= 5;
}

std::unique_ptr<Environment> buildEnvironment(platform::Folders& folders,
                                              platform::FileSystem& files,
                                              platform::Registry& registry, SettingsAccess access) {
  auto vars = std::make_unique<Environment>();
  vars->syntax = folders.pathSyntax();
  const std::string toolDir = folderPart(folders.executablePath(), vars->syntax);
  vars->toolDir = toolDir.empty() ? toolDir : withTrailingDelimiter(toolDir, vars->syntax);
  vars->version = folders.osVersion();
  vars->tempDir =
      withTrailingDelimiter(folders.knownFolder(platform::KnownFolder::Temp), vars->syntax);
  // Comes before the settings are stored: when the English file cannot be read, the exception
  // frees the unfinished record and no default has been written.
  loadTextCatalogue(*vars, files, registry, access, desktopMessagesLocale(folders));
  if (access == SettingsAccess::StoreDefaults) storeSuiteSettingsDefaults(registry);
  return vars;
}

void installEnvironment(std::unique_ptr<Environment> vars) { installed() = std::move(vars); }

const Environment& currentEnvironment() {
  const std::unique_ptr<Environment>& vars = installed();
  if (!vars) throw std::logic_error("The environment record has not been built yet");
  return *vars;
}

bool hasEnvironment() { return installed() != nullptr; }

void releaseEnvironment() { installed().reset(); }

}  // namespace base
