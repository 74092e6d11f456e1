// SPDX-License-Identifier: MIT
#include "base/global_vars.h"

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "base/text_catalogue.h"
#include "base/text_utils.h"

namespace base {

namespace {

using platform::KnownFolder;
using platform::VersionNumbering;

// Builds the start-up record in steps that feed each other, then keeps it as the program-wide
// instance. The path syntax, tool folder and system name come first; the system folders follow,
// the shell folders fall back on them, and the suite's own folders are appended to the application
// data folder or to a portable one. Paths are joined by plain concatenation, which works because
// each base folder is given its final delimiter beforehand. Callers receive the record from
// `buildEnvironment`, and readers see it only after `installEnvironment`.
constexpr const char* kBackupsMaxValue = "BackupsMax";
constexpr const char* kBackupsDeleteValue = "BackupsDelete";
constexpr std::int32_t kDefaultBackupsMax = 60;
constexpr std::int32_t kDefaultBackupsDelete = 1;

// The static is created on first use, so the order in which source files initialise their globals
// does not matter. Replacing or resetting the pointer ends the life of the record that earlier
// references point to.
std::unique_ptr<Environment>& installed() {
  static std::unique_ptr<Environment> vars;
  return vars;
}

bool hasWindowsNumbers(const platform::OsVersion& version) {
  return version.numbering == VersionNumbering::Windows95Line ||
         version.numbering == VersionNumbering::WindowsNT;
}

// The relative paths below are written with "\" for readability; this turns them into the
// running system's delimiter.
std::string native(std::string_view relative, const platform::PathSyntax& syntax) {
  // With "/" as the preferred delimiter, "Start Menu\Programs\" becomes "Start Menu/Programs/";
  // where "\" is preferred the text stays as it is.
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
  // `from_chars` takes a minus sign but no plus sign, so a leading "+" is skipped here: "+1" reads
  // as 1.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Both tests are needed. "12abc" parses as 12 without an error but stops before the end, while
  // 99999999999 is consumed whole and reports a range error; each gives 0. Empty text fails as an
  // invalid argument.
  if (error != std::errc() || stop != end) return 0;
  return value;
}

// The folder above `folder` (which ends with a delimiter), with a final delimiter; a root is
// its own parent.
std::string parentFolder(const std::string& folder, const platform::PathSyntax& syntax) {
  // The final delimiters go first, so that the last folder name is what gets cut off:
  // "C:\Tools\App\" is reduced to "C:\Tools\App" and yields "C:\Tools\".
  std::string_view inner = folder;
  while (!inner.empty() && isPathDelimiter(inner.back(), syntax)) inner.remove_suffix(1);
  // Nothing but delimiters, as in "/", or an empty text: returned unchanged.
  if (inner.empty()) return folder;
  // "C:\" is down to "C:" here; the drive root is returned with its delimiter.
  if (syntax.driveColon && inner.size() == 2 && inner[1] == ':') return folder;
  const std::string parent = folderPart(inner, syntax);
  return parent.empty() ? std::string() : withTrailingDelimiter(parent, syntax);
}

// Needs `syntax` and `osName` in the record already: the name decides whether the Windows 98 and
// Me fallbacks apply. A folder the system does report is kept, since only empty fields are
// derived.
void fillFolders(Environment& vars, platform::Folders& folders) {
  const platform::PathSyntax& syntax = vars.syntax;

  vars.appDataDir = folders.knownFolder(KnownFolder::AppData);
  vars.programFilesDir = folders.knownFolder(KnownFolder::ProgramFiles);
  vars.commonFilesDir = folders.knownFolder(KnownFolder::CommonFiles);
  vars.windowsDir = folders.knownFolder(KnownFolder::OperatingSystem);
  vars.tempDir = folders.knownFolder(KnownFolder::Temp);
  vars.systemDir = folders.knownFolder(KnownFolder::SystemPrograms);
  vars.allUsersDir = folders.knownFolder(KnownFolder::AllUsers);
  vars.userProfileDir = folders.knownFolder(KnownFolder::UserProfile);

  // Windows 98 and Me leave most of these variables unset; they derive from the Windows folder.
  if (vars.osName == "98" || vars.osName == "me") {
    // With "C:\WINDOWS" this gives "C:\WINDOWS\", so the drive letter is "C" and the program
    // folder becomes "C:\program files", while "All Users" lands directly under the Windows
    // folder. An empty Windows folder gives no exception, as `substr(0, 1)` accepts an empty
    // string.
    const std::string windows = withTrailingDelimiter(vars.windowsDir, syntax);
    const std::string driveLetter = windows.substr(0, 1);
    if (vars.programFilesDir.empty()) {
      vars.programFilesDir = driveLetter + native(":\\program files", syntax);
    }
    if (vars.commonFilesDir.empty()) {
      vars.commonFilesDir = driveLetter + native(":\\program files\\Common Files", syntax);
    }
    if (vars.allUsersDir.empty()) vars.allUsersDir = windows + "All Users";
    if (vars.userProfileDir.empty()) vars.userProfileDir = windows;
    if (vars.appDataDir.empty()) vars.appDataDir = windows + "Application Data";
  }

  // Runs after the fallbacks, which test the raw values for being empty and add folders without a
  // final delimiter. Later steps append names to these fields directly.
  for (std::string* field :
       {&vars.appDataDir, &vars.programFilesDir, &vars.commonFilesDir, &vars.windowsDir,
        &vars.tempDir, &vars.systemDir, &vars.allUsersDir, &vars.userProfileDir}) {
    *field = withTrailingDelimiter(*field, syntax);
  }
}

// Must follow `fillFolders`: a shell folder that is not reported is built from the user's profile
// or the all-users folder.
void fillShellFolders(Environment& vars, platform::Folders& folders) {
  const platform::PathSyntax& syntax = vars.syntax;
  if (const auto user = folders.shellFolders(platform::Hive::CurrentUser)) {
    vars.startupDir = withTrailingDelimiter(user->startup, syntax);
    vars.startMenuDir = withTrailingDelimiter(user->startMenu, syntax);
    vars.programsDir = withTrailingDelimiter(user->programs, syntax);
  }
  if (const auto machine = folders.shellFolders(platform::Hive::LocalMachine)) {
    vars.commonStartupDir = withTrailingDelimiter(machine->startup, syntax);
    vars.commonStartMenuDir = withTrailingDelimiter(machine->startMenu, syntax);
    vars.commonProgramsDir = withTrailingDelimiter(machine->programs, syntax);
  }

  const std::string startup = native("Start Menu\\Programs\\Startup\\", syntax);
  const std::string startMenu = native("Start Menu\\", syntax);
  const std::string programs = native("Start Menu\\Programs\\", syntax);
  // The profile folder brings the delimiter between the parts: "C:\WINDOWS\" becomes
  // "C:\WINDOWS\Start Menu\Programs\Startup\".
  if (vars.startupDir.empty()) vars.startupDir = vars.userProfileDir + startup;
  if (vars.startMenuDir.empty()) vars.startMenuDir = vars.userProfileDir + startMenu;
  if (vars.programsDir.empty()) vars.programsDir = vars.userProfileDir + programs;
  if (vars.commonStartupDir.empty()) vars.commonStartupDir = vars.allUsersDir + startup;
  if (vars.commonStartMenuDir.empty()) vars.commonStartMenuDir = vars.allUsersDir + startMenu;
  if (vars.commonProgramsDir.empty()) vars.commonProgramsDir = vars.allUsersDir + programs;
}

// Sets the suite's folders for a normal installation first and replaces them only when the ini
// file selects portable mode, so a missing file needs no branch of its own. It relies on
// `appDataDir` and `toolDir` being filled.
void readSuiteSettings(Environment& vars, platform::FileSystem& files,
                       platform::Registry& registry) {
  const platform::PathSyntax& syntax = vars.syntax;
  const std::string suiteData = native("Morvane\\", syntax);
  const std::string backups = native("Morvane\\Quorvia\\Backups\\", syntax);

  vars.suiteDataDir = vars.appDataDir + suiteData;
  vars.backupsDir = vars.appDataDir + backups;
  vars.portable = false;

  const std::string ini = vars.toolDir + "settings.ini";
  // Any number other than 0 turns portable mode on; a missing entry or one that is not a whole
  // number counts as 0 and leaves it off.
  if (files.fileExists(ini) && iniNumber(files.readIniValue(ini, "Portable", "Type")) != 0) {
    vars.portable = true;
    // Without a stored path the data folder is a sibling of the tool's folder: for
    // "E:\Suite\Tool\" it is "E:\Suite\data\common\Administrator\".
    const std::string dataPath = files.readIniValue(ini, "Portable", "DataPath")
                                     .value_or(parentFolder(vars.toolDir, syntax) +
                                               native("data\\common\\Administrator\\", syntax));
    // A path from the ini file may lack the final delimiter that the two lines below depend on.
    const std::string portableDir = withTrailingDelimiter(dataPath, syntax);
    vars.suiteDataDir = portableDir + suiteData;
    vars.backupsDir = portableDir + backups;
  }

  const std::unique_ptr<platform::RegistryKey> key =
      registry.openKey(platform::Hive::CurrentUser, kSuiteSettingsKey, /*create=*/true);
  if (!key) return;  // both stay 0
  try {
    // Existing values are left alone. Both writes share one `try`, so a failure of the first skips
    // the second, and the reads below still supply the default for what is missing.
    if (!key->valueExists(kBackupsMaxValue)) key->writeNumber(kBackupsMaxValue, kDefaultBackupsMax);
    if (!key->valueExists(kBackupsDeleteValue)) {
      key->writeNumber(kBackupsDeleteValue, kDefaultBackupsDelete);
    }
  } catch (const platform::RegistryError& error) {
    std::cerr << "The suite settings could not be stored, the defaults apply: " << error.what()
              << '\n';
  }
  // A value that is missing (its write failed) or not a number reads as the default.
  vars.backupsMax = key->readNumber(kBackupsMaxValue).value_or(kDefaultBackupsMax);
  vars.backupsDelete = key->readNumber(kBackupsDeleteValue).value_or(kDefaultBackupsDelete);
}

}  // namespace

std::string osNameOf(const platform::OsVersion& version) {
  if (!hasWindowsNumbers(version)) return version.release;
  switch (version.major) {
    case 3:
      return "nt3.51";
    case 4:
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
  // Major numbers are compared only for Windows: 4.90 fails and 5.0 passes, whereas a Linux kernel
  // 4.x passes through the first test.
  return !hasWindowsNumbers(version) || version.major >= 5;
}

std::unique_ptr<Environment> buildEnvironment(platform::Folders& folders,
                                              platform::FileSystem& files,
                                              platform::Registry& registry) {
  auto vars = std::make_unique<Environment>();
  vars->syntax = folders.pathSyntax();
  const std::string toolDir = folderPart(folders.executablePath(), vars->syntax);
  vars->toolDir = toolDir.empty() ? toolDir : withTrailingDelimiter(toolDir, vars->syntax);

  // The language lists start empty (the record is new); then the version.
  vars->version = folders.osVersion();
  // Copied out of `version` before the folders are filled, because `fillFolders` reads `osName`.
  vars->osMajorVersion = vars->version.major;
  vars->osName = osNameOf(vars->version);

  fillFolders(*vars, folders);
  fillShellFolders(*vars, folders);
  vars->searchPath = folders.searchPath();
  // May throw; the record is then freed on the way out, and `readSuiteSettings` has not yet
  // created its key or values.
  loadTextCatalogue(*vars, files, registry);
  readSuiteSettings(*vars, files, registry);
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
