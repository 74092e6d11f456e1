// SPDX-License-Identifier: MIT
#include "knowledge/process_database.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/environment.h"
#include "base/text_utils.h"
#include "knowledge/data_file.h"
#include "platform/plain_text.h"

namespace knowledge {

namespace {

bool hasDelimiter(std::string_view name, const platform::PathSyntax& syntax) {
  return name.find_first_of(syntax.delimiters) != std::string_view::npos;
}

}  // namespace

std::int32_t parseInteger(std::string_view text) {
  const auto invalid = [&](const char* why) {
    return ConversionError("'" + std::string(text) + "' " + why);
  };
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  if (i == text.size()) throw invalid("is not a valid integer");
  const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                      : std::int64_t{std::numeric_limits<std::int32_t>::max()};
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw invalid("is not a valid integer");
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) throw invalid("does not fit a 32-bit integer");
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string processDatabasePath(const std::string& toolDir, const platform::PathSyntax& syntax) {
  return toolDir + "data" + syntax.preferred + "process.dat";
}

void loadProcessDatabase(SharedNameLists& lists, platform::FileSystem& files,
                         const std::string& toolDir, const platform::PathSyntax& syntax) {
  lists.processDatabase.clear();
  std::string payload = inflateDataFile(files, processDatabasePath(toolDir, syntax));
  // Zero bytes at the end are the terminator some writers add (npos + 1 empties a text of
  // zeros). Anywhere else a zero byte has damaged its line: that line is left out, and every
  // line after it is still read.
  payload.erase(payload.find_last_not_of('\0') + 1);
  lists.processDatabase = base::splitLines(payload);
  std::erase_if(lists.processDatabase,
                [](const std::string& line) { return line.find('\0') != std::string::npos; });
}

ProcessDatabaseIndex::ProcessDatabaseIndex(const std::vector<std::string>& lines,
                                           const platform::PathSyntax& syntax)
    : syntax_(syntax) {
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const std::string_view text = lines[line];
    const std::size_t eq = text.find('=');
    // Headings, blank lines and entries without a rating ("worker=") say nothing about any
    // path: they are left out, so that they can neither win over an earlier entry nor make a
    // lookup fail.
    if (eq == std::string_view::npos) continue;
    std::int32_t value = 0;
    try {
      value = parseInteger(text.substr(eq + 1));
    } catch (const ConversionError&) {
      continue;
    }
    const std::string name = base::asciiLower(text.substr(0, eq));
    if (hasDelimiter(name, syntax_)) {
      // A path that ends with the name has the name's final part as its own file-name part.
      buckets_[base::fileNamePart(name, syntax_)].suffixes.push_back({name, line, value});
    } else {
      Bucket& bucket = buckets_[name];
      bucket.hasFileEntry = true;
      bucket.fileLine = line;
      bucket.fileValue = value;
    }
  }
  for (auto& [key, bucket] : buckets_) {
    std::reverse(bucket.suffixes.begin(), bucket.suffixes.end());
    bucket.suffixes.shrink_to_fit();
  }
}

std::int32_t ProcessDatabaseIndex::lookup(std::string_view exePath) const {
  if (buckets_.empty()) return -1;
  std::string query = base::asciiLower(exePath);
  std::replace(query.begin(), query.end(), '=', '>');
  const auto found = buckets_.find(base::fileNamePart(query, syntax_));
  if (found == buckets_.end()) return -1;
  const Bucket& bucket = found->second;
  for (const SuffixEntry& entry : bucket.suffixes) {
    if (bucket.hasFileEntry && entry.line < bucket.fileLine) break;
    if (query.ends_with(entry.name)) return entry.value;
  }
  return bucket.hasFileEntry ? bucket.fileValue : -1;
}

std::string commentKeyPath() { return std::string(base::kToolKey) + "\\comment"; }

namespace {

constexpr std::uint32_t kEscapeBase = 0x10FF00;  // + a byte of 0x80 to 0xFF

// The length of the well-formed character at the front of `s`; 0 when there is none.
std::size_t characterLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s.front());
  const std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 0 || length > s.size()) return 0;
  return platform::text::isUtf8(s.substr(0, length)) ? length : 0;
}

}  // namespace

std::string commentValueName(std::string_view exePath) {
  std::string_view path = base::trim(exePath);
  std::string name;
  name.reserve(path.size());
  while (!path.empty()) {
    const std::size_t length = characterLength(path);
    if (length > 0) {
      name.append(path.substr(0, length));
      path.remove_prefix(length);
      continue;
    }
    const std::uint32_t code = kEscapeBase + static_cast<unsigned char>(path.front());
    name += static_cast<char>(0xF0 | (code >> 18));
    name += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    name += static_cast<char>(0x80 | (code & 0x3F));
    path.remove_prefix(1);
  }
  return name;
}

std::string pathOfCommentValueName(std::string_view valueName) {
  std::string path;
  path.reserve(valueName.size());
  while (!valueName.empty()) {
    const std::size_t length = std::max<std::size_t>(characterLength(valueName), 1);
    if (length == 4) {
      const auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(valueName[k]));
      };
      const std::uint32_t code = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                                 ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
      if (code >= kEscapeBase + 0x80) {
        path += static_cast<char>(code - kEscapeBase);
        valueName.remove_prefix(4);
        continue;
      }
    }
    path.append(valueName.substr(0, length));
    valueName.remove_prefix(length);
  }
  return path;
}

std::optional<std::int32_t> opinionRating(std::int32_t opinionIndex) {
  switch (opinionIndex) {
    case 0:
      return 50;
    case 1:
      return 0;
    case 2:
      return 100;
    case 3:
      return -1;
    default:
      return std::nullopt;
  }
}

std::int32_t getProcessRating(const ProcessDatabaseIndex& index, platform::Registry& registry,
                              std::string_view exePath) {
  std::int32_t result = index.lookup(exePath);
  // Only read: a rating asked for never creates the comment key, so that the listing and the
  // exporter leave the settings as they found them.
  const auto key = registry.openKey(platform::Hive::CurrentUser, commentKeyPath(), false);
  if (!key) return result;
  const std::string name = commentValueName(exePath);
  const std::optional<std::string> stored = key->readString(name);
  if (!stored) {
    if (key->valueExists(name)) {
      throw platform::RegistryError("comment value \"" + name + "\" is not a string value");
    }
    return result;
  }
  const std::size_t bar = stored->find('|');
  if (bar == std::string::npos) return result;
  if (const auto opinion = opinionRating(parseInteger(std::string_view(*stored).substr(0, bar)))) {
    result = *opinion;
  }
  return result;
}

}  // namespace knowledge
