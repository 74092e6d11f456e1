// SPDX-License-Identifier: MIT
#include "platform/linux/linux_sandbox_apps.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/linux_wine_prefix.h"
#include "platform/posix/desktop_entries.h"
#include "platform/posix/regular_file.h"

namespace platform::linuxos {
namespace {

// Finds out which Flatpak, Snap or AppImage application a process runs and what its desktop entry
// calls it. `of` weighs the evidence in a fixed order: the info file in the process's own root,
// then the program's path, then the process's environment. A Flatpak id or snap name passes its
// character check before it becomes part of a file path. `flatpakOf` and `snapNamed` turn the id
// into a list of candidate desktop entries, best first, and `named` takes the first one that
// yields a name.
constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxEnvironmentBytes = 256 * 1024;
constexpr std::size_t kMaxDesktopEntryBytes = 256 * 1024;
constexpr std::size_t kMaxIdLength = 255;
constexpr std::size_t kMaxSnapNameLength = 40;
constexpr std::string_view kAppImageMounts = "/tmp/.mount_";
constexpr std::string_view kSnapdHelpers = "/usr/lib/snapd/";

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Strictly below: the folder itself does not count. The test for "/" right after the prefix keeps
// "/tmp/.mount_ab" from claiming "/tmp/.mount_abc/run".
bool isBelow(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The snap of a program below /snap/<name>/<revision>/; empty for any other path (/snap/bin holds
// the launchers, which are links to the snap command itself).
std::string snapOfPath(std::string_view path) {
  constexpr std::string_view kSnaps = "/snap/";
  if (!path.starts_with(kSnaps)) return {};
  const std::string_view rest = path.substr(kSnaps.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view name = rest.substr(0, slash);
  const std::string_view below = rest.substr(slash + 1);
  const std::size_t revisionEnd = below.find('/');
  // "/snap/editor/42/bin/run" splits into name "editor" and rest "42/bin/run". A slash must follow
  // a non-empty revision, so "/snap/editor/42" alone names no snap.
  if (revisionEnd == std::string_view::npos || revisionEnd == 0 || name == "bin") return {};
  return SandboxApplications::validSnapName(name) ? std::string(name) : std::string();
}

}  // namespace

SandboxApplications::SandboxApplications() : SandboxApplications(Options{}) {}

SandboxApplications::SandboxApplications(Options options) : options_(std::move(options)) {
  // `flatpakOf` calls `homeOf` without testing it, so it has to hold a function from here on.
  if (!options_.homeOf) options_.homeOf = WinePrefixes::passwdHome;
}

// With no slash allowed and no leading dot, an id can be neither a path nor "..". The explicit
// ranges keep the answer independent of the locale.
bool SandboxApplications::validFlatpakId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength || id.front() == '.' || id.front() == '-') {
    return false;
  }
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool SandboxApplications::validSnapName(std::string_view name) {
  if (name.empty() || name.size() > kMaxSnapNameLength || name.front() == '-' ||
      name.back() == '-') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// One pass over the lines, with `inGroup` remembering whether the latest header was the wanted
// one. A group that appears twice is searched in both places.
std::optional<std::string> SandboxApplications::iniValue(std::string_view text,
                                                         std::string_view group,
                                                         std::string_view key) {
  bool inGroup = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(pos, end - pos));
    // On a last line without a newline, `end` is the text's size, so `pos` lands one past it and
    // the loop stops.
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A header without its closing bracket also ends the current group, so the keys after it are
      // not credited to the group before.
      inGroup = line.size() >= 2 && line.back() == ']' && line.substr(1, line.size() - 2) == group;
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    // The first "=" splits the line, so a value may itself contain "=". A key with nothing after
    // it gives an empty string, not nullopt.
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
    return std::string(trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::map<std::string, std::string> SandboxApplications::environmentVariables(
    std::string_view text) {
  std::map<std::string, std::string> variables;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    // `emplace` leaves a name that is already present alone, which is what keeps the first value.
    variables.emplace(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
  }
  return variables;
}

std::string SandboxApplications::appImageName(std::string_view imagePath) {
  const std::size_t slash = imagePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? imagePath : imagePath.substr(slash + 1);
  constexpr std::string_view kSuffix = ".appimage";
  // Strictly longer, so a file called just ".AppImage" keeps its name instead of becoming empty.
  // "/opt/Editor-2.1.AppImage" gives "Editor-2.1".
  if (name.size() > kSuffix.size()) {
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    const bool matches = std::equal(tail.begin(), tail.end(), kSuffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    if (matches) name.remove_suffix(kSuffix.size());
  }
  return std::string(name);
}

// Tests the same two prefixes that make `of` read the environment within the tool's own namespace;
// a new case there needs its prefix here too.
bool SandboxApplications::dependsOnEnvironment(std::string_view exePath) {
  return exePath.starts_with(kAppImageMounts) || exePath.starts_with(kSnapdHelpers);
}

std::optional<std::map<std::string, std::string>> SandboxApplications::environmentOf(
    std::uint32_t processId) const {
  // The owner of the process's folder in proc stands for the user of the process.
  const std::string folder = options_.procRoot + "/" + std::to_string(processId);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
  // Another user's environment is theirs: only root reads it (and the kernel may refuse even so).
  if (::geteuid() != 0 && status.st_uid != ::geteuid()) return std::nullopt;
  const std::optional<std::string> text =
      posix::readRegularFilePrefix(folder + "/environ", kMaxEnvironmentBytes);
  if (!text) return std::nullopt;
  return environmentVariables(*text);
}

// Files that cannot be read, do not parse or have no name are passed over. When none is left, the
// result still carries the id, with an empty name.
SandboxApplication SandboxApplications::named(std::string id,
                                              const std::vector<std::string>& files) const {
  SandboxApplication application{std::move(id), {}, {}};
  for (const std::string& file : files) {
    const std::optional<std::string> text =
        posix::readRegularFilePrefix(file, kMaxDesktopEntryBytes);
    if (!text) continue;
    std::optional<posix::DesktopEntry> entry = posix::DesktopEntries::parse(*text);
    if (entry && !entry->name.empty()) {
      // Name and translations come from the same entry, so they cannot describe different
      // applications.
      application.name = std::move(entry->name);
      application.localisedNames = std::move(entry->localisedNames);
      break;
    }
  }
  return application;
}

std::optional<SandboxApplication> SandboxApplications::flatpakOf(std::uint32_t processId,
                                                                 const ProcessRoot& root) const {
  // The sandbox decides what lies at this path. O_NONBLOCK keeps the open from waiting on a FIFO,
  // and the check on the open descriptor then admits only a regular file.
  const FileDescriptor info =
      root.openFile("/.flatpak-info", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat status {};
  if (!info.valid() || ::fstat(info.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string text(kMaxInfoBytes, '\0');
  std::size_t filled = 0;
  // One read may return less than asked for, so the loop goes on until the end of the file, an
  // error or a full buffer.
  while (filled < text.size()) {
    const ssize_t got = ::read(info.get(), text.data() + filled, text.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Cuts off the NULs that the reads did not overwrite.
  text.resize(filled);
  const std::optional<std::string> id = iniValue(text, "Application", "name");
  if (!id || !validFlatpakId(*id)) return std::nullopt;
  std::vector<std::string> entries;
  struct stat folder {};
  const std::string procFolder = options_.procRoot + "/" + std::to_string(processId);
  // When the process has gone or its user has no absolute home folder, only the system's entry is
  // tried. The user's entry is listed first and so wins over the system's.
  if (::stat(procFolder.c_str(), &folder) == 0) {
    const std::string home = options_.homeOf(folder.st_uid);
    if (!home.empty() && home.front() == '/') {
      entries.push_back(home + "/" + options_.userFlatpakExports + "/" + *id + ".desktop");
    }
  }
  entries.push_back(options_.systemFlatpakExports + "/" + *id + ".desktop");
  return named(*id, entries);
}

SandboxApplication SandboxApplications::snapNamed(const std::string& name) const {
  // <name>_<app>.desktop, one for each application of the snap; the one named after the snap
  // first, then in name order.
  std::vector<std::string> entries;
  std::error_code error;
  // A missing or unreadable folder sets `error`, which ends the loop without an exception; the
  // snap is then returned by its id alone.
  for (std::filesystem::directory_iterator it(options_.snapDesktopEntries, error), end;
       !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    // The "_" belongs to the prefix, so snap "edit" does not pick up "edit-pro_main.desktop".
    if (file.starts_with(name + "_") && file.ends_with(".desktop")) {
      entries.push_back(it->path().string());
    }
  }
  // A directory lists its files in no particular order; sorting makes the choice the same on each
  // call.
  std::sort(entries.begin(), entries.end());
  const std::string own = options_.snapDesktopEntries + "/" + name + "_" + name + ".desktop";
  if (const auto it = std::find(entries.begin(), entries.end(), own); it != entries.end()) {
    // Moves the snap's own entry to the front and keeps the order of the others: calc_about,
    // calc_calc, calc_view becomes calc_calc, calc_about, calc_view.
    std::rotate(entries.begin(), it, it + 1);
  }
  return named(name, entries);
}

std::optional<SandboxApplication> SandboxApplications::of(
    std::uint32_t processId, const std::string& exePath, bool otherNamespace,
    const std::optional<ProcessRoot>& root) const {
  if (otherNamespace && root) {
    if (auto flatpak = flatpakOf(processId, *root)) return flatpak;
  }
  // The path alone settles this case, so it also works for processes whose environment may not be
  // read.
  if (const std::string snap = snapOfPath(exePath); !snap.empty()) return snapNamed(snap);
  const bool appImage = exePath.starts_with(kAppImageMounts);
  const bool snapHelper = exePath.starts_with(kSnapdHelpers);
  // An ordinary program in the tool's own namespace leaves here, before its environment is read.
  if (!otherNamespace && !appImage && !snapHelper) return std::nullopt;
  const auto variables = environmentOf(processId);
  if (!variables) return std::nullopt;
  if (appImage) {
    const auto image = variables->find("APPIMAGE");
    const auto folder = variables->find("APPDIR");
    // Child processes inherit environment variables, so APPIMAGE may come from another image that
    // started this one. When APPDIR is set, the program must lie below it for the name to count.
    if (image != variables->end() &&
        (folder == variables->end() || isBelow(exePath, folder->second))) {
      if (std::string name = appImageName(image->second); !name.empty()) {
        return SandboxApplication{std::move(name), {}, {}};
      }
    }
    return std::nullopt;
  }
  // Reached by a snapd helper or by a program in another mount namespace. The name comes from the
  // process's environment, so it is checked before `snapNamed` builds file names from it.
  if (const auto snap = variables->find("SNAP_NAME");
      snap != variables->end() && validSnapName(snap->second)) {
    return snapNamed(snap->second);
  }
  return std::nullopt;
}

}  // namespace platform::linuxos
