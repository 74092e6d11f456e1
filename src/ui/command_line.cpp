// SPDX-License-Identifier: MIT
#include "ui/command_line.h"

#include <array>
#include <cstddef>

namespace ui {

namespace {

// The length of the white-space character at `at`, 0 when there is none: the ASCII controls
// from tab to carriage return, the space, and the UTF-8 forms of Unicode's other separators.
std::size_t spaceLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::array<std::string_view, 19> kWideSpaces = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (c < 0xC2) return 0;
  for (const std::string_view space : kWideSpaces) {
    if (text.substr(at, space.size()) == space) return space.size();
  }
  return 0;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  int quotes = 0;  // double quotes in a row just read
  bool quoted = false;
  for (std::size_t i = 0; i < command.size();) {
    if (command[i] == '"') {
      if (++quotes == 3) {
        quotes = 0;
        word += '"';
      }
      ++i;
      continue;
    }
    // One quote opens or closes; two in a row leave the state as it was.
    if (quotes == 1) quoted = !quoted;
    quotes = 0;
    const std::size_t space = quoted ? 0 : spaceLength(command, i);
    if (space > 0) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += space;
    } else {
      word += command[i];
      ++i;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace ui
