// SPDX-License-Identifier: MIT
#include "platform/fake/fake_system_facts.h"

#include <cstdio>
#include <utility>
#include "platform/plain_text.h"

namespace platform::fake {

namespace {

// Clock values in this class count 100 ns steps from 1601-01-01 UTC, as a Windows FILETIME does,
// so every conversion from seconds goes through this factor.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // 100 ns units
// 369 years of 365 days plus 89 leap days (1700, 1800 and 1900 had none): 134'685 + 89 = 134'774.
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;

// "\r" counts as a blank because splitLines cuts at "\n" only, so lines of a CRLF text arrive with
// it attached. The result is a view into `s`, and an all-blank input gives an empty view.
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

// The views in the result point into `raw`, so the text must outlive them. A ";" or "#" starts a
// comment only as the first non-blank character: "k=v ; x" is a pair with the value "v ; x".
IniLine classifyIniLine(std::string_view raw) {
  const std::string_view line = trim(raw);
  if (line.empty() || line.front() == ';' || line.front() == '#') return {};
  if (line.front() == '[') {
    const auto close = line.find(']');
    if (close == std::string_view::npos) return {IniLine::Kind::Malformed, {}, {}};
    // Text after the "]" is ignored, so "[a] x" is section "a".
    return {IniLine::Kind::Section, trim(line.substr(1, close - 1)), {}};
  }
  // The first "=" divides the pair, so "a=b=c" has the key "a" and the value "b=c".
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {IniLine::Kind::Malformed, {}, {}};
  return {IniLine::Kind::Pair, trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// The lines are views into `text`, which must not change while they are in use. A final "\n" ends
// the last line and starts no further one: "a\nb\n" and "a\nb" both give two lines, while "a\n\n"
// gives "a" and an empty line.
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

std::string twoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

std::string applyPattern(const std::string& pattern, const CalendarTime& t) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A lone "%" at the end of the pattern has no directive to read, so it is copied as it stands.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    const char directive = pattern[++i];
    switch (directive) {
      case 'Y': {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d", t.year);
        out += buffer;
        break;
      }
      case 'y':
        // The second modulo keeps the result in 0 to 99 for negative years as well: 2024 gives 24,
        // and -1 gives (-1 + 100) % 100 = 99.
        out += twoDigits(((t.year % 100) + 100) % 100);
        break;
      case 'm':
        out += twoDigits(t.month);
        break;
      case 'd':
        out += twoDigits(t.day);
        break;
      case 'H':
        out += twoDigits(t.hour);
        break;
      case 'M':
        out += twoDigits(t.minute);
        break;
      case 'S':
        out += twoDigits(t.second);
        break;
      case '%':
        out += '%';
        break;
      default:
        // An unknown directive is kept whole, so "%Q" stays "%Q".
        out += '%';
        out += directive;
    }
  }
  return out;
}

}  // namespace

FakeSystemFacts::FakeSystemFacts()
    : version_{6, 1, OsPlatform::Linux, "6.1.0-fake"},
      syntax_(linuxSyntax()),
      executablePath_("/opt/quorvia/tasksmanager") {
  // 2024-01-01 00:00:00 UTC, one hour after boot.
  fileTime_ = (1'704'067'200ULL + static_cast<std::uint64_t>(kDaysFrom1601To1970) * 86'400ULL) *
              kTicksPerSecond;
  // Milliseconds, and equal to the 3'600 seconds between bootTime_ and fileTime_ below. Keep the
  // three in step when changing one of them.
  tickCount_ = 3'600'000;
  bootTime_ = fileTime_ - 3'600ULL * kTicksPerSecond;
}

PathSyntax FakeSystemFacts::linuxSyntax() { return PathSyntax{"/", '/', false}; }
PathSyntax FakeSystemFacts::windowsSyntax() { return PathSyntax{"\\/", '\\', true}; }

void FakeSystemFacts::setEnvironmentVariable(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  environment_[name] = value;
}

void FakeSystemFacts::unsetEnvironmentVariable(const std::string& name) {
  std::lock_guard lock(mutex_);
  environment_.erase(name);
}

void FakeSystemFacts::setEnvironmentFolder(EnvironmentFolder folder, const std::string& text) {
  std::lock_guard lock(mutex_);
  folders_[folder] = text;
}

void FakeSystemFacts::setSystemDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  systemDirectory_ = path;
}

// Any hive other than CurrentUser lands in the machine slot; shellFolders chooses by the same
// test, so the two must change together.
void FakeSystemFacts::setShellFolders(Hive hive, std::optional<ShellFolders> folders) {
  std::lock_guard lock(mutex_);
  (hive == Hive::CurrentUser ? userShellFolders_ : machineShellFolders_) = std::move(folders);
}

void FakeSystemFacts::setSearchPath(const std::string& text, char separator) {
  std::lock_guard lock(mutex_);
  searchPath_ = text;
  searchPathSeparator_ = separator;
}

void FakeSystemFacts::setOsVersion(const OsVersion& version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

// Only later calls use the new syntax. Folders already added keep the form addDirectory gave them,
// so set the syntax before adding folders: under the Linux syntax a trailing "\" is not a
// delimiter and is not cut.
void FakeSystemFacts::setPathSyntax(const PathSyntax& syntax) {
  std::lock_guard lock(mutex_);
  syntax_ = syntax;
}

void FakeSystemFacts::setLogicalDrives(const std::vector<DriveRoot>& drives) {
  std::lock_guard lock(mutex_);
  drives_ = drives;
}

void FakeSystemFacts::setLongPathName(const std::string& shortPath, const std::string& longPath) {
  std::lock_guard lock(mutex_);
  longPaths_[shortPath] = longPath;
}

void FakeSystemFacts::setExecutablePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  executablePath_ = path;
}

void FakeSystemFacts::addFile(const std::string& path, const std::string& content) {
  std::lock_guard lock(mutex_);
  files_[path] = content;
}

// A folder that existed only because this file lay below it stops existing too, unless it was
// added with addDirectory.
void FakeSystemFacts::removeFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void FakeSystemFacts::addDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  directories_.insert(withoutTrailingDelimiters(path));
}

// Rebuilds the whole text line by line, changing at most one line or adding the missing ones. With
// "[a]\nx=1\n[b]\n", setting y=2 in "a" meets "[b]" while still inside "a" and gives
// "[a]\nx=1\ny=2\n[b]\n"; setting it in "c" reaches the end and appends "[c]\ny=2\n".
void FakeSystemFacts::setIniValue(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  std::string& text = files_[file];
  const std::string pair = key + "=" + value;
  // These views point into `text`, which is why the new content grows in `result` and replaces
  // `text` only after the loop.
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
      // Decided anew at each header, after the check above has used the old value to see whether
      // the wanted section just ended.
      inSection = text::equalsNoCase(line.name, section);
    } else if (!done && inSection && line.kind == IniLine::Kind::Pair &&
               text::equalsNoCase(line.name, key)) {
      result += pair + "\n";
      done = true;
      // Skips the copy below, otherwise the old pair would stay in the text next to the new one.
      continue;
    }
    // Comments, blank and malformed lines are copied unchanged, including a "\r" at their end. A
    // last line without "\n" gains one, so that a pair appended later starts on its own line.
    result += std::string(lines[i]) + "\n";
  }
  if (!done) {
    // inSection is still true here when the wanted section is the last one in the text; its header
    // is then already there and only the pair is missing.
    if (!inSection) result += "[" + section + "]\n";
    result += pair + "\n";
  }
  text = std::move(result);
}

void FakeSystemFacts::setCurrentFileTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  fileTime_ = fileTime;
}

void FakeSystemFacts::setTickCount(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  tickCount_ = ms;
}

void FakeSystemFacts::setBootTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  bootTime_ = fileTime;
}

// One millisecond is 10'000 steps of 100 ns. bootTime_ stays put, so the time since boot grows by
// the same amount as the tick count.
void FakeSystemFacts::advanceClock(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  fileTime_ += ms * 10'000;
  tickCount_ += ms;
}

void FakeSystemFacts::setUtcOffsetMinutes(int minutes) {
  std::lock_guard lock(mutex_);
  utcOffsetMinutes_ = minutes;
}

void FakeSystemFacts::setLocalTimeFails(bool fails) {
  std::lock_guard lock(mutex_);
  localTimeFails_ = fails;
}

void FakeSystemFacts::setShortDatePattern(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  shortDatePattern_ = pattern;
}

void FakeSystemFacts::setLongTimePattern(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  longTimePattern_ = pattern;
}

void FakeSystemFacts::setDecimalSeparator(const std::string& separator) {
  std::lock_guard lock(mutex_);
  decimalSeparator_ = separator;
}

std::vector<bool> FakeSystemFacts::redirectionCalls() const {
  std::lock_guard lock(mutex_);
  return redirectionCalls_;
}

bool FakeSystemFacts::redirectionEnabled() const {
  std::lock_guard lock(mutex_);
  return redirectionEnabled_;
}

std::string FakeSystemFacts::environmentVariable(std::string_view name) {
  std::lock_guard lock(mutex_);
  // The map's default comparison takes only std::string keys, hence the copy. Names are matched
  // case-sensitively under either path syntax, and an unset variable looks the same as one set to
  // empty text.
  const auto it = environment_.find(std::string(name));
  return it == environment_.end() ? std::string() : it->second;
}

std::string FakeSystemFacts::environmentFolder(EnvironmentFolder folder) {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(folder);
  return it == folders_.end() ? std::string() : it->second;
}

std::string FakeSystemFacts::systemDirectory() {
  std::lock_guard lock(mutex_);
  return systemDirectory_;
}

std::optional<ShellFolders> FakeSystemFacts::shellFolders(Hive hive) {
  std::lock_guard lock(mutex_);
  return hive == Hive::CurrentUser ? userShellFolders_ : machineShellFolders_;
}

std::string FakeSystemFacts::searchPathVariable() {
  std::lock_guard lock(mutex_);
  return searchPath_;
}

char FakeSystemFacts::searchPathSeparator() {
  std::lock_guard lock(mutex_);
  return searchPathSeparator_;
}

OsVersion FakeSystemFacts::osVersion() {
  std::lock_guard lock(mutex_);
  return version_;
}

PathSyntax FakeSystemFacts::pathSyntax() {
  std::lock_guard lock(mutex_);
  return syntax_;
}

std::vector<DriveRoot> FakeSystemFacts::logicalDrives() {
  std::lock_guard lock(mutex_);
  return drives_;
}

std::string FakeSystemFacts::longPathName(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = longPaths_.find(path);
  return it == longPaths_.end() ? path : it->second;
}

// There is one saved state, not a stack. Switching off twice in a row saves "off" the second time,
// so a restore after that leaves redirection off; pair each switch-off with its restore before the
// next one.
void FakeSystemFacts::switchRedirection(bool restore) {
  std::lock_guard lock(mutex_);
  redirectionCalls_.push_back(restore);
  if (restore) {
    redirectionEnabled_ = savedRedirection_;
  } else {
    savedRedirection_ = redirectionEnabled_;
    redirectionEnabled_ = false;
  }
}

std::string FakeSystemFacts::executablePath() {
  std::lock_guard lock(mutex_);
  return executablePath_;
}

bool FakeSystemFacts::fileExists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

// Looks for the folder among the added ones, then for any file or added folder whose path starts
// with it. Paths are compared case-sensitively, under the Windows syntax too.
bool FakeSystemFacts::directoryExists(const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::string folder = withoutTrailingDelimiters(path);
  if (folder.empty()) return false;
  if (directories_.count(folder) != 0) return true;
  // A root such as "/" keeps its delimiter; other folders are followed by one below them.
  const bool endsWithDelimiter = syntax_.delimiters.find(folder.back()) != std::string::npos;
  for (const auto& [file, content] : files_) {
    // The length test leaves out a file with the very name of the folder and makes
    // file[folder.size()] below a valid index.
    if (file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0) continue;
    // The character after the prefix must be a delimiter: "/a/bc" does not make "/a/b" a folder,
    // while "/a/b/c" does.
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

std::string FakeSystemFacts::readFile(const std::string& path, std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  if (it == files_.end()) {
    // Only an added folder is reported as a directory; one that exists just through the files
    // below it gets the "No such file" text.
    const bool folder = directories_.count(withoutTrailingDelimiters(path)) != 0;
    throw FileError("Cannot open file \"" + path +
                    "\": " + (folder ? "Is a directory" : "No such file or directory"));
  }
  // Content of exactly maxBytes bytes is still returned.
  if (it->second.size() > maxBytes) {
    throw FileError("Cannot read file \"" + path + "\": larger than " + std::to_string(maxBytes) +
                    " bytes");
  }
  return it->second;
}

std::optional<std::string> FakeSystemFacts::readIniValue(const std::string& file,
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
        // The first match is kept, but the loop runs on: a malformed line further down must still
        // turn the whole lookup into nullopt. Sections that repeat a name are searched as one.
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

std::uint64_t FakeSystemFacts::currentFileTime() {
  std::lock_guard lock(mutex_);
  return fileTime_;
}

std::uint64_t FakeSystemFacts::tickCount() {
  std::lock_guard lock(mutex_);
  return tickCount_;
}

std::uint64_t FakeSystemFacts::bootTime() {
  std::lock_guard lock(mutex_);
  return bootTime_;
}

std::optional<CalendarTime> FakeSystemFacts::toLocalTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  // Values from 2^63 up do not fit the signed arithmetic below, which is signed because the UTC
  // offset may be negative.
  if (localTimeFails_ || fileTime >= (1ULL << 63)) return std::nullopt;
  const std::int64_t local =
      static_cast<std::int64_t>(fileTime) + static_cast<std::int64_t>(utcOffsetMinutes_) * 60 *
                                                static_cast<std::int64_t>(kTicksPerSecond);
  // A negative offset can move a time shortly after 1601 to before it. From here on `local` is not
  // negative, so the divisions and remainders round down as the calendar steps need.
  if (local < 0) return std::nullopt;
  const std::int64_t ticksPerSecond = static_cast<std::int64_t>(kTicksPerSecond);
  const std::int64_t seconds = local / ticksPerSecond;
  const std::int64_t secondOfDay = seconds % 86'400;

  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  const std::int64_t z = seconds / 86'400 - kDaysFrom1601To1970 + 719'468;
  // `z` counts days from 0000-03-01. Years that begin in March have the leap day as their last
  // day, and 400 such years always have 146'097 days. For 2024-01-01, z = 19'723 + 719'468 =
  // 739'191, which gives era 5 and day 8'706 within it.
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // The corrections take out the leap days before dividing by 365: (8'706 - 5 + 0 - 0) / 365 =
  // year 23 of the era, and the next line leaves day 306 of that year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March on follow a pattern of 153 days per five months. Day 306 gives mp = 1'532 /
  // 153 = 10, and then day 306 - 306 + 1 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp 0 is March and mp 10 is January. January and February belong to the year that began the
  // March before, so the next line adds one: 23 + 5 * 400 + 1 = 2024.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  CalendarTime t;
  t.year = static_cast<int>(year);
  t.month = static_cast<int>(month);
  t.day = static_cast<int>(day);
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  t.second = static_cast<int>(secondOfDay % 60);
  t.millisecond = static_cast<int>(local % ticksPerSecond / 10'000);
  return t;
}

std::string FakeSystemFacts::formatShortDate(const CalendarTime& time) {
  std::lock_guard lock(mutex_);
  return applyPattern(shortDatePattern_, time);
}

std::string FakeSystemFacts::formatLongTime(const CalendarTime& time) {
  std::lock_guard lock(mutex_);
  return applyPattern(longTimePattern_, time);
}

std::string FakeSystemFacts::decimalSeparator() {
  std::lock_guard lock(mutex_);
  return decimalSeparator_;
}

std::string FakeSystemFacts::thousandsSeparator() {
  std::lock_guard lock(mutex_);
  return thousandsSeparator_;
}

void FakeSystemFacts::setThousandsSeparator(const std::string& separator) {
  std::lock_guard lock(mutex_);
  thousandsSeparator_ = separator;
}

// Reads syntax_ without locking, so the caller must hold mutex_; locking here would deadlock, as
// the mutex is not recursive.
std::string FakeSystemFacts::withoutTrailingDelimiters(const std::string& path) const {
  std::string result = path;
  // Stops at one character so that "/" survives: "/a//" becomes "/a", and "//" becomes "/".
  while (result.size() > 1 && syntax_.delimiters.find(result.back()) != std::string::npos) {
    // Keep a drive root ("C:\") whole.
    if (syntax_.driveColon && result.size() == 3 && result[1] == ':') break;
    result.pop_back();
  }
  return result;
}

}  // namespace platform::fake
