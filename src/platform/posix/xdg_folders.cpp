// SPDX-License-Identifier: MIT
#include "platform/posix/xdg_folders.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <sstream>

namespace platform::posix {

namespace {

// Answers folder, search path and version queries from environment variables, fixed system paths
// and `uname`. The lookups build on this helper, which turns an unset variable into an empty
// string, so unset and empty look alike from here on. Empty then serves as the "no answer" value:
// the XDG helpers fall back on it, and `shellFolders` turns it into `std::nullopt`. Nothing is
// cached, so each call sees the environment as it is then.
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
  // Without this test an unset `HOME` would give "/.config", a folder at the root.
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
  // Relative and empty entries are skipped: "conf::/a/xdg:/b" gives "/a/xdg".
  while (std::getline(entries, entry, ':')) {
    if (!entry.empty() && entry.front() == '/') return entry;
  }
  return "/etc/xdg";
}

// "/home/a//" becomes "/home/a"; the size test keeps a lone "/" from shrinking to nothing.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string XdgFolders::environmentVariable(std::string_view name) {
  // `getenv` needs a terminated string, which a `string_view` does not promise, hence the copy.
  return env(std::string(name).c_str());
}

std::string XdgFolders::knownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::AppData:
      return configHome();
    case KnownFolder::ProgramFiles:
      return "/opt";
    case KnownFolder::CommonFiles:
      return "/usr/lib";
    case KnownFolder::OperatingSystem:
      return "/usr";
    case KnownFolder::SystemPrograms:
      return "/usr/bin";
    case KnownFolder::Temp: {
      const std::string tmp = env("TMPDIR");
      return tmp.empty() ? std::string("/tmp") : tmp;
    }
    case KnownFolder::AllUsers:
      return systemConfigDir();
    case KnownFolder::UserProfile:
      return env("HOME");
    case KnownFolder::PrivateRuntime:
      // Has no fallback: an unset or relative value gives an empty string.
      return xdgVariable("XDG_RUNTIME_DIR");
  }
  return {};
}

std::optional<ShellFolders> XdgFolders::shellFolders(Hive hive) {
  if (hive == Hive::LocalMachine) {
    return ShellFolders{systemConfigDir() + "/autostart", "/usr/share/applications",
                        "/usr/share/applications"};
  }
  const std::string config = configHome();
  const std::string data = dataHome();
  // `HOME` may be missing as long as both XDG variables hold absolute paths.
  if (config.empty() || data.empty()) return std::nullopt;
  return ShellFolders{withoutTrailingSlashes(config) + "/autostart",
                      withoutTrailingSlashes(data) + "/applications",
                      withoutTrailingSlashes(data) + "/applications"};
}

std::vector<std::string> XdgFolders::splitSearchPath(std::string_view text, char separator) {
  std::vector<std::string> entries;
  // Without this early return, an empty text would yield one empty entry.
  if (text.empty()) return entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      entries.emplace_back(text.substr(start));
      return entries;
    }
    entries.emplace_back(text.substr(start, end - start));
    // At most `text.size()`, where `find` and `substr` are still valid: for "a:" it is 2, and the
    // last entry is "".
    start = end + 1;
  }
}

std::vector<std::string> XdgFolders::searchPath() { return splitSearchPath(env("PATH"), ':'); }

OsVersion XdgFolders::osVersion() {
  OsVersion version;
  version.numbering = VersionNumbering::Own;
  utsname names{};
  // On failure the release stays as constructed, but the numbering is already set.
  if (uname(&names) != 0) return version;
  version.release = names.release;
  // "6.1.0-18-amd64": the numbers before the first and the second dot.
  const char* text = names.release;
  char* end = nullptr;
  // `strtol` stops at the first non-digit and leaves `end` there: 6, then 1 after the dot. A
  // release without leading digits gives 0.
  version.major = static_cast<int>(std::strtol(text, &end, 10));
  if (end != nullptr && *end == '.') {
    version.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  }
  return version;
}

PathSyntax XdgFolders::pathSyntax() { return PathSyntax{"/", '/', false}; }

SessionMenuName XdgFolders::sessionMenuName() { return SessionMenuName::ShutDownOrRestart; }

}  // namespace platform::posix
