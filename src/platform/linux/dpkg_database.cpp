// SPDX-License-Identifier: MIT
#include "platform/linux/dpkg_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <tuple>
#include "platform/plain_text.h"
#include "platform/posix/regular_file.h"

namespace platform::linuxos {

namespace {

constexpr std::size_t kMaxStatusBytes = 256u << 20;
constexpr std::size_t kMaxListBytes = 64u << 20;
constexpr std::size_t kMaxArenaBytes = std::size_t{1} << 30;  // offsets are 32-bit
constexpr std::size_t kMaxFieldBytes = 64u << 10;
constexpr std::size_t kMaxCopyrightBytes = 64u << 10;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimLeft(s);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool containsNoCase(std::string_view s, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= s.size(); ++i) {
    if (text::equalsNoCase(s.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Calls `fn` with each line of `text`, without its "\n".
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (!fn(text.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

// Package and architecture names as dpkg writes them; anything else could name a file outside
// info/ or doc/ and is refused.
bool isPackageName(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(s.front())) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool isArchitectureName(std::string_view s) {
  return s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

// "want flag state": the files are on disk when the state is "installed" and nothing failed.
bool isInstalled(std::string_view status) {
  std::array<std::string_view, 3> words;
  std::size_t count = 0;
  status = trim(status);
  while (!status.empty()) {
    if (count == words.size()) return false;
    std::size_t end = 0;
    while (end < status.size() && !isBlank(status[end])) ++end;
    words[count++] = status.substr(0, end);
    status = trimLeft(status.substr(end));
  }
  return count == 3 && words[1] == "ok" && words[2] == "installed";
}

std::optional<DpkgPackage> makePackage(std::vector<std::pair<std::string, std::string>> fields) {
  DpkgPackage package;
  package.fields = std::move(fields);
  package.name = package.field("Package");
  package.architecture = package.field("Architecture");
  if (!isPackageName(package.name) || !isArchitectureName(package.architecture) ||
      !isInstalled(package.field("Status"))) {
    return std::nullopt;
  }
  package.maintainer = package.field("Maintainer");
  package.version = package.field("Version");
  const std::string description = package.field("Description");
  package.summary = description.substr(0, description.find('\n'));
  package.homepage = package.field("Homepage");
  return package;
}

// The merged-/usr twin of `path`: /bin/x for /usr/bin/x and the other way round.
std::optional<std::string> otherUsrSpelling(std::string_view path) {
  static constexpr std::array<std::string_view, 4> kFolders = {"/bin/", "/sbin/", "/lib/",
                                                               "/lib64/"};
  constexpr std::string_view kUsr = "/usr";
  for (std::string_view folder : kFolders) {
    if (path.starts_with(kUsr) && path.substr(kUsr.size()).starts_with(folder)) {
      return std::string(path.substr(kUsr.size()));
    }
    if (path.starts_with(folder)) return std::string(kUsr) + std::string(path);
  }
  return std::nullopt;
}

// "©" in UTF-8, and the single byte of Latin-1 that old copyright files use.
bool startsWithCopyrightSign(std::string_view s) {
  return s.starts_with("\xC2\xA9") || s.starts_with('\xA9');
}

// A copyright value made to read as a notice.
std::string asNotice(std::string_view value) {
  if (containsNoCase(value, "copyright") || value.find('\xA9') != std::string_view::npos) {
    return std::string(value);
  }
  return "Copyright " + std::string(value);
}

// What follows the word "Copyright" on a line that states one: a symbol, a year, or "by".
bool opensStatement(std::string_view rest) {
  if (rest.empty()) return false;
  return startsWithNoCase(rest, "(c)") || startsWithCopyrightSign(rest) ||
         (rest.front() >= '0' && rest.front() <= '9') || startsWithNoCase(rest, "by ");
}

}  // namespace

std::string DpkgPackage::field(std::string_view fieldName) const {
  for (const auto& [key, value] : fields) {
    if (text::equalsNoCase(key, fieldName)) return value;
  }
  return {};
}

DpkgDatabase::DpkgDatabase(std::string root, std::string docRoot)
    : root_(std::move(root)), docRoot_(std::move(docRoot)) {}

std::vector<DpkgPackage> DpkgDatabase::parseStatus(std::string_view statusText) {
  std::vector<DpkgPackage> packages;
  std::vector<std::pair<std::string, std::string>> fields;
  bool continuing = false;  // whether a continuation line belongs to the last field
  const auto finishStanza = [&] {
    if (!fields.empty()) {
      if (auto package = makePackage(std::move(fields))) packages.push_back(std::move(*package));
    }
    fields.clear();
    continuing = false;
  };
  forEachLine(statusText, [&](std::string_view line) {
    if (trim(line).empty()) {
      finishStanza();
      return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (continuing) {
        std::string& value = fields.back().second;
        const std::string_view more = trim(line);
        if (value.size() + 1 + more.size() > kMaxFieldBytes) {
          fields.pop_back();
          continuing = false;
        } else {
          value.append("\n").append(more);
        }
      }
      return true;
    }
    continuing = false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return true;
    const std::string_view name = line.substr(0, colon);
    if (std::any_of(name.begin(), name.end(), isBlank)) return true;
    const std::string_view value = trim(line.substr(colon + 1));
    if (value.size() > kMaxFieldBytes) return true;
    fields.emplace_back(std::string(name), std::string(value));
    continuing = true;
    return true;
  });
  finishStanza();
  return packages;
}

void DpkgDatabase::buildIndex() const {
  const std::optional<std::string> status =
      posix::readRegularFilePrefix(root_ + "/status", kMaxStatusBytes);
  if (!status) return;
  // Start clean: after a throw (out of memory) call_once lets the next caller try again.
  arena_.clear();
  index_.clear();
  packages_ = parseStatus(*status);
  // The lists' sizes first, so that the arena is allocated once at its size: grown step by step
  // (and shrunk to fit after), its copies left tens of megabytes of freed blocks in the
  // allocator, kept by the thread that built the index.
  const auto listPaths = [&](const DpkgPackage& package) {
    const std::string info = root_ + "/info/" + package.name;
    std::array<std::string, 2> paths;
    if (!package.architecture.empty()) paths[0] = info + ":" + package.architecture + ".list";
    paths[1] = info + ".list";
    return paths;
  };
  std::size_t expected = 0;
  for (const DpkgPackage& package : packages_) {
    for (const std::string& path : listPaths(package)) {
      struct stat file {};
      if (!path.empty() && ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
        expected += static_cast<std::size_t>(file.st_size) + 1;
        break;
      }
    }
  }
  arena_.reserve(std::min(expected + 1, kMaxArenaBytes + 1));
  // The files, then the index of their lines: counted first, so that it is allocated once too.
  std::vector<std::pair<std::size_t, std::size_t>> lists(packages_.size(), {0, 0});  // base, size
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    const auto paths = listPaths(packages_[i]);
    const std::size_t base = arena_.size();
    const std::size_t room = std::min(kMaxListBytes, kMaxArenaBytes - base);
    const bool read = (!paths[0].empty() && posix::appendRegularFile(paths[0], room, arena_)) ||
                      posix::appendRegularFile(paths[1], room, arena_);
    if (!read) continue;
    std::size_t size = arena_.size() - base;
    // A list cut off at the limit would end in a half path, which may name another file.
    if (size == room) size = std::string_view(arena_).substr(base, size).rfind('\n') + 1;
    lists[i] = {base, size};
  }
  index_.reserve(static_cast<std::size_t>(std::count(arena_.begin(), arena_.end(), '\n')) + 1);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    const std::string_view list = std::string_view(arena_).substr(lists[i].first, lists[i].second);
    forEachLine(list, [&](std::string_view line) {
      if (!line.empty() && line.front() == '/' && line.find('\0') == std::string_view::npos) {
        const auto offset = static_cast<std::size_t>(line.data() - arena_.data());
        index_.push_back({hash(line), static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(line.size()), static_cast<std::uint32_t>(i)});
      }
      return true;
    });
  }
  // Shrunk only when much was reserved in vain (a list that changed meanwhile, or cut short).
  if (arena_.capacity() > arena_.size() + arena_.size() / 8) arena_.shrink_to_fit();
  if (index_.capacity() > index_.size() + index_.size() / 8) index_.shrink_to_fit();
  std::sort(index_.begin(), index_.end(), [](const PathEntry& a, const PathEntry& b) {
    return std::tie(a.hash, a.package) < std::tie(b.hash, b.package);
  });
  diversions_.clear();
  if (const auto diversions = posix::readRegularFilePrefix(root_ + "/diversions", kMaxListBytes)) {
    diversions_ = parseDiversions(*diversions);
  }
}

std::vector<DpkgDatabase::Diversion> DpkgDatabase::parseDiversions(std::string_view text) {
  std::vector<std::string_view> lines;
  forEachLine(text, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  // A last line without its "\n" is whole only when the text ends with it; a group is whole
  // with its three lines, so a cut in the middle of the third drops it.
  const bool cut = !text.empty() && text.back() != '\n';
  const auto isPath = [](std::string_view path) {
    return path.size() > 1 && path.front() == '/' && path.find('\0') == std::string_view::npos &&
           path.find('\r') == std::string_view::npos;
  };
  std::vector<Diversion> diversions;
  for (std::size_t i = 0; i + 3 <= lines.size(); i += 3) {
    if (cut && i + 3 == lines.size()) break;
    const std::string_view from = lines[i];
    const std::string_view to = lines[i + 1];
    const std::string_view package = lines[i + 2];
    if (!isPath(from) || !isPath(to) || from == to) continue;
    if (package != ":" && !isPackageName(package)) continue;
    if (std::any_of(diversions.begin(), diversions.end(),
                    [&](const Diversion& d) { return d.from == from; })) {
      continue;
    }
    diversions.push_back({std::string(from), std::string(to),
                          package == ":" ? std::string() : std::string(package)});
  }
  return diversions;
}

template <typename Accept>
const DpkgPackage* DpkgDatabase::findWhere(std::string_view path, Accept&& accept) const {
  const std::uint64_t wanted = std::hash<std::string_view>()(path);
  auto it = std::lower_bound(index_.begin(), index_.end(), wanted,
                             [](const PathEntry& e, std::uint64_t h) { return e.hash < h; });
  // Equal hashes are in package order, so of two owners of one path the first one wins.
  for (; it != index_.end() && it->hash == wanted; ++it) {
    if (std::string_view(arena_).substr(it->offset, it->length) == path &&
        accept(packages_[it->package])) {
      return &packages_[it->package];
    }
  }
  return nullptr;
}

const DpkgPackage* DpkgDatabase::find(std::string_view path) const {
  return findWhere(path, [](const DpkgPackage&) { return true; });
}

std::optional<DpkgDatabase::OwnedFile> DpkgDatabase::divertedOwner(const std::string& path) const {
  for (const Diversion& diversion : diversions_) {
    if (diversion.from == path) {
      // The diverting package's own file, which it lists under the diverted path; what lies at
      // the path of a local diversion is the administrator's, nobody's.
      const DpkgPackage* owner =
          diversion.package.empty()
              ? nullptr
              : findWhere(path, [&](const DpkgPackage& p) { return p.name == diversion.package; });
      return OwnedFile{owner, owner != nullptr ? path : std::string()};
    }
    if (diversion.to == path) {
      // The original package's file, renamed: it lists it under the diverted path.
      const DpkgPackage* original = findWhere(
          diversion.from, [&](const DpkgPackage& p) { return p.name != diversion.package; });
      if (original != nullptr) return OwnedFile{original, diversion.from};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

const DpkgPackage* DpkgDatabase::packageOwning(const std::string& path) const {
  const std::optional<OwnedFile> owned = fileOwning(path);
  return owned ? owned->package : nullptr;
}

bool DpkgDatabase::hasPackages() const {
  std::call_once(built_, [this] { buildIndex(); });
  return !packages_.empty();
}

std::optional<DpkgDatabase::OwnedFile> DpkgDatabase::fileOwning(const std::string& path) const {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::call_once(built_, [this] { buildIndex(); });
  if (index_.empty()) return std::nullopt;

  namespace fs = std::filesystem;
  std::string own = fs::path(path).lexically_normal().string();
  if (own.size() > 1 && own.back() == '/') own.pop_back();
  std::vector<std::string> candidates{own};
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (!error && canonical.string() != own) candidates.push_back(canonical.string());
  for (const std::string& candidate : candidates) {
    if (const auto owned = listedAs(candidate)) return owned;
  }
  return std::nullopt;
}

std::optional<DpkgDatabase::OwnedFile> DpkgDatabase::listedAs(const std::string& candidate) const {
  std::vector<std::string> spellings{candidate};
  if (auto other = otherUsrSpelling(candidate)) spellings.push_back(std::move(*other));
  // A diversion decides first, in either spelling: the plain lists name both packages.
  for (const std::string& spelling : spellings) {
    if (auto diverted = divertedOwner(spelling)) {
      if (diverted->package == nullptr) return std::nullopt;
      return diverted;
    }
  }
  for (const std::string& spelling : spellings) {
    if (const DpkgPackage* found = find(spelling)) return OwnedFile{found, spelling};
  }
  return std::nullopt;
}

std::optional<DpkgDatabase::OwnedFile> DpkgDatabase::fileListed(const std::string& path) const {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::call_once(built_, [this] { buildIndex(); });
  if (index_.empty()) return std::nullopt;
  std::string own = std::filesystem::path(path).lexically_normal().string();
  if (own.size() > 1 && own.back() == '/') own.pop_back();
  return listedAs(own);
}

namespace {

// A listed path that names a program: in a folder named bin or sbin, or under a libexec folder.
bool isProgramPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
  const std::string_view folder = path.substr(0, slash);
  return folder.ends_with("/bin") || folder.ends_with("/sbin") ||
         path.find("/libexec/") != std::string_view::npos;
}

std::string_view fileNameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

void DpkgDatabase::buildNameIndex() const {
  names_.clear();
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    const std::string_view path =
        std::string_view(arena_).substr(index_[i].offset, index_[i].length);
    if (isProgramPath(path))
      names_.emplace_back(hash(fileNameOf(path)), static_cast<std::uint32_t>(i));
  }
  std::sort(names_.begin(), names_.end());
  names_.shrink_to_fit();
}

std::optional<DpkgDatabase::OwnedFile> DpkgDatabase::programNamed(std::string_view fileName) const {
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) return std::nullopt;
  std::call_once(built_, [this] { buildIndex(); });
  std::call_once(namesBuilt_, [this] { buildNameIndex(); });
  const std::uint64_t wanted = std::hash<std::string_view>()(fileName);
  auto it = std::lower_bound(names_.begin(), names_.end(), std::pair{wanted, std::uint32_t{0}});
  for (; it != names_.end() && it->first == wanted; ++it) {
    const PathEntry& entry = index_[it->second];
    const std::string_view path = std::string_view(arena_).substr(entry.offset, entry.length);
    if (fileNameOf(path) == fileName)
      return OwnedFile{&packages_[entry.package], std::string(path)};
  }
  return std::nullopt;
}

std::optional<std::string> DpkgDatabase::listedMd5(const DpkgPackage& package,
                                                   std::string_view listedPath) const {
  if (!isPackageName(package.name) || !isArchitectureName(package.architecture)) {
    return std::nullopt;
  }
  if (listedPath.empty() || listedPath.front() != '/') return std::nullopt;
  const std::string_view relative = listedPath.substr(1);
  const std::string info = root_ + "/info/" + package.name;
  std::optional<std::string> sums;
  if (!package.architecture.empty()) {
    sums =
        posix::readRegularFilePrefix(info + ":" + package.architecture + ".md5sums", kMaxListBytes);
  }
  if (!sums) sums = posix::readRegularFilePrefix(info + ".md5sums", kMaxListBytes);
  if (!sums) return std::nullopt;
  std::optional<std::string> found;
  // Each line: 32 hexadecimal digits, two blanks (or a blank and "*"), the path without its "/".
  forEachLine(*sums, [&](std::string_view line) {
    if (line.size() < 35 || line[32] != ' ') return true;
    std::string_view name = line.substr(33);
    if (!name.empty() && (name.front() == ' ' || name.front() == '*')) name.remove_prefix(1);
    if (name != relative) return true;
    const std::string_view digest = line.substr(0, 32);
    if (!std::all_of(digest.begin(), digest.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
      return true;
    }
    std::string lower(digest);
    for (char& c : lower) c = text::asciiLower(c);
    found = std::move(lower);
    return false;
  });
  return found;
}

std::string DpkgDatabase::copyrightLine(const DpkgPackage& package) const {
  if (!isPackageName(package.name)) return {};
  const auto text = posix::readRegularFilePrefix(docRoot_ + "/" + package.name + "/copyright",
                                                 kMaxCopyrightBytes);
  return text ? firstCopyrightLine(*text) : std::string();
}

DpkgDatabase::Copyright DpkgDatabase::copyright(const DpkgPackage& package) const {
  if (!isPackageName(package.name)) return {};
  const auto text = posix::readRegularFilePrefix(docRoot_ + "/" + package.name + "/copyright",
                                                 kMaxCopyrightBytes);
  if (!text) return {};
  return {firstCopyrightLine(*text), upstreamHolder(*text)};
}

namespace {

constexpr std::size_t kMaxHolderBytes = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Removes `word` (any case) from the front of `s` when it stands alone there.
bool takeWord(std::string_view& s, std::string_view word) {
  if (!startsWithNoCase(s, word)) return false;
  const std::string_view rest = s.substr(word.size());
  if (!rest.empty() && isAsciiLetter(word.back()) && isAsciiLetter(rest.front())) return false;
  s = trimLeft(rest);
  return true;
}

// Removes years and ranges of years from the front: "1987-2022, 2023 ", "2001 -05,", "1999–2004",
// "2008-present", "2001,2002".
void takeYears(std::string_view& s) {
  while (true) {
    std::size_t digits = 0;
    while (digits < s.size() && isDigit(s[digits])) ++digits;
    if (digits != 4 || (digits < s.size() && isAsciiLetter(s[digits]))) return;
    s = trimLeft(s.substr(digits));
    // A range: "-", "–" (en dash) or "~" and the year it ends with, in full or in part, or the
    // word for "up to now".
    for (const std::string_view dash :
         {std::string_view("-"), std::string_view("\xE2\x80\x93"), std::string_view("~")}) {
      if (s.starts_with(dash)) {
        s = trimLeft(s.substr(dash.size()));
        if (!takeWord(s, "present") && !takeWord(s, "now") && !takeWord(s, "today")) {
          while (!s.empty() && isDigit(s.front())) s.remove_prefix(1);
        }
        s = trimLeft(s);
        break;
      }
    }
    if (!s.starts_with(',')) return;
    s = trimLeft(s.substr(1));
  }
}

// Removes every "All rights reserved" (any case) with the stop after it.
std::string withoutReservation(std::string_view s) {
  constexpr std::string_view kPhrase = "all rights reserved";
  std::string out;
  while (!s.empty()) {
    std::size_t at = 0;
    while (at + kPhrase.size() <= s.size() &&
           !text::equalsNoCase(s.substr(at, kPhrase.size()), kPhrase)) {
      ++at;
    }
    if (at + kPhrase.size() > s.size()) {
      out += s;
      break;
    }
    out += s.substr(0, at);
    s.remove_prefix(at + kPhrase.size());
    if (s.starts_with('.')) s.remove_prefix(1);
  }
  return out;
}

// The name before an e-mail address: "Jane Doe <jd@example.org>, John Roe" gives "Jane Doe"; an
// address in the middle of other words is left out.
std::string withoutAddresses(std::string_view s) {
  std::string out;
  while (true) {
    const std::size_t open = s.find('<');
    const std::size_t close = open == std::string_view::npos ? open : s.find('>', open);
    if (close == std::string_view::npos) {
      out += s;
      return out;
    }
    out += s.substr(0, open);
    const std::string_view after = trimLeft(s.substr(close + 1));
    // The address ends the holder's name: what follows a "," is the next holder.
    if (after.empty() || after.front() == ',' || after.front() == ';') return out;
    s = after;
    out += ' ';
  }
}

// The holder of one copyright statement: "(C) 1987-2022 Free Software Foundation, Inc." gives
// "Free Software Foundation, Inc.".
std::string holderOf(std::string_view statement) {
  // A control character (a stray carriage return, an escape) ends the statement: none belongs in
  // a name that the window shows. A tab is a blank between words ("2008\tJane Doe").
  std::string tabless(statement);
  std::replace(tabless.begin(), tabless.end(), '\t', ' ');
  std::string_view s = tabless;
  const auto control = std::find_if(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
  });
  s = trim(s.substr(0, static_cast<std::size_t>(control - s.begin())));
  for (bool more = true; more;) {
    more = takeWord(s, "copyright") || takeWord(s, "(c)") || takeWord(s, "\xC2\xA9") ||
           takeWord(s, "\xA9") || takeWord(s, ":");
  }
  takeYears(s);
  for (bool more = true; more;) {
    more = takeWord(s, "by") || takeWord(s, "(c)") || takeWord(s, "\xC2\xA9") ||
           takeWord(s, "\xA9") || takeWord(s, ",");
  }
  const std::string cleaned = withoutAddresses(withoutReservation(s));
  s = trim(cleaned);
  while (!s.empty() && (s.back() == ',' || s.back() == ';' || isBlank(s.back()))) {
    s.remove_suffix(1);
  }
  if (s.size() > kMaxHolderBytes) {
    std::size_t cut = kMaxHolderBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = trim(s.substr(0, cut));
  }
  // Nothing but years and marks is no holder; a letter outside ASCII is a name's.
  if (std::none_of(s.begin(), s.end(), [](char c) {
        return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
      })) {
    return {};
  }
  for (const std::string_view placeholder : {"no-info-found", "none", "unknown", "n/a"}) {
    if (text::equalsNoCase(s, placeholder)) return {};
  }
  // Blanks left where an address or a phrase was taken out come together.
  std::string holder;
  for (const char c : s) {
    if (c == ' ' && (holder.empty() || holder.back() == ' ')) continue;
    holder += c;
  }
  return holder;
}

// The name of an Upstream-Contact value: "Jane Doe <jd@example.org>" gives "Jane Doe"; an
// address alone, a web address or nothing but marks names nobody and gives "".
std::string contactName(std::string_view value) {
  std::string name = withoutAddresses(value);
  std::string_view s = trim(name);
  if (s.find("://") != std::string_view::npos || startsWithNoCase(s, "www.") ||
      s.find('@') != std::string_view::npos) {
    return {};
  }
  while (!s.empty() && (s.back() == ',' || isBlank(s.back()))) s.remove_suffix(1);
  if (std::any_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; }) ||
      s.size() > kMaxHolderBytes || std::none_of(s.begin(), s.end(), [](char c) {
        return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
      })) {
    return {};
  }
  return std::string(s);
}

// The holder of the first statement of a text that is not machine-readable: a line with the word
// "Copyright", maybe "(C)" or "©", then years and the holder ("GCC is Copyright (C) 1986, ...");
// years that go on over the next lines, and a holder on the line after them, belong to it.
std::string freeTextHolder(std::string_view text) {
  constexpr std::size_t kMaxWrappedLines = 8;
  std::vector<std::string_view> lines;
  forEachLine(text, [&](std::string_view line) {
    lines.push_back(trim(line));
    return true;
  });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    std::size_t at = 0;
    for (; at + 9 <= line.size(); ++at) {
      if (text::equalsNoCase(line.substr(at, 9), "copyright") &&
          (at == 0 || !isAsciiLetter(line[at - 1]))) {
        break;
      }
    }
    if (at + 9 > line.size()) continue;
    std::string_view s = line.substr(at);
    takeWord(s, "copyright");
    for (bool more = true; more;) {
      more =
          takeWord(s, "(c)") || takeWord(s, "\xC2\xA9") || takeWord(s, "\xA9") || takeWord(s, ":");
    }
    if (s.size() < 4 || !std::all_of(s.begin(), s.begin() + 4, isDigit)) continue;
    std::string joined(s);
    std::string holder = holderOf(joined);
    for (std::size_t next = i + 1; holder.empty() && next < lines.size() &&
                                   next <= i + kMaxWrappedLines && !lines[next].empty();
         ++next) {
      // Marks of a comment or list in front of the line go ("*\tThe Regents ...").
      std::string_view more = lines[next];
      while (!more.empty() &&
             (more.front() == '*' || more.front() == '#' || isBlank(more.front()))) {
        more.remove_prefix(1);
      }
      joined += ' ';
      joined += more;
      holder = holderOf(joined);
    }
    if (!holder.empty()) return holder;
  }
  return {};
}

}  // namespace

std::string DpkgDatabase::holderOfStatement(std::string_view statement) {
  return holderOf(statement);
}

std::string DpkgDatabase::upstreamHolder(std::string_view text) {
  bool header = true;            // in the first paragraph
  bool machineReadable = false;  // the first paragraph named a format
  bool inParagraph = false;
  bool coversAll = false;  // this paragraph's Files field names "*"
  enum class Field { Other, Files, Copyright, Contact } field = Field::Other;
  std::vector<std::string_view> statement;  // the first lines of this paragraph's Copyright
  bool statementSeen = false;
  std::string contact;  // the header's Upstream-Contact name
  bool contactSeen = false;
  std::optional<std::string> holder;  // set once the paragraph of "*" is read
  const auto takePatterns = [&](std::string_view patterns) {
    while (!patterns.empty()) {
      std::size_t end = 0;
      while (end < patterns.size() && !isBlank(patterns[end])) ++end;
      coversAll = coversAll || patterns.substr(0, end) == "*";
      patterns = trimLeft(patterns.substr(end));
    }
  };
  const auto endParagraph = [&] {
    if (header) {
      header = false;
    } else if (coversAll) {
      // Years wrapped onto the next line ("1999-2004,\n 2005 Jane Doe") belong to the holder.
      std::string joined;
      for (const std::string_view line : statement) {
        if (!joined.empty()) joined += ' ';
        joined += line;
        holder = holderOf(joined);
        if (!holder->empty()) break;
      }
      if (!holder) holder = std::string();
    }
    inParagraph = coversAll = statementSeen = false;
    field = Field::Other;
    statement.clear();
    // Stop at the end of the header of a text that is not machine-readable, or once found.
    return (header || machineReadable) && !holder;
  };
  forEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) return !inParagraph || endParagraph();
    if (line.front() == '#') return true;
    inParagraph = true;
    if (line.front() == ' ' || line.front() == '\t') {
      const std::string_view more = trim(line);
      if (field == Field::Files) takePatterns(more);
      if (field == Field::Copyright && more != "." && statement.size() < 2) {
        statement.push_back(more);
      }
      if (field == Field::Contact && contact.empty() && !contactSeen && more != ".") {
        contactSeen = true;
        contact = contactName(more);
      }
      return true;
    }
    field = Field::Other;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (header) {
      // The format's early drafts named the field with a suffix after "Format-".
      machineReadable = machineReadable || text::equalsNoCase(name, "Format") ||
                        (name.size() > 7 && text::equalsNoCase(name.substr(0, 7), "Format-"));
      if (text::equalsNoCase(name, "Upstream-Contact") && !contactSeen) {
        field = Field::Contact;
        if (!value.empty()) {
          contactSeen = true;
          contact = contactName(value);
        }
      }
    } else if (text::equalsNoCase(name, "Files")) {
      field = Field::Files;
      takePatterns(value);
    } else if (text::equalsNoCase(name, "Copyright") && !statementSeen) {
      statementSeen = true;
      field = Field::Copyright;
      if (!value.empty()) statement.push_back(value);
    }
    return true;
  });
  if (inParagraph && !holder) endParagraph();
  // A name cut at its length limit may end in the separator before the cut part.
  const auto finished = [](std::string name) {
    while (!name.empty() && (name.back() == ',' || name.back() == ';' || isBlank(name.back()))) {
      name.pop_back();
    }
    return name;
  };
  if (!machineReadable) return finished(freeTextHolder(text));
  if (!contact.empty()) return finished(contact);
  return holder ? finished(*holder) : std::string();
}

std::string DpkgDatabase::firstCopyrightLine(std::string_view text) {
  constexpr std::string_view kWord = "copyright";
  std::string result;
  bool wantContinuation = false;  // a "Copyright:" field whose value starts on the next line
  forEachLine(text, [&](std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) return true;
    if (wantContinuation) {
      wantContinuation = false;
      if (line.front() == ' ' || line.front() == '\t') {
        result = asNotice(trimmed);
        return false;
      }
    }
    if (startsWithNoCase(trimmed, "copyright:")) {
      const std::string_view value = trim(trimmed.substr(kWord.size() + 1));
      if (value.empty()) {
        wantContinuation = true;
        return true;
      }
      result = asNotice(value);
      return false;
    }
    if (startsWithCopyrightSign(trimmed)) {
      result = std::string(trimmed);
      return false;
    }
    // "Copyright" as a word of its own ("Copyrighted", "noncopyright" are not), anywhere in the
    // line: "GNU Binutils is Copyright (C) 1990-2023 ..." states one too.
    for (std::size_t at = 0; at + kWord.size() <= trimmed.size(); ++at) {
      if (!text::equalsNoCase(trimmed.substr(at, kWord.size()), kWord)) continue;
      const std::string_view rest = trimmed.substr(at + kWord.size());
      if ((at > 0 && isAsciiLetter(trimmed[at - 1])) || rest.empty() ||
          isAsciiLetter(rest.front()) || !opensStatement(trimLeft(rest))) {
        continue;
      }
      // Bullets and comment marks in front (" * Copyright ...") are no part of it.
      const std::string_view before = trimmed.substr(0, at);
      const bool onlyMarks = std::none_of(before.begin(), before.end(), [](char c) {
        return isAsciiLetter(c) || (c >= '0' && c <= '9');
      });
      result = std::string(onlyMarks ? trimmed.substr(at) : trimmed);
      return false;
    }
    return true;
  });
  return result;
}

std::string DpkgDatabase::maintainerName(std::string_view maintainer) {
  std::string_view text = trim(maintainer);
  const std::size_t open = text.find('<');
  if (open != std::string_view::npos) {
    std::string_view name = trim(text.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = trim(name.substr(1, name.size() - 2));
    }
    return std::string(name);
  }
  const std::size_t paren = text.find('(');
  if (paren != std::string_view::npos && text.ends_with(')')) {
    return std::string(trim(text.substr(paren + 1, text.size() - paren - 2)));
  }
  return std::string(text);
}

CurrentPackageDatabase::CurrentPackageDatabase(std::string root, std::string docRoot)
    : root_(std::move(root)), docRoot_(std::move(docRoot)) {}

std::shared_ptr<const DpkgDatabase> CurrentPackageDatabase::get() {
  std::optional<StatusStamp> stamp;
  struct stat status {};
  if (::stat((root_ + "/status").c_str(), &status) == 0) {
    stamp = StatusStamp{
        static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
  }
  std::lock_guard lock(mutex_);
  if (!database_ || stamp != stamp_) {
    // The old database stays alive for the readers that still hold it; the new one builds its
    // index on its first question, outside this lock.
    database_ = std::make_shared<const DpkgDatabase>(root_, docRoot_);
    stamp_ = stamp;
  }
  return database_;
}

}  // namespace platform::linuxos
