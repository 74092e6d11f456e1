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

// One word of an (unescaped) Exec value: its text without field codes, and the codes it held.
struct ExecWord {
  std::string text;
  std::string prefix;  ///< the text before the first field code
  std::string codes;   ///< the letters of its field codes, in order
};

std::vector<ExecWord> execTokens(std::string_view exec) {
  std::vector<ExecWord> words;
  ExecWord word;
  bool quoted = false;
  const auto finish = [&] {
    if (!word.text.empty() || !word.codes.empty()) words.push_back(std::move(word));
    word = ExecWord();
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    const bool hasNext = i + 1 < exec.size();
    if (quoted) {
      if (c == '\\' && hasNext &&
          std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        word.text += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word.text += c;
      }
      continue;
    }
    if (isBlank(c)) {
      finish();
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && hasNext && exec[i + 1] == '%') {
      word.text += '%';
      ++i;
    } else if (c == '%' && hasNext && isLetter(exec[i + 1])) {
      if (word.codes.empty()) word.prefix = word.text;
      word.codes += exec[++i];
    } else {
      word.text += c;
    }
  }
  finish();
  return words;
}

// The words of an (unescaped) Exec value, field codes removed.
std::vector<std::string> execWords(std::string_view exec) {
  std::vector<std::string> words;
  for (ExecWord& word : execTokens(exec)) {
    if (!word.text.empty()) words.push_back(std::move(word.text));
  }
  return words;
}

// The pattern of one Exec word after the program; nullopt for a word that expands to nothing
// (a deprecated or unknown field code alone).
std::optional<ExecArgument> argumentPattern(const ExecWord& word) {
  using Kind = ExecArgument::Kind;
  if (word.codes.empty()) return ExecArgument{Kind::Literal, word.text};
  if (!word.text.empty()) return ExecArgument{Kind::Prefixed, word.prefix};
  if (word.codes.size() > 1) return ExecArgument{Kind::Any, {}};  // "%f%u": not one of the rules
  switch (word.codes.front()) {
    case 'f':
    case 'u':
      return ExecArgument{Kind::OneOrNone, {}};
    case 'F':
    case 'U':
      return ExecArgument{Kind::Any, {}};
    case 'c':
    case 'k':
      return ExecArgument{Kind::One, {}};
    case 'i':
      return ExecArgument{Kind::Icon, {}};
    default:
      return std::nullopt;
  }
}

// The Exec arguments as patterns, with `env` and its assignments looked through as
// `execCommand` does.
std::vector<ExecArgument> execArguments(std::string_view exec) {
  std::vector<ExecWord> words = execTokens(exec);
  const auto program =
      std::find_if(words.begin(), words.end(), [](const ExecWord& w) { return !w.text.empty(); });
  if (program == words.end()) return {};
  auto next = program + 1;
  if (program->text == "env" || program->text.ends_with("/env")) {
    next = std::find_if(next, words.end(), [](const ExecWord& w) {
      return !w.text.empty() && w.text.find('=') == std::string::npos;
    });
    if (next == words.end()) return {};
    ++next;
  }
  std::vector<ExecArgument> arguments;
  for (; next != words.end(); ++next) {
    if (std::optional<ExecArgument> pattern = argumentPattern(*next)) {
      arguments.push_back(std::move(*pattern));
    }
  }
  return arguments;
}

std::size_t literalCount(const DesktopEntry& entry) {
  return static_cast<std::size_t>(
      std::count_if(entry.arguments.begin(), entry.arguments.end(), [](const ExecArgument& a) {
        return a.kind == ExecArgument::Kind::Literal || a.kind == ExecArgument::Kind::Prefixed;
      }));
}

// A desktop-entry list ("A;B;"): split at ";" that is not escaped, "\;" as ";", a last empty
// item after the final ";" dropped, as GLib reads string lists.
std::vector<std::string> stringList(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // Other escapes stay for `unescape`.
      if (value[i + 1] != ';') item += value[i];
      item += value[++i];
    } else if (value[i] == ';') {
      items.push_back(std::move(item));
      item.clear();
    } else {
      item += value[i];
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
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

DesktopEntries::DesktopEntries(std::vector<std::string> applicationFolders, std::string searchPath,
                               std::vector<std::string> desktops)
    : folders_(std::move(applicationFolders)),
      searchFolders_(splitPathList(searchPath)),
      desktops_(std::move(desktops)) {}

std::vector<std::string> DesktopEntries::currentDesktops() {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::vector<std::string> desktops;
  if (value == nullptr || value[0] == '\0') return desktops;
  std::string_view rest = value;
  while (true) {
    const std::size_t colon = rest.find(':');
    desktops.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return desktops;
}

bool DesktopEntries::shownOn(const DesktopEntry& entry, const std::vector<std::string>& desktops) {
  const auto names = [](const std::vector<std::string>& list, const std::string& desktop) {
    return std::find(list.begin(), list.end(), desktop) != list.end();
  };
  for (const std::string& desktop : desktops) {
    if (names(entry.onlyShowIn, desktop)) return true;
    if (names(entry.notShowIn, desktop)) return false;
  }
  return !entry.hasOnlyShowIn;
}

bool DesktopEntries::matchesArguments(const DesktopEntry& entry,
                                      const std::vector<std::string>& arguments) {
  using Kind = ExecArgument::Kind;
  const std::vector<ExecArgument>& pattern = entry.arguments;
  // reachable[j]: the patterns so far can make the first j arguments.
  std::vector<char> reachable(arguments.size() + 1, 0);
  reachable[0] = 1;
  for (const ExecArgument& word : pattern) {
    std::vector<char> next(arguments.size() + 1, 0);
    for (std::size_t j = 0; j <= arguments.size(); ++j) {
      if (!reachable[j]) continue;
      const bool hasOne = j < arguments.size();
      switch (word.kind) {
        case Kind::Literal:
          if (hasOne && arguments[j] == word.text) next[j + 1] = 1;
          break;
        case Kind::Prefixed:
          if (hasOne && arguments[j].starts_with(word.text)) next[j + 1] = 1;
          break;
        case Kind::OneOrNone:
          next[j] = 1;
          if (hasOne) next[j + 1] = 1;
          break;
        case Kind::Any:
          std::fill(next.begin() + static_cast<std::ptrdiff_t>(j), next.end(), 1);
          break;
        case Kind::One:
          if (hasOne) next[j + 1] = 1;
          break;
        case Kind::Icon:
          next[j] = 1;
          if (j + 1 < arguments.size() && arguments[j] == "--icon") next[j + 2] = 1;
          break;
      }
    }
    reachable = std::move(next);
  }
  return reachable[arguments.size()] != 0;
}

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
  static constexpr std::array<std::string_view, 9> kKeys = {
      "Name", "Icon", "Exec", "TryExec", "Hidden", "NoDisplay", "Type", "OnlyShowIn", "NotShowIn"};
  std::array<std::optional<std::string_view>, kKeys.size()> values;
  std::vector<std::pair<std::string, std::string_view>> localised;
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
    if (key.starts_with("Name[") && key.size() > 6 && key.back() == ']') {
      std::string locale(key.substr(5, key.size() - 6));
      const bool known = std::any_of(localised.begin(), localised.end(),
                                     [&](const auto& named) { return named.first == locale; });
      if (!known) localised.emplace_back(std::move(locale), trim(line.substr(equals + 1)));
    }
  }
  if (!seenGroup) return std::nullopt;
  const auto value = [&](std::size_t k) { return values[k].value_or(std::string_view()); };
  if (values[6] && *values[6] != "Application") return std::nullopt;
  DesktopEntry entry;
  entry.name = unescape(value(0));
  for (const auto& [locale, name] : localised)
    entry.localisedNames.emplace_back(locale, unescape(name));
  entry.icon = unescape(value(1));
  const std::vector<std::string> command = execCommand(value(2));
  if (!command.empty()) entry.program = command.front();
  entry.runsArgument = std::any_of(command.begin() + (command.empty() ? 0 : 1), command.end(),
                                   [](const std::string& word) { return word.front() != '-'; });
  entry.arguments = execArguments(unescape(value(2)));
  entry.tryExec = unescape(value(3));
  for (std::string& item : stringList(value(7))) entry.onlyShowIn.push_back(unescape(item));
  for (std::string& item : stringList(value(8))) entry.notShowIn.push_back(unescape(item));
  entry.hasOnlyShowIn = values[7].has_value();
  entry.hidden = isTrue(value(4));
  entry.noDisplay = isTrue(value(5));
  return entry;
}

std::string DesktopEntries::nameIn(const DesktopEntry& entry, std::string_view locale) {
  // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part in the lookup.
  const std::size_t at = locale.find('@');
  const std::string_view modifier =
      at == std::string_view::npos ? std::string_view() : locale.substr(at + 1);
  std::string_view base = locale.substr(0, at);
  base = base.substr(0, base.find('.'));
  const std::size_t underscore = base.find('_');
  const std::string_view language = base.substr(0, underscore);
  const bool hasCountry = underscore != std::string_view::npos;
  std::vector<std::string> wanted;
  if (hasCountry && !modifier.empty())
    wanted.push_back(std::string(base) + "@" + std::string(modifier));
  if (hasCountry) wanted.emplace_back(base);
  if (!modifier.empty()) wanted.push_back(std::string(language) + "@" + std::string(modifier));
  wanted.emplace_back(language);
  for (const std::string& key : wanted) {
    if (key.empty() || key.front() == '@') continue;
    for (const auto& [named, name] : entry.localisedNames) {
      if (named == key && !name.empty()) return name;
    }
  }
  return entry.name;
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
      if (entry.hidden || entry.noDisplay == shown || !shownOn(entry, desktops_)) continue;
      const std::string execProgram =
          entry.program.empty() ? std::string() : resolve(entry.program);
      for (const std::string* program : {&entry.program, &entry.tryExec}) {
        if (program->empty()) continue;
        if (entry.runsArgument && *program == entry.program) continue;
        const std::string resolved = resolve(*program);
        if (resolved.empty()) continue;
        const Launch launch{i, resolved == execProgram};
        const auto add = [&](const std::string& key) {
          std::vector<Launch>& launching = byProgram_[key];
          // An entry whose Exec and TryExec name the same program is listed once.
          if (launching.empty() || launching.back().entry != i) launching.push_back(launch);
        };
        add(resolved);
        std::error_code error;
        const fs::path canonical = fs::canonical(resolved, error);
        if (!error && canonical.string() != resolved) add(canonical.string());
      }
    }
  }
}

const std::vector<DesktopEntry>& DesktopEntries::entries() const {
  std::call_once(built_, [this] { build(); });
  return entries_;
}

const DesktopEntry* DesktopEntries::entryLaunching(
    const std::string& path, const std::vector<std::string>& arguments) const {
  if (path.empty() || path.front() != '/') return nullptr;
  std::call_once(built_, [this] { build(); });
  const auto lookup = [&](const std::string& key) -> const DesktopEntry* {
    const auto it = byProgram_.find(key);
    if (it == byProgram_.end()) return nullptr;
    const DesktopEntry* matching = nullptr;
    std::size_t matchingLiterals = 0;
    const DesktopEntry* plain = nullptr;
    for (const Launch& launch : it->second) {
      const DesktopEntry& entry = entries_[launch.entry];
      const std::size_t literals = launch.withArguments ? literalCount(entry) : 0;
      if (literals == 0) {
        if (plain == nullptr) plain = &entry;
      } else if (literals > matchingLiterals && matchesArguments(entry, arguments)) {
        matching = &entry;
        matchingLiterals = literals;
      }
    }
    return matching != nullptr ? matching : plain;
  };
  const std::string own = fs::path(path).lexically_normal().string();
  if (const DesktopEntry* entry = lookup(own)) return entry;
  std::error_code error;
  const fs::path canonical = fs::canonical(own, error);
  return error ? nullptr : lookup(canonical.string());
}

}  // namespace platform::posix
