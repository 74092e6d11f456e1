// SPDX-License-Identifier: MIT
#include "platform/posix/desktop_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "platform/posix/regular_file.h"

namespace platform::posix {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxEntryBytes = 256u << 10;
constexpr int kMaxDepth = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> splitPathList(std::string_view list) {
  std::vector<std::string> items;
  while (true) {
    const std::size_t colon = list.find(':');
    std::string item(list.substr(0, colon));
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    // Empty and relative items would depend on the current folder.
    if (!item.empty() && item.front() == '/') items.push_back(std::move(item));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return items;
}

// The escapes of string values; unknown ones stay for the quoting rules of Exec to see.
std::string unescape(std::string_view value) {
  constexpr std::string_view kEscaped = "sntr\\";
  constexpr std::string_view kMeant = " \n\t\r\\";
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t k =
        i + 1 < value.size() && value[i] == '\\' ? kEscaped.find(value[i + 1]) : std::string::npos;
    if (k == std::string_view::npos) {
      out += value[i];
    } else {
      out += kMeant[k];
      ++i;
    }
  }
  return out;
}

bool isTrue(std::string_view value) { return value == "true" || value == "1"; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The words of an (unescaped) Exec value, field codes removed.
std::vector<std::string> execWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    const bool hasNext = i + 1 < exec.size();
    if (quoted) {
      if (c == '\\' && hasNext &&
          std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (isBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && hasNext && exec[i + 1] == '%') {
      word += '%';
      ++i;
    } else if (c == '%' && hasNext && isLetter(exec[i + 1])) {
      ++i;
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The part of a path after its last "/".
std::string_view fileNamePart(std::string_view path) {
  return path.substr(path.rfind('/') + 1);  // npos + 1 is 0: a bare name is all file name
}

std::string xdgDir(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

DesktopEntries::DesktopEntries(std::vector<std::string> applicationFolders, std::string searchPath)
    : folders_(std::move(applicationFolders)), searchFolders_(splitPathList(searchPath)) {}

std::vector<std::string> DesktopEntries::defaultApplicationFolders() {
  std::vector<std::string> roots;
  std::string dataHome = xdgDir("XDG_DATA_HOME");
  if (dataHome.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') dataHome = std::string(home) + "/.local/share";
  }
  if (!dataHome.empty()) roots.push_back(dataHome);
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  const std::string dirs =
      (dataDirs == nullptr || dataDirs[0] == '\0') ? "/usr/local/share:/usr/share" : dataDirs;
  for (std::string& dir : splitPathList(dirs)) roots.push_back(std::move(dir));
  std::vector<std::string> folders;
  for (const std::string& root : roots) {
    std::string folder = root + "/applications";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

std::vector<std::string> DesktopEntries::execCommand(std::string_view exec) {
  std::vector<std::string> words = execWords(unescape(exec));
  if (words.empty() || fileNamePart(words.front()) != "env") return words;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i].front() == '-') return {};
    if (words[i].find('=') == std::string::npos) {
      words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i));
      return words;
    }
  }
  return {};
}

std::string DesktopEntries::execProgram(std::string_view exec) {
  const std::vector<std::string> command = execCommand(exec);
  return command.empty() ? std::string() : command.front();
}

std::optional<DesktopEntry> DesktopEntries::parse(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kKeys = {
      "Name", "Icon", "Exec", "TryExec", "Hidden", "NoDisplay", "Type"};
  std::array<std::optional<std::string_view>, kKeys.size()> values;
  bool inGroup = false;
  bool seenGroup = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      inGroup = close != std::string_view::npos && line.substr(1, close - 1) == "Desktop Entry";
      seenGroup = seenGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      if (key == kKeys[k] && !values[k]) values[k] = trim(line.substr(equals + 1));
    }
  }
  if (!seenGroup) return std::nullopt;
  const auto value = [&](std::size_t k) { return values[k].value_or(std::string_view()); };
  if (values[6] && *values[6] != "Application") return std::nullopt;
  DesktopEntry entry;
  entry.name = unescape(value(0));
  entry.icon = unescape(value(1));
  const std::vector<std::string> command = execCommand(value(2));
  if (!command.empty()) entry.program = command.front();
  entry.runsArgument = std::any_of(command.begin() + (command.empty() ? 0 : 1), command.end(),
                                   [](const std::string& word) { return word.front() != '-'; });
  entry.tryExec = unescape(value(3));
  entry.hidden = isTrue(value(4));
  entry.noDisplay = isTrue(value(5));
  return entry;
}

std::string DesktopEntries::resolve(const std::string& program) const {
  if (program.front() == '/') return fs::path(program).lexically_normal().string();
  if (program.find('/') != std::string::npos) return {};
  for (const std::string& folder : searchFolders_) {
    std::string candidate = folder + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0111) != 0) {
      return fs::path(candidate).lexically_normal().string();
    }
  }
  return {};
}

void DesktopEntries::build() const {
  std::unordered_set<std::string> ids;
  for (const std::string& folder : folders_) {
    std::vector<std::pair<std::string, std::string>> found;  // id, file
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
      const fs::path& path = it->path();
      std::error_code typeError;
      if (path.extension() != ".desktop" || !it->is_regular_file(typeError)) continue;
      std::string id = path.lexically_relative(folder).string();
      std::replace(id.begin(), id.end(), '/', '-');
      found.emplace_back(std::move(id), path.string());
    }
    std::sort(found.begin(), found.end());
    for (auto& [id, file] : found) {
      if (ids.count(id) != 0) continue;
      const std::optional<std::string> text = readRegularFilePrefix(file, kMaxEntryBytes);
      if (!text) continue;
      std::optional<DesktopEntry> entry = parse(*text);
      if (!entry) continue;
      ids.insert(id);
      entry->id = std::move(id);
      entry->file = std::move(file);
      entries_.push_back(std::move(*entry));
    }
  }
  for (const bool shown : {true, false}) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const DesktopEntry& entry = entries_[i];
      if (entry.hidden || entry.noDisplay == shown) continue;
      for (const std::string* program : {&entry.program, &entry.tryExec}) {
        if (program->empty()) continue;
        if (entry.runsArgument && *program == entry.program) continue;
        const std::string resolved = resolve(*program);
        if (resolved.empty()) continue;
        byProgram_.emplace(resolved, i);
        std::error_code error;
        const fs::path canonical = fs::canonical(resolved, error);
        if (!error) byProgram_.emplace(canonical.string(), i);
      }
    }
  }
}

const std::vector<DesktopEntry>& DesktopEntries::entries() const {
  std::call_once(built_, [this] { build(); });
  return entries_;
}

const DesktopEntry* DesktopEntries::entryLaunching(const std::string& path) const {
  if (path.empty() || path.front() != '/') return nullptr;
  std::call_once(built_, [this] { build(); });
  const auto lookup = [this](const std::string& key) -> const DesktopEntry* {
    const auto it = byProgram_.find(key);
    return it == byProgram_.end() ? nullptr : &entries_[it->second];
  };
  const std::string own = fs::path(path).lexically_normal().string();
  if (const DesktopEntry* entry = lookup(own)) return entry;
  std::error_code error;
  const fs::path canonical = fs::canonical(own, error);
  return error ? nullptr : lookup(canonical.string());
}

}  // namespace platform::posix
