// SPDX-License-Identifier: MIT
#include "platform/linux/linux_system_facts.h"

#include <fcntl.h>
#include <ini.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include "platform/plain_text.h"

namespace platform::linuxos {

namespace {

// Answers questions put in Windows terms (special folders, drives, file times, version numbers)
// with what Linux has in their place. Folders come from the XDG variables and HOME, read again on
// each call. Times travel as counts of 100 ns since 1601: `fileTimeFromUnix` makes them,
// `toLocalTime` splits them into calendar fields, and the two format methods print those fields by
// the C locale the process has set. A lookup that fails mostly gives an empty value, nullopt or 0,
// while `readFile` throws `FileError`.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100 ns units

// An unset variable and one set to nothing give the same empty string, so callers need a single
// test for both.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// An XDG base directory variable counts only when it holds an absolute path.
std::string xdgVariable(const char* name) {
  std::string value = env(name);
  return (!value.empty() && value.front() == '/') ? value : std::string();
}

std::string underHome(const char* relative) {
  const std::string home = env("HOME");
  // Without HOME the result is empty; joining anyway would give a path at the file system's root,
  // such as "/.config".
  return home.empty() ? std::string() : home + "/" + relative;
}

std::string configHome() {
  const std::string xdg = xdgVariable("XDG_CONFIG_HOME");
  return xdg.empty() ? underHome(".config") : xdg;
}

std::string dataHome() {
  const std::string xdg = xdgVariable("XDG_DATA_HOME");
  return xdg.empty() ? underHome(".local/share") : xdg;
}

// The first absolute entry of $XDG_CONFIG_DIRS, else the standard system folder.
std::string systemConfigDir() {
  std::istringstream entries(env("XDG_CONFIG_DIRS"));
  std::string entry;
  while (std::getline(entries, entry, ':')) {
    if (!entry.empty() && entry.front() == '/') return entry;
  }
  return "/etc/xdg";
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A lone "/" survives, while "/home/u//" becomes "/home/u".
  return path;
}

std::string reason(int error) { return std::generic_category().message(error); }

// Carries the question into the parser's callback and the answer back out. The two views borrow
// the caller's text, so that text must outlive the parse.
struct IniLookup {
  std::string_view section;
  std::string_view key;
  std::optional<std::string> value;
};

int collectIniValue(void* user, const char* section, const char* name, const char* value) {
  auto* lookup = static_cast<IniLookup*>(user);
  // The first match wins, since a filled `value` blocks later ones. Section and key are compared
  // without regard to case.
  if (!lookup->value && text::equalsNoCase(section, lookup->section) &&
      text::equalsNoCase(name, lookup->key)) {
    // The parser owns the text behind `value` and may reuse it for the next line, hence the copy.
    lookup->value = std::string(value);
  }
  return 1;  // go on: a later syntax error still makes the file unparsable
}

// `std::tm` counts years from 1900 and months from 0, so 1 March 2024 becomes year 124, month 2,
// day 1.
std::tm tmOf(const CalendarTime& time) {
  std::tm tm{};
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  // Formats that name the weekday or the day of the year need those filled in too.
  std::tm copy = tm;
  // `timegm` normalises the struct it gets, so it works on a copy and only the two derived fields
  // are taken back. It reads the fields as UTC, so no daylight saving rule can shift the day. 1
  // March 2024 gets weekday 5 (Friday) and day of the year 60, counted from 0.
  if (timegm(&copy) != static_cast<std::time_t>(-1)) {
    tm.tm_wday = copy.tm_wday;
    tm.tm_yday = copy.tm_yday;
  }
  return tm;
}

std::string format(const char* pattern, const CalendarTime& time) {
  const std::tm tm = tmOf(time);
  char buffer[256];
  // `strftime` returns 0 when the text does not fit, and the buffer's content is then unspecified.
  // Building the string from the length gives an empty string in that case.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, length);
}

}  // namespace

// Second 0 of 1970 gives 116444736000000000. One second and 500 ns later it is 116444736010000005;
// anything below 100 ns is dropped.
std::uint64_t LinuxSystemFacts::fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
                                    nanoseconds / 100);
}

std::string LinuxSystemFacts::environmentVariable(std::string_view name) {
  // A view need not end in a NUL, which `getenv` requires, so the name is copied first.
  return env(std::string(name).c_str());
}

std::string LinuxSystemFacts::environmentFolder(EnvironmentFolder folder) {
  switch (folder) {
    case EnvironmentFolder::AppData:
      return configHome();
    case EnvironmentFolder::ProgramFiles:
      return "/opt";
    case EnvironmentFolder::CommonFiles:
      return "/usr/lib";
    case EnvironmentFolder::Windows:
      return "/usr";
    case EnvironmentFolder::Temp: {
      const std::string tmp = env("TMPDIR");
      return tmp.empty() ? std::string("/tmp") : tmp;
    }
    case EnvironmentFolder::AllUsers:
      return systemConfigDir();
    case EnvironmentFolder::UserProfile:
      return env("HOME");
  }
  // Reached only by a value outside the listed folders, because each case returns.
  return {};
}

std::string LinuxSystemFacts::systemDirectory() { return "/usr/bin"; }

std::optional<ShellFolders> LinuxSystemFacts::shellFolders(Hive hive) {
  if (hive == Hive::LocalMachine) {
    return ShellFolders{systemConfigDir() + "/autostart", "/usr/share/applications",
                        "/usr/share/applications"};
  }
  const std::string config = configHome();
  const std::string data = dataHome();
  // One folder that cannot be found voids the whole answer, so no caller gets a path like
  // "/autostart" built on an empty base.
  if (config.empty() || data.empty()) return std::nullopt;
  return ShellFolders{withoutTrailingSlashes(config) + "/autostart",
                      withoutTrailingSlashes(data) + "/applications",
                      withoutTrailingSlashes(data) + "/applications"};
}

std::string LinuxSystemFacts::searchPathVariable() { return env("PATH"); }

char LinuxSystemFacts::searchPathSeparator() { return ':'; }

OsVersion LinuxSystemFacts::osVersion() {
  OsVersion version;
  version.platform = OsPlatform::Linux;
  utsname names{};
  // On failure the version still names the platform; the other fields keep their defaults.
  if (uname(&names) != 0) return version;
  version.release = names.release;
  // "6.1.0-18-amd64": the numbers before the first and the second dot.
  const char* text = names.release;
  char* end = nullptr;
  // `strtol` stops at the first character that is no digit: "6.1.0-18-amd64" gives 6 and leaves
  // `end` at the first dot, from where the second call reads 1. Text without leading digits gives
  // 0.
  version.major = static_cast<int>(std::strtol(text, &end, 10));
  if (end != nullptr && *end == '.') {
    version.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  }
  return version;
}

PathSyntax LinuxSystemFacts::pathSyntax() { return PathSyntax{"/", '/', false}; }

// There are no drive letters here: everything hangs below the single root "/".
std::vector<DriveRoot> LinuxSystemFacts::logicalDrives() { return {}; }

std::string LinuxSystemFacts::longPathName(const std::string& path) { return path; }

void LinuxSystemFacts::switchRedirection(bool /*restore*/) {}

std::string LinuxSystemFacts::executablePath() {
  std::string buffer(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // `readlink` adds no NUL and cuts a long target without an error. A completely filled buffer may
  // hold such a cut path, so it counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

// `stat` follows links, so a dangling link does not exist here. Anything but a folder counts as a
// file, devices and sockets included.
bool LinuxSystemFacts::fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool LinuxSystemFacts::directoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string LinuxSystemFacts::readFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; with it the open returns at once and
  // fstat tells what the name really is before a single byte is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw FileError("Cannot open file \"" + path + "\": " + reason(errno));
  // Closes the descriptor before the exception is thrown. Callers pass `reason(errno)`, which is
  // evaluated before the call, so `close` cannot disturb the error reported.
  const auto fail = [&](const std::string& why) {
    close(fd);
    return FileError("Cannot read file \"" + path + "\": " + why);
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) throw fail(reason(errno));
  if (S_ISDIR(info.st_mode)) throw fail(reason(EISDIR));
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  // The sign is tested first, because a negative size cast to unsigned would look huge.
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    throw fail(tooLarge);
  }

  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail(reason(errno));
    }
    // The file may grow while it is read: the bound holds for what is read, not only for the
    // size it had when it was opened.
    if (static_cast<std::size_t>(got) > maxBytes - content.size()) throw fail(tooLarge);
    // Only reached when the piece fits, so the content never exceeds `maxBytes` and the
    // subtraction above cannot wrap round.
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return content;
}

std::optional<std::string> LinuxSystemFacts::readIniValue(const std::string& file,
                                                          std::string_view section,
                                                          std::string_view key) {
  IniLookup lookup{section, key, std::nullopt};
  // 0: parsed to the end; -1: not opened; -2: out of memory; > 0: the first bad line.
  if (ini_parse(file.c_str(), collectIniValue, &lookup) != 0) return std::nullopt;
  return lookup.value;
}

std::uint64_t LinuxSystemFacts::currentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return fileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

// CLOCK_BOOTTIME goes on counting while the machine sleeps and does not jump when the date is set.
// 12 s and 345678901 ns give 12345.
std::uint64_t LinuxSystemFacts::tickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
}

std::uint64_t LinuxSystemFacts::bootTime() {
  std::ifstream stat("/proc/stat");
  std::string word;
  // Compares the first word of each line and skips the rest of it, so a number or name further
  // along cannot be mistaken for the key.
  while (stat >> word) {
    if (word == "btime") {
      std::int64_t seconds = 0;
      if (stat >> seconds && seconds > 0) return fileTimeFromUnix(seconds);
      return 0;
    }
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

std::optional<CalendarTime> LinuxSystemFacts::toLocalTime(std::uint64_t fileTime) {
  // From 2^63 on, the value would turn negative in the signed arithmetic below.
  if (fileTime >= (1ULL << 63)) return std::nullopt;
  // 116444736012345678 ticks are 11644473601 whole seconds, which is second 1 of 1970. The
  // remaining 2345678 ticks, at 10000 to the millisecond, give 234 ms.
  const auto ticks = static_cast<std::int64_t>(fileTime);
  const std::time_t seconds =
      static_cast<std::time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  CalendarTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.millisecond = static_cast<int>(ticks % kTicksPerSecond / 10'000);
  return time;
}

std::string LinuxSystemFacts::formatShortDate(const CalendarTime& time) {
  // The pattern is the locale's own. Until the program calls `setlocale`, that is the plain "C"
  // locale.
  return format(nl_langinfo(D_FMT), time);
}

std::string LinuxSystemFacts::formatLongTime(const CalendarTime& time) {
  return format(nl_langinfo(T_FMT), time);
}

std::string LinuxSystemFacts::decimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr) return ".";
  return conventions->decimal_point;
}

// An empty result tells the caller not to group digits.
std::string LinuxSystemFacts::thousandsSeparator() {
  const std::lconv* conventions = std::localeconv();
  // A locale whose grouping is empty groups nothing, whatever its separator says.
  if (conventions == nullptr || conventions->thousands_sep == nullptr ||
      conventions->grouping == nullptr || conventions->grouping[0] == '\0') {
    return {};
  }
  return conventions->thousands_sep;
}

}  // namespace platform::linuxos
