// SPDX-License-Identifier: MIT
#include "app/global_vars.h"

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "app/text_catalogue.h"
#include "app/text_utils.h"

namespace app {

namespace {

using platform::KnownFolder;
using platform::VersionNumbering;

// Builds the environment record in one pass and keeps it in a single process-wide slot.
// buildEnvironment fills a new record step by step, and the steps lean on each other: the path
// syntax and tool folder come first, the version name decides which folder fallbacks apply, and
// the shell folders and suite paths are appended to folders found earlier. The finished record
// reaches other code only through installEnvironment, so a build that throws leaves the slot as it
// was. Missing folders and settings get fallbacks along the way instead of stopping the build.
constexpr const char* kBackupsMaxValue = "BackupsMax";
constexpr const char* kBackupsDeleteValue = "BackupsDelete";
constexpr std::int32_t kDefaultBackupsMax = 60;
constexpr std::int32_t kDefaultBackupsDelete = 1;

// The slot is a function-local static, so it is created on first use whatever the initialisation
// order of other globals. It is returned by reference because installing and releasing change it
// in place. Nothing here locks the pointer itself, so replacing it must not overlap with readers.
std::unique_ptr<Environment>& installed() {
  static std::unique_ptr<Environment> vars;
  return vars;
}

// Separates the two Windows numbering schemes from other systems, whose major and minor numbers
// must not be looked up in the Windows tables.
bool hasWindowsNumbers(const platform::OsVersion& version) {
  return version.numbering == VersionNumbering::Windows9x ||
         version.numbering == VersionNumbering::WindowsNT;
}

// The relative paths below are written with "\" for readability; this turns them into the
// running system's delimiter.
std::string native(std::string_view relative, const platform::PathSyntax& syntax) {
  std::string out(relative);
  for (char& c : out) {
    if (c == '\\') c = syntax.preferred;
  }
  return out;
}

// A whole decimal number in the 32-bit range; anything else (a word, a fraction, an overflow)
// counts as 0.
std::int32_t iniNumber(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::string_view digits = trim(*text);
  std::int32_t value = 0;
  const char* begin = digits.data();
  const char* end = digits.data() + digits.size();
  // std::from_chars accepts no leading plus sign, so it is skipped by hand: "+1" gives 1.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Stopping before the end means trailing text, so "12abc" gives 0 and not 12. Empty text fails
  // inside from_chars and also ends here.
  if (error != std::errc() || stop != end) return 0;
  return value;
}

// The folder above `folder` (which ends with a delimiter), with a final delimiter; a root is
// its own parent.
std::string parentFolder(const std::string& folder, const platform::PathSyntax& syntax) {
  // A view is shortened, not the string, so the root cases below can return the folder with its
  // delimiter intact.
  std::string_view inner = folder;
  while (!inner.empty() && isPathDelimiter(inner.back(), syntax)) inner.remove_suffix(1);
  if (inner.empty()) return folder;
  // "C:\" has been cut to "C:" by now; going further up would lose the drive.
  if (syntax.driveColon && inner.size() == 2 && inner[1] == ':') return folder;
  const std::string parent = folderPart(inner, syntax);
  return parent.empty() ? std::string() : withTrailingDelimiter(parent, syntax);
}

// Needs Syntax and OSName to be set already. Delimiters are added to the fields only at the end,
// so that the emptiness tests see what the system reported and the fallbacks get their delimiter
// too.
void fillFolders(Environment& vars, platform::Folders& folders) {
  const platform::PathSyntax& syntax = vars.Syntax;

  vars.AppDataDir = folders.knownFolder(KnownFolder::AppData);
  vars.ProgramFilesDir = folders.knownFolder(KnownFolder::ProgramFiles);
  vars.CommonFilesDir = folders.knownFolder(KnownFolder::CommonFiles);
  vars.WindowsDir = folders.knownFolder(KnownFolder::OperatingSystem);
  vars.TempDir = folders.knownFolder(KnownFolder::Temp);
  vars.SystemDir = folders.knownFolder(KnownFolder::SystemPrograms);
  vars.AllUsersDir = folders.knownFolder(KnownFolder::AllUsers);
  vars.UserProfileDir = folders.knownFolder(KnownFolder::UserProfile);

  // Windows 98 and Me leave most of these variables unset; they derive from the Windows folder.
  if (vars.OSName == "98" || vars.OSName == "me") {
    // WindowsDir itself has no guaranteed delimiter yet, so a terminated copy serves as the base.
    // With "C:\WINDOWS" the drive letter is "C" and the program folder becomes "C:\program files".
    const std::string windows = withTrailingDelimiter(vars.WindowsDir, syntax);
    const std::string driveLetter = windows.substr(0, 1);
    if (vars.ProgramFilesDir.empty()) {
      vars.ProgramFilesDir = driveLetter + native(":\\program files", syntax);
    }
    if (vars.CommonFilesDir.empty()) {
      vars.CommonFilesDir = driveLetter + native(":\\program files\\Common Files", syntax);
    }
    if (vars.AllUsersDir.empty()) vars.AllUsersDir = windows + "All Users";
    if (vars.UserProfileDir.empty()) vars.UserProfileDir = windows;
    if (vars.AppDataDir.empty()) vars.AppDataDir = windows + "Application Data";
  }

  for (std::string* field :
       {&vars.AppDataDir, &vars.ProgramFilesDir, &vars.CommonFilesDir, &vars.WindowsDir,
        &vars.TempDir, &vars.SystemDir, &vars.AllUsersDir, &vars.UserProfileDir}) {
    *field = withTrailingDelimiter(*field, syntax);
  }
}

// Must run after fillFolders: the fallbacks are glued straight onto UserProfileDir and
// AllUsersDir, which have to end with a delimiter by then. When a hive gives no shell folders, its
// three fields are still empty and take these fallbacks.
void fillShellFolders(Environment& vars, platform::Folders& folders) {
  const platform::PathSyntax& syntax = vars.Syntax;
  if (const auto user = folders.shellFolders(platform::Hive::CurrentUser)) {
    vars.StartupDir = withTrailingDelimiter(user->startup, syntax);
    vars.StartMenuDir = withTrailingDelimiter(user->startMenu, syntax);
    vars.ProgramsDir = withTrailingDelimiter(user->programs, syntax);
  }
  if (const auto machine = folders.shellFolders(platform::Hive::LocalMachine)) {
    vars.CommonStartupDir = withTrailingDelimiter(machine->startup, syntax);
    vars.CommonStartMenuDir = withTrailingDelimiter(machine->startMenu, syntax);
    vars.CommonProgramsDir = withTrailingDelimiter(machine->programs, syntax);
  }

  const std::string startup = native("Start Menu\\Programs\\Startup\\", syntax);
  const std::string startMenu = native("Start Menu\\", syntax);
  const std::string programs = native("Start Menu\\Programs\\", syntax);
  if (vars.StartupDir.empty()) vars.StartupDir = vars.UserProfileDir + startup;
  if (vars.StartMenuDir.empty()) vars.StartMenuDir = vars.UserProfileDir + startMenu;
  if (vars.ProgramsDir.empty()) vars.ProgramsDir = vars.UserProfileDir + programs;
  if (vars.CommonStartupDir.empty()) vars.CommonStartupDir = vars.AllUsersDir + startup;
  if (vars.CommonStartMenuDir.empty()) vars.CommonStartMenuDir = vars.AllUsersDir + startMenu;
  if (vars.CommonProgramsDir.empty()) vars.CommonProgramsDir = vars.AllUsersDir + programs;
}

// Relies on AppDataDir and ToolDir. The portable switch moves only the two data folders; the
// backup limits come from the registry in either mode.
void readSuiteSettings(Environment& vars, platform::FileSystem& files,
                       platform::Registry& registry) {
  const platform::PathSyntax& syntax = vars.Syntax;
  const std::string suiteData = native("Morvane\\", syntax);
  const std::string backups = native("Morvane\\Quorvia\\Backups\\", syntax);

  vars.SuiteDataDir = vars.AppDataDir + suiteData;
  vars.BackupsDir = vars.AppDataDir + backups;
  vars.Portable = false;

  const std::string ini = vars.ToolDir + "settings.ini";
  if (files.fileExists(ini) && iniNumber(files.readIniValue(ini, "Portable", "Type")) != 0) {
    vars.Portable = true;
    // Without a DataPath the data sits beside the tool's folder: a ToolDir of "/opt/suite/tool/"
    // gives "/opt/suite/data/common/Administrator/".
    const std::string dataPath = files.readIniValue(ini, "Portable", "DataPath")
                                     .value_or(parentFolder(vars.ToolDir, syntax) +
                                               native("data\\common\\Administrator\\", syntax));
    const std::string portableDir = withTrailingDelimiter(dataPath, syntax);
    vars.SuiteDataDir = portableDir + suiteData;
    vars.BackupsDir = portableDir + backups;
  }

  const std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, kSuiteSettingsKey, /*create=*/true);
  if (!key) return;  // both stay 0
  try {
    // Defaults are written only where a value is missing, so a stored choice survives. If the
    // first write throws, the second is skipped as well, and the reads below cover both.
    if (!key->valueExists(kBackupsMaxValue)) key->writeNumber(kBackupsMaxValue, kDefaultBackupsMax);
    if (!key->valueExists(kBackupsDeleteValue)) {
      key->writeNumber(kBackupsDeleteValue, kDefaultBackupsDelete);
    }
  } catch (const platform::RegistryError& error) {
    std::cerr << "The suite settings could not be stored, the defaults apply: " << error.what()
              << '\n';
  }
  // A value that is missing (its write failed) or not a number reads as the default.
  vars.BackupsMax = key->readNumber(kBackupsMaxValue).value_or(kDefaultBackupsMax);
  vars.BackupsDelete = key->readNumber(kBackupsDeleteValue).value_or(kDefaultBackupsDelete);
}

}  // namespace

std::string osNameOf(const platform::OsVersion& version) {
  if (!hasWindowsNumbers(version)) return version.release;
  switch (version.major) {
    case 3:
      return "nt3.51";
    case 4:
      // Windows 95 and NT 4.0 both report 4.0, so only the numbering scheme tells them apart.
      switch (version.minor) {
        case 0:
          return version.numbering == VersionNumbering::Windows9x ? "95" : "nt4.0";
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
      // The minor number is not examined, so every 6.x version gets this name.
      return "vista";
    default:
      return {};
  }
}

// Windows 9x and NT 4.0 have major 4 and fail here, although osNameOf can still name them.
bool passesVersionCheck(const platform::OsVersion& version) {
  return !hasWindowsNumbers(version) || version.major >= 5;
}

std::unique_ptr<Environment> buildEnvironment(platform::Folders& folders,
                                              platform::FileSystem& files,
                                              platform::Registry& registry) {
  auto vars = std::make_unique<Environment>();
  vars->Syntax = folders.pathSyntax();
  const std::string toolDir = folderPart(folders.executablePath(), vars->Syntax);
  // An empty folder part stays empty; a delimiter added to it would turn a relative location into
  // the root.
  vars->ToolDir = toolDir.empty() ? toolDir : withTrailingDelimiter(toolDir, vars->Syntax);

  // The language lists start empty (the record is new); then the version.
  vars->Version = folders.osVersion();
  vars->OSMajorVersion = vars->Version.major;
  // Set before fillFolders, which compares it with "98" and "me".
  vars->OSName = osNameOf(vars->Version);

  fillFolders(*vars, folders);
  fillShellFolders(*vars, folders);
  vars->SearchPath = folders.searchPath();
  // Uses ToolDir and Syntax to find the language files. An exception from here destroys the
  // partial record through its unique_ptr.
  loadTextCatalogue(*vars, files, registry);
  readSuiteSettings(*vars, files, registry);
  return vars;
}

// Takes ownership and destroys any record installed before, which leaves references to that one
// dangling.
void installEnvironment(std::unique_ptr<Environment> vars) { installed() = std::move(vars); }

// Throws before the first install and after a release, so a wrong call order shows up as an
// exception and not as a null dereference. The reference stays valid only while that record is
// installed.
const Environment& currentEnvironment() {
  const std::unique_ptr<Environment>& vars = installed();
  if (!vars) throw std::logic_error("The environment record has not been built yet");
  return *vars;
}

bool hasEnvironment() { return installed() != nullptr; }

// Harmless when the slot is already empty; otherwise every reference handed out by
// currentEnvironment becomes invalid.
void releaseEnvironment() { installed().reset(); }

}  // namespace app
