// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the index of the process database. The first byte picks the path
// syntax (odd: Windows, even: Linux); the rest is the inflated database, cut into lines as the
// loader cuts it.
//
// Every lookup must give what a plain walk of the lines gives: from the last line to the first,
// the first whose name matches (a name with a delimiter as a suffix of the path, any other name
// as its file name; ASCII letters folded, "=" of the path read as ">") rates the path, and its
// value must then be a 32-bit integer. The paths looked up are made from the names of the lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_utils.h"
#include "knowledge/process_database.h"
#include "platform/path_syntax.h"

namespace {

constexpr std::size_t kMaxLinesToQuery = 24;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The rating, or nullopt for a ConversionError.
using Outcome = std::optional<std::int32_t>;

Outcome referenceInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > (std::int64_t{1} << 31)) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Outcome referenceLookup(const std::vector<std::string>& lines, const platform::PathSyntax& syntax,
                        std::string_view exePath) {
  std::string path = lower(exePath);
  for (char& c : path) {
    if (c == '=') c = '>';
  }
  std::string_view fileName = path;
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (syntax.delimiters.find(c) != std::string::npos || (syntax.driveColon && c == ':')) {
      fileName = std::string_view(path).substr(i);
      break;
    }
  }
  for (std::size_t i = lines.size(); i > 0; --i) {
    const std::string_view line = lines[i - 1];
    const std::size_t eq = line.find('=');
    // Lines that are no entries (headings, blank lines, a name without a rating) are skipped.
    if (eq == std::string_view::npos) continue;
    const Outcome value = referenceInteger(line.substr(eq + 1));
    if (!value) continue;
    const std::string name = lower(line.substr(0, eq));
    const bool isSuffix = name.find_first_of(syntax.delimiters) != std::string::npos;
    if (isSuffix ? path.ends_with(name) : fileName == name) return value;
  }
  return -1;
}

Outcome lookup(const knowledge::ProcessDatabaseIndex& index, std::string_view path) {
  try {
    return index.lookup(path);
  } catch (const knowledge::ConversionError&) {
    return std::nullopt;
  }
}

Outcome parseInteger(std::string_view text) {
  try {
    return knowledge::parseInteger(text);
  } catch (const knowledge::ConversionError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::PathSyntax syntax;
  if (data[0] % 2 == 1) {
    syntax = {"\\/", '\\', true};
  } else {
    syntax = {"/", '/', false};
  }
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // As the loader reads it: trailing zero bytes dropped, a line with a zero byte left out.
  text = text.substr(0, text.find_last_not_of('\0') + 1);
  std::vector<std::string> lines = base::splitLines(text);
  std::erase_if(lines,
                [](const std::string& line) { return line.find('\0') != std::string::npos; });
  const knowledge::ProcessDatabaseIndex index(lines, syntax);
  check(index.syntax().delimiters == syntax.delimiters);

  const std::string delimiter(1, syntax.preferred);
  std::vector<std::string> paths = {"", delimiter, "a", "c:", "C:" + delimiter + "x.exe"};
  for (std::size_t i = 0; i < lines.size() && i < kMaxLinesToQuery; ++i) {
    const std::string_view line = lines[i];
    const std::size_t eq = line.find('=');
    const std::string_view name = line.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    check(parseInteger(value) == referenceInteger(value));
    std::string withEquals(name);
    for (char& c : withEquals) {
      if (c == '>') c = '=';
    }
    paths.insert(paths.end(),
                 {std::string(name), "dir" + delimiter + std::string(name), upper(name), withEquals,
                  "x" + std::string(name), "c:" + std::string(name), std::string(name) + delimiter,
                  std::string(line)});
  }
  for (const std::string& path : paths) {
    check(lookup(index, path) == referenceLookup(lines, syntax, path));
  }
  return 0;
}
