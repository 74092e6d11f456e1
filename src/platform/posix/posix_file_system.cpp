// SPDX-License-Identifier: MIT
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/plain_text.h"

namespace platform::posix {

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

struct IniLookup {
  std::string_view section;
  std::string_view key;
  std::optional<std::string> value;
};

int collectIniValue(void* user, const char* section, const char* name, const char* value) {
  auto* lookup = static_cast<IniLookup*>(user);
  if (!lookup->value && text::equalsNoCase(section, lookup->section) &&
      text::equalsNoCase(name, lookup->key)) {
    lookup->value = std::string(value);
  }
  return 1;  // go on: a later syntax error still makes the file unparsable
}

}  // namespace

bool PosixFileSystem::fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PosixFileSystem::directoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string PosixFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; with it the open returns at once and
  // fstat tells what the name really is before a single byte is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw FileError("Cannot open file \"" + path + "\": " + reason(errno));
  const auto fail = [&](const std::string& why) {
    close(fd);
    return FileError("Cannot read file \"" + path + "\": " + why);
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) throw fail(reason(errno));
  if (S_ISDIR(info.st_mode)) throw fail(reason(EISDIR));
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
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
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return content;
}

std::optional<std::string> PosixFileSystem::readIniValue(const std::string& file,
                                                         std::string_view section,
                                                         std::string_view key) {
  IniLookup lookup{section, key, std::nullopt};
  // 0: parsed to the end; -1: not opened; -2: out of memory; > 0: the first bad line.
  if (ini_parse(file.c_str(), collectIniValue, &lookup) != 0) return std::nullopt;
  return lookup.value;
}

bool PosixFileSystem::executablePresent(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::string PosixFileSystem::executableExtension() { return {}; }

std::vector<std::string> parseShellsFile(std::string_view text) {
  std::vector<std::string> shells;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = line.substr(0, line.find('#'));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    if (line.front() != '/') continue;
    if (std::find(shells.begin(), shells.end(), line) == shells.end()) shells.emplace_back(line);
  }
  return shells;
}

std::vector<std::string> PosixFileSystem::loginShells() {
  // The list is a few dozen lines; a file far larger is no list of shells.
  constexpr std::size_t kShellsLimit = 64 * 1024;
  try {
    return parseShellsFile(readFile("/etc/shells", kShellsLimit));
  } catch (const FileError&) {
    return {};
  }
}

std::vector<std::string> PosixFileSystem::fileNames(const std::string& folder) {
  std::vector<std::string> names;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::stat((base + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace platform::posix
