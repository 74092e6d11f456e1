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
constexpr std::size_t kMaxQueries = 64;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsTrimmed(std::string_view s) {
  return s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back()));
}

bool ContainsNoCase(std::string_view s, std::string_view lowerNeedle) {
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

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The paths a .list file names: its lines that are absolute and hold no NUL.
std::vector<std::string_view> ListedPaths(std::string_view list) {
  std::vector<std::string_view> paths;
  for (std::string_view line : Split(list, '\n')) {
    if (!line.empty() && line.front() == '/' && line.find('\0') == std::string_view::npos) {
      paths.push_back(line);
    }
  }
  return paths;
}

bool SamePackage(const DpkgPackage& a, const DpkgPackage& b) {
  return a.name == b.name && a.architecture == b.architecture && a.maintainer == b.maintainer &&
         a.version == b.version && a.summary == b.summary && a.homepage == b.homepage &&
         a.fields == b.fields;
}

void CheckPackage(const DpkgPackage& package) {
  const std::string_view name = package.name;
  Check(!name.empty() && name.size() <= 255 && IsAlnum(name[0]));
  for (char c : name) Check(IsAlnum(c) || c == '+' || c == '-' || c == '.');
  Check(package.architecture.size() <= 64);
  for (char c : package.architecture) {
    Check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  }
  Check(package.name == package.field("package") && package.version == package.field("VERSION"));
  const std::string description = package.field("Description");
  Check(package.summary.find('\n') == std::string::npos &&
        description.starts_with(package.summary));
  const std::string status = package.field("Status");
  Check(status.size() > 10 && status.ends_with("installed") && IsBlank(status[status.size() - 10]));
  for (const auto& [key, value] : package.fields) {
    Check(!key.empty() && key.find(':') == std::string::npos);
    Check(std::none_of(key.begin(), key.end(), IsBlank));
    // A value that starts on the line after its name starts with an empty line.
    Check(value.size() <= kMaxFieldBytes && (value.empty() || value.back() != '\n'));
    for (std::string_view line : Split(value, '\n')) {
      Check(line.empty() || (line.front() != ' ' && line.front() != '\t' && IsTrimmed(line)));
    }
  }
  const std::string maintainer = DpkgDatabase::MaintainerName(package.maintainer);
  Check(IsTrimmed(maintainer) && package.maintainer.find(maintainer) != std::string::npos);
}

void CheckCopyright(std::string_view text) {
  const std::string line = DpkgDatabase::FirstCopyrightLine(text);
  if (line.empty()) return;
  Check(line.find('\n') == std::string::npos && IsTrimmed(line));
  Check(ContainsNoCase(line, "copyright") || line.find('\xA9') != std::string::npos);
}

std::optional<std::string> OtherUsrSpelling(const std::string& path) {
  for (std::string_view folder : {"/bin/", "/sbin/", "/lib/", "/lib64/"}) {
    if (path.starts_with("/usr") && std::string_view(path).substr(4).starts_with(folder)) {
      return path.substr(4);
    }
    if (path.starts_with(folder)) return "/usr" + path;
  }
  return std::nullopt;
}

void CheckDatabase(const std::vector<std::string_view>& parts,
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
    owned[i] = ListedPaths(list->second);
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
        if (const auto other = OtherUsrSpelling(spelling)) expected = firstOwner(*other);
      }
      if (expected != nullptr) break;
    }
    const DpkgPackage* found = database.packageOwning(query);
    Check((found == nullptr) == (expected == nullptr));
    Check(found == nullptr || SamePackage(*found, *expected));
  }

  const std::string_view copyright = parts[1].substr(0, kMaxCopyrightBytes);
  Check(database.copyrightLine(packages[0]) == DpkgDatabase::FirstCopyrightLine(copyright));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = Split(input, kPartEnd);
  if (parts.size() < 2) parts.emplace_back();

  const std::vector<DpkgPackage> packages = DpkgDatabase::ParseStatus(parts[0]);
  for (const DpkgPackage& package : packages) CheckPackage(package);
  CheckCopyright(parts[1]);
  CheckCopyright(input);
  DpkgDatabase::MaintainerName(input);

  if (!packages.empty()) CheckDatabase(parts, packages);
  return 0;
}
