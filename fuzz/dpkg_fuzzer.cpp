// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the readers of the dpkg database. The input is cut at every byte 0x1E
// into parts: the status file, the copyright file of the first installed package, then the .list
// file of each installed package in order (the even ones named <pkg>:<arch>.list when there is an
// architecture, the others <pkg>.list).
//
// The pure parsers see the parts directly and must keep their documented bounds. Then the parts
// are laid out as a database in a fresh temporary folder, and every listed path must be owned by
// the package a plain walk of the lists names: the first one, in status order, to list the first
// spelling of the path that anyone lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/linux/dpkg_database.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::linuxos::DpkgDatabase;
using platform::linuxos::DpkgPackage;

constexpr char kPartEnd = '\x1E';
constexpr std::size_t kMaxFieldBytes = 64u << 10;
constexpr std::size_t kMaxCopyrightBytes = 64u << 10;
constexpr std::size_t kMaxHolderBytes = 200;
constexpr std::size_t kMaxQueries = 64;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isTrimmed(std::string_view s) {
  return s.empty() || (!isBlank(s.front()) && !isBlank(s.back()));
}

bool containsNoCase(std::string_view s, std::string_view lowerNeedle) {
  for (std::size_t i = 0; i + lowerNeedle.size() <= s.size(); ++i) {
    bool equal = true;
    for (std::size_t k = 0; k < lowerNeedle.size() && equal; ++k) {
      const char c = s[i + k];
      equal = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lowerNeedle[k];
    }
    if (equal) return true;
  }
  return false;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The paths a .list file names: its lines that are absolute and hold no NUL.
std::vector<std::string_view> listedPaths(std::string_view list) {
  std::vector<std::string_view> paths;
  for (std::string_view line : split(list, '\n')) {
    if (!line.empty() && line.front() == '/' && line.find('\0') == std::string_view::npos) {
      paths.push_back(line);
    }
  }
  return paths;
}

bool samePackage(const DpkgPackage& a, const DpkgPackage& b) {
  return a.name == b.name && a.architecture == b.architecture && a.maintainer == b.maintainer &&
         a.version == b.version && a.summary == b.summary && a.homepage == b.homepage &&
         a.fields == b.fields;
}

void checkPackage(const DpkgPackage& package) {
  const std::string_view name = package.name;
  check(!name.empty() && name.size() <= 255 && isAlnum(name[0]));
  for (char c : name) check(isAlnum(c) || c == '+' || c == '-' || c == '.');
  check(package.architecture.size() <= 64);
  for (char c : package.architecture) {
    check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  }
  check(package.name == package.field("package") && package.version == package.field("VERSION"));
  const std::string description = package.field("Description");
  check(package.summary.find('\n') == std::string::npos &&
        description.starts_with(package.summary));
  const std::string status = package.field("Status");
  check(status.size() > 10 && status.ends_with("installed") && isBlank(status[status.size() - 10]));
  for (const auto& [key, value] : package.fields) {
    check(!key.empty() && key.find(':') == std::string::npos);
    check(std::none_of(key.begin(), key.end(), isBlank));
    // A value that starts on the line after its name starts with an empty line.
    check(value.size() <= kMaxFieldBytes && (value.empty() || value.back() != '\n'));
    for (std::string_view line : split(value, '\n')) {
      check(line.empty() || (line.front() != ' ' && line.front() != '\t' && isTrimmed(line)));
    }
  }
  const std::string maintainer = DpkgDatabase::maintainerName(package.maintainer);
  check(isTrimmed(maintainer) && package.maintainer.find(maintainer) != std::string::npos);
}

void checkCopyright(std::string_view text) {
  const std::string line = DpkgDatabase::firstCopyrightLine(text);
  if (line.empty()) return;
  check(line.find('\n') == std::string::npos && isTrimmed(line));
  check(containsNoCase(line, "copyright") || line.find('\xA9') != std::string::npos);
}

// The holder is a piece of one line of a text that names its format and its files: trimmed,
// within its bound, and never mere years.
void checkHolder(std::string_view text) {
  const std::string holder = DpkgDatabase::upstreamHolder(text);
  if (holder.empty()) return;
  check(holder.size() <= kMaxHolderBytes && isTrimmed(holder));
  check(std::none_of(holder.begin(), holder.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }));
  // Every word of it stands in the text (a holder may run over a wrapped line).
  for (std::size_t start = 0; start < holder.size();) {
    const std::size_t end = std::min(holder.find(' ', start), holder.size());
    if (end > start) check(text.find(holder.substr(start, end - start)) != std::string_view::npos);
    start = end + 1;
  }
  check(holder.back() != ',');
  check(std::any_of(holder.begin(), holder.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
  }));
  // From a machine-readable file's header or its files' holders, or from a free-text file's
  // copyright statement.
  check((containsNoCase(text, "format") && containsNoCase(text, "files")) ||
        containsNoCase(text, "copyright"));
}

std::optional<std::string> otherUsrSpelling(const std::string& path) {
  for (std::string_view folder : {"/bin/", "/sbin/", "/lib/", "/lib64/"}) {
    if (path.starts_with("/usr") && std::string_view(path).substr(4).starts_with(folder)) {
      return path.substr(4);
    }
    if (path.starts_with(folder)) return "/usr" + path;
  }
  return std::nullopt;
}

void checkDatabase(const std::vector<std::string_view>& parts,
                   const std::vector<DpkgPackage>& packages) {
  const fuzzing::TempFolder tree("dpkg-fuzz");
  if (tree.path().empty()) return;
  tree.write("dpkg/status", parts[0]);
  tree.write("doc/" + packages[0].name + "/copyright", parts[1]);

  std::map<std::string, std::string_view> lists;  // what lies in info/, by file name
  for (std::size_t i = 0; i < packages.size() && 2 + i < parts.size(); ++i) {
    const DpkgPackage& package = packages[i];
    const std::string file =
        package.name +
        (i % 2 == 0 && !package.architecture.empty() ? ":" + package.architecture : std::string()) +
        ".list";
    tree.write("dpkg/info/" + file, parts[2 + i]);
    lists[file] = parts[2 + i];
  }
  // The list each package is read with: the one qualified by its architecture, else the plain.
  std::vector<std::vector<std::string_view>> owned(packages.size());
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    auto list = lists.end();
    if (!packages[i].architecture.empty()) {
      list = lists.find(packages[i].name + ":" + packages[i].architecture + ".list");
    }
    if (list == lists.end()) list = lists.find(packages[i].name + ".list");
    if (list == lists.end()) continue;
    owned[i] = listedPaths(list->second);
    for (std::string_view path : owned[i]) {
      if (queries.size() < kMaxQueries) queries.emplace_back(path);
    }
  }
  queries.push_back("/usr/share/doc/" + packages[0].name + "/copyright-fuzz-unlisted");

  const auto firstOwner = [&](const std::string& path) -> const DpkgPackage* {
    for (std::size_t i = 0; i < packages.size(); ++i) {
      if (std::find(owned[i].begin(), owned[i].end(), path) != owned[i].end()) {
        return &packages[i];
      }
    }
    return nullptr;
  };

  const DpkgDatabase database(tree.path() + "/dpkg", tree.path() + "/doc");
  for (const std::string& query : queries) {
    std::string own = fs::path(query).lexically_normal().string();
    if (own.size() > 1 && own.back() == '/') own.pop_back();
    std::vector<std::string> spellings{own};
    std::error_code error;
    const std::string canonical = fs::canonical(query, error).string();
    if (!error && canonical != own) spellings.push_back(canonical);
    const DpkgPackage* expected = nullptr;
    for (const std::string& spelling : spellings) {
      expected = firstOwner(spelling);
      if (expected == nullptr) {
        if (const auto other = otherUsrSpelling(spelling)) expected = firstOwner(*other);
      }
      if (expected != nullptr) break;
    }
    const DpkgPackage* found = database.packageOwning(query);
    check((found == nullptr) == (expected == nullptr));
    check(found == nullptr || samePackage(*found, *expected));
  }

  // A program found by its file name is one a package lists, with that file name; a checksum
  // found is one of 32 lower-case hexadecimal digits. The first package's checksums are the
  // copyright part, read as an md5sums file.
  tree.write("dpkg/info/" + packages[0].name + ".md5sums", parts[1]);
  for (const std::string& query : queries) {
    const std::string name = query.substr(query.rfind('/') + 1);
    if (const auto program = database.programNamed(name)) {
      check(program->listedPath.ends_with("/" + name));
      bool listed = false;
      for (std::size_t i = 0; i < packages.size() && !listed; ++i) {
        listed = samePackage(*program->package, packages[i]) &&
                 std::find(owned[i].begin(), owned[i].end(), program->listedPath) != owned[i].end();
      }
      check(listed);
    }
    if (const auto digest = database.listedMd5(packages[0], query)) {
      check(digest->size() == 32 && std::all_of(digest->begin(), digest->end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            }));
    }
  }

  const std::string_view copyright = parts[1].substr(0, kMaxCopyrightBytes);
  check(database.copyrightLine(packages[0]) == DpkgDatabase::firstCopyrightLine(copyright));
  const DpkgDatabase::Copyright read = database.copyright(packages[0]);
  check(read.line == DpkgDatabase::firstCopyrightLine(copyright));
  check(read.holder == DpkgDatabase::upstreamHolder(copyright));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = split(input, kPartEnd);
  if (parts.size() < 2) parts.emplace_back();

  const std::vector<DpkgPackage> packages = DpkgDatabase::parseStatus(parts[0]);
  for (const DpkgPackage& package : packages) checkPackage(package);
  checkCopyright(parts[1]);
  checkCopyright(input);
  checkHolder(parts[1]);
  checkHolder(input);
  DpkgDatabase::maintainerName(input);

  if (!packages.empty()) checkDatabase(parts, packages);
  return 0;
}
