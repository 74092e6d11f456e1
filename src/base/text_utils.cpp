// SPDX-License-Identifier: MIT
#include "base/text_utils.h"

#include "platform/plain_text.h"

namespace base {

// Trims, folds, compares, replaces and splits text, and takes paths apart by a syntax the caller
// passes in. The trimming functions return views into the caller's text, which must outlive the
// result; the functions that return strings copy. The path functions share one backward search for
// the last separator, so folderPart and fileNamePart joined give the original path again.
std::string_view trimLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isBlankOrControl(text[start])) ++start;
  return text.substr(start);
}

std::string_view trimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && isBlankOrControl(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trimRight(trimLeft(text)); }

char asciiLower(char c) { return platform::text::asciiLower(c); }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return platform::text::equalsNoCase(a, b);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction below would wrap for a suffix
  // longer than the text.
  return suffix.size() <= text.size() &&
         equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position without moving pos forward, so the loop below
  // would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Resumes behind the whole match, so matches do not overlap: "aaa" with "aa" replaced by "b"
    // gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool isPathDelimiter(char c, const platform::PathSyntax& syntax) {
  return syntax.delimiters.find(c) != std::string::npos;
}

namespace {
std::size_t lastSeparator(std::string_view path, const platform::PathSyntax& syntax) {
  // i stays one above the index it tests, so the unsigned counter can stop at 0 without wrapping.
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (isPathDelimiter(c, syntax) || (syntax.driveColon && c == ':')) return i - 1;
  }
  return std::string_view::npos;
}
}  // namespace

std::string fileNamePart(std::string_view path, const platform::PathSyntax& syntax) {
  const std::size_t sep = lastSeparator(path, syntax);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string folderPart(std::string_view path, const platform::PathSyntax& syntax) {
  const std::size_t sep = lastSeparator(path, syntax);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string fileExtension(std::string_view path, const platform::PathSyntax& syntax) {
  const std::string name = fileNamePart(path, syntax);
  // Only the file name is searched, so a dot in a folder name does not count. "a.tar.gz" gives
  // ".gz" and ".profile" gives ".profile".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string withTrailingDelimiter(std::string_view path, const platform::PathSyntax& syntax) {
  std::string out(path);
  if (out.empty() || !isPathDelimiter(out.back(), syntax)) out.push_back(syntax.preferred);
  return out;
}

}  // namespace base
