// SPDX-License-Identifier: MIT
#include "platform/linux/linux_wine_prefix.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/linux/linux_sandbox_apps.h"
#include "platform/posix/regular_file.h"

namespace platform::linuxos {

namespace {

// Finds the Linux file behind a Windows drive path as a given Wine process sees it. The process's
// environment, or failing that its owner's home folder, names the prefix; the drive's entry under
// `dosdevices` gives a real folder, and the path is then walked below it one name at a time,
// ignoring ASCII case. Any step that fails ends the search with no result. Nothing is kept between
// calls, so each lookup reflects the file system at that moment.
constexpr std::size_t kMaxEnvironmentBytes = 256 * 1024;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::string> realPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The name in `folder` that is `part`: the same name, else the first that differs in case only.
std::optional<std::string> entryNamed(const std::string& folder, const std::string& part) {
  struct stat status {};
  // An exact name wins over variants in case and saves listing the folder. `lstat` also accepts a
  // link whose target is gone; `realPath` in `fileIn` refuses it later.
  if (::lstat((folder + "/" + part).c_str(), &status) == 0) return part;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // The name is copied because the next `readdir` may overwrite the entry. If several names
    // differ only in case, the folder's own listing order decides.
    if (equalsNoCase(name, part)) return std::string(name);
  }
  return std::nullopt;
}

// An absolute path without its trailing slashes ("/" stays).
std::optional<std::string> absoluteFolder(std::string path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool isWindowsDrivePath(std::string_view path) {
  // The separator is required: "C:\a" and "c:/a" pass, "C:a" and "\\server\share" do not. The
  // length test guards the indexing.
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string WinePrefixes::passwdHome(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null `found`, so both have to be tested.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  // `pw_dir` points into `buffer`; the conversion to a string copies it before the buffer goes.
  return found->pw_dir;
}

std::optional<std::string> WinePrefixes::prefixOf(std::uint32_t processId) const {
  const std::string folder = options_.procRoot + "/" + std::to_string(processId);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
  // Another user's environment is theirs: only root reads it (and the kernel may refuse even so).
  if (::geteuid() != 0 && status.st_uid != ::geteuid()) return std::nullopt;
  const std::optional<std::string> text =
      posix::readRegularFilePrefix(folder + "/environ", kMaxEnvironmentBytes);
  if (!text) return std::nullopt;
  const auto variables = SandboxApplications::environmentVariables(*text);
  // An empty value counts as unset and falls through to the home folder, but a relative one ends
  // the search without trying the default.
  if (const auto it = variables.find("WINEPREFIX"); it != variables.end() && !it->second.empty()) {
    return absoluteFolder(it->second);
  }
  // The home is that of the process's owner, not of the caller, which matters when root asks about
  // another user's process.
  const std::optional<std::string> home =
      absoluteFolder(options_.homeOf ? options_.homeOf(status.st_uid) : std::string());
  if (!home) return std::nullopt;
  return *home == "/" ? std::string("/.wine") : *home + "/.wine";
}

std::optional<std::string> WinePrefixes::fileIn(const std::string& prefix,
                                                std::string_view windowsPath) {
  if (!isWindowsDrivePath(windowsPath) || prefix.empty() || prefix.front() != '/') {
    return std::nullopt;
  }
  std::string drive = prefix + "/dosdevices/";
  drive += lowerAscii(windowsPath[0]);
  drive += ':';
  // Resolved to its real path because the check at the end compares it with another real path; an
  // unresolved link would never match.
  const std::optional<std::string> driveRoot = realPath(drive);
  struct stat status {};
  if (!driveRoot || ::stat(driveRoot->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  // The parts below the drive, "." and ".." taken out lexically; climbing above the drive fails.
  std::vector<std::string> parts;
  std::size_t pos = 3;
  // With `<=` a path ending in a separator yields one last empty part, which is skipped.
  // "C:\Games\..\Foo\a.exe" leaves "Foo" and "a.exe".
  while (pos <= windowsPath.size()) {
    std::size_t end = windowsPath.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = windowsPath.size();
    const std::string_view part = windowsPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    // The system calls below take C strings, which would end at the zero byte and name a different
    // file.
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  // A drive that is the root folder starts empty, so that appending "/" and a name does not give
  // "//name".
  std::string current = *driveRoot == "/" ? std::string() : *driveRoot;
  for (const std::string& part : parts) {
    const std::optional<std::string> name = entryNamed(current.empty() ? "/" : current, part);
    if (!name) return std::nullopt;
    current += "/" + *name;
  }
  // Links inside the drive may point anywhere: the file must still lie in the drive folder.
  const std::optional<std::string> file = realPath(current);
  if (!file) return std::nullopt;
  // The added slash keeps a sibling out: for the drive folder "/data/c", "/data/c2/x" is refused.
  // A root drive contains every path and needs no test.
  if (*driveRoot != "/" && !file->starts_with(*driveRoot + "/")) return std::nullopt;
  return file;
}

std::optional<std::string> WinePrefixes::fileOf(std::uint32_t processId,
                                                std::string_view windowsPath) const {
  // Tested before the process is looked at, so other kinds of path cost no read of its
  // environment.
  if (!isWindowsDrivePath(windowsPath)) return std::nullopt;
  const std::optional<std::string> prefix = prefixOf(processId);
  if (!prefix) return std::nullopt;
  return fileIn(*prefix, windowsPath);
}

}  // namespace platform::linuxos
