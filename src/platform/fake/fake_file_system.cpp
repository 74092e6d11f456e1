// SPDX-License-Identifier: MIT
#include "platform/fake/fake_file_system.h"

#include <utility>
#include <vector>

#include "platform/plain_text.h"

namespace platform::fake {

namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

/// One line of an INI text as the fake understands it.
struct IniLine {
  enum class Kind { Blank, Section, Pair, Malformed } kind = Kind::Blank;
  std::string_view name;   // section name or key
  std::string_view value;  // value of a pair
};

IniLine classifyIniLine(std::string_view raw) {
  const std::string_view line = trim(raw);
  if (line.empty() || line.front() == ';' || line.front() == '#') return {};
  if (line.front() == '[') {
    const auto close = line.find(']');
    if (close == std::string_view::npos) return {IniLine::Kind::Malformed, {}, {}};
    return {IniLine::Kind::Section, trim(line.substr(1, close - 1)), {}};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {IniLine::Kind::Malformed, {}, {}};
  return {IniLine::Kind::Pair, trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

FakeFileSystem::FakeFileSystem() : syntax_{"/", '/', false} {}

void FakeFileSystem::setPathSyntax(const PathSyntax& syntax) {
  std::lock_guard lock(mutex_);
  syntax_ = syntax;
}

void FakeFileSystem::setExecutableExtension(const std::string& extension) {
  std::lock_guard lock(mutex_);
  executableExtension_ = extension;
}

void FakeFileSystem::addFile(const std::string& path, const std::string& content) {
  std::lock_guard lock(mutex_);
  files_[path] = content;
}

void FakeFileSystem::removeFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void FakeFileSystem::addDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  directories_.insert(withoutTrailingDelimiters(path));
}

void FakeFileSystem::setIniValue(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  std::string& text = files_[file];
  const std::string pair = key + "=" + value;
  const std::vector<std::string_view> lines = splitLines(text);
  std::string result;
  bool inSection = false;
  bool done = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const IniLine line = classifyIniLine(lines[i]);
    if (!done && line.kind == IniLine::Kind::Section) {
      if (inSection) {  // the section ends without the key: add it at its end
        result += pair + "\n";
        done = true;
      }
      inSection = text::equalsNoCase(line.name, section);
    } else if (!done && inSection && line.kind == IniLine::Kind::Pair &&
               text::equalsNoCase(line.name, key)) {
      result += pair + "\n";
      done = true;
      continue;
    }
    result += std::string(lines[i]) + "\n";
  }
  if (!done) {
    if (!inSection) result += "[" + section + "]\n";
    result += pair + "\n";
  }
  text = std::move(result);
}

bool FakeFileSystem::fileExists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

bool FakeFileSystem::directoryExists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return isDirectory(path);
}

bool FakeFileSystem::isDirectory(const std::string& path) const {
  const std::string folder = withoutTrailingDelimiters(path);
  if (folder.empty()) return false;
  if (directories_.count(folder) != 0) return true;
  // A root such as "/" keeps its delimiter; other folders are followed by one below them.
  const bool endsWithDelimiter = syntax_.delimiters.find(folder.back()) != std::string::npos;
  for (const auto& [file, content] : files_) {
    if (file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0) continue;
    if (endsWithDelimiter || syntax_.delimiters.find(file[folder.size()]) != std::string::npos) {
      return true;
    }
  }
  for (const auto& dir : directories_) {
    if (dir.size() > folder.size() && dir.compare(0, folder.size(), folder) == 0 &&
        (endsWithDelimiter || syntax_.delimiters.find(dir[folder.size()]) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::string FakeFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  if (it == files_.end()) {
    const bool folder = directories_.count(withoutTrailingDelimiters(path)) != 0;
    throw FileError("Cannot open file \"" + path +
                    "\": " + (folder ? "Is a directory" : "No such file or directory"));
  }
  if (it->second.size() > maxBytes) {
    throw FileError("Cannot read file \"" + path + "\": larger than " + std::to_string(maxBytes) +
                    " bytes");
  }
  return it->second;
}

std::optional<std::string> FakeFileSystem::readIniValue(const std::string& file,
                                                        std::string_view section,
                                                        std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  std::optional<std::string> found;
  bool inSection = false;
  for (const std::string_view raw : splitLines(it->second)) {
    const IniLine line = classifyIniLine(raw);
    switch (line.kind) {
      case IniLine::Kind::Malformed:
        return std::nullopt;
      case IniLine::Kind::Section:
        inSection = text::equalsNoCase(line.name, section);
        break;
      case IniLine::Kind::Pair:
        if (inSection && !found && text::equalsNoCase(line.name, key)) {
          found = std::string(line.value);
        }
        break;
      case IniLine::Kind::Blank:
        break;
    }
  }
  return found;
}

std::string FakeFileSystem::withoutTrailingDelimiters(const std::string& path) const {
  std::string result = path;
  while (result.size() > 1 && syntax_.delimiters.find(result.back()) != std::string::npos) {
    // Keep a drive root ("C:\") whole.
    if (syntax_.driveColon && result.size() == 3 && result[1] == ':') break;
    result.pop_back();
  }
  return result;
}

bool FakeFileSystem::executablePresent(const std::string& path) {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0 || isDirectory(path);
}

std::string FakeFileSystem::executableExtension() {
  std::lock_guard lock(mutex_);
  return executableExtension_;
}

void FakeFileSystem::setLoginShells(std::vector<std::string> shells) {
  std::lock_guard lock(mutex_);
  loginShells_ = std::move(shells);
}

std::vector<std::string> FakeFileSystem::loginShells() {
  std::lock_guard lock(mutex_);
  return loginShells_;
}

std::vector<std::string> FakeFileSystem::fileNames(const std::string& folder) {
  std::lock_guard lock(mutex_);
  std::string prefix = withoutTrailingDelimiters(folder);
  if (prefix.empty() || syntax_.delimiters.find(prefix.back()) == std::string::npos) {
    prefix += syntax_.preferred;
  }
  std::vector<std::string> names;
  for (const auto& [file, content] : files_) {
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = file.substr(prefix.size());
    if (name.find_first_of(syntax_.delimiters) != std::string::npos) continue;
    if (directories_.count(file) != 0) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace platform::fake
