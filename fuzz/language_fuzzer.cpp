// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the text catalogue. The input is cut at every byte 0x1E into parts:
// the chosen language file, the English file, the first and the second substitute. The files lie
// in the language folder of an in-memory system, the suite key names the chosen one, and the
// catalogue is loaded as at start-up; then the identifiers of the files' lines are looked up.
//
// Besides the sanitizers it checks what must hold for any input: loaded lines are trimmed, a text
// starts with no blank, holds "&" only doubled, does not depend on the case of the identifier,
// nor on the substitutes when it has no placeholder, and comes from the chosen language unless
// that has nothing for the identifier.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_registry.h"
#include "platform/registry.h"

namespace {

using platform::fake::FakeFileSystem;
using platform::fake::FakeRegistry;

constexpr char kPartEnd = '\x1E';
constexpr std::size_t kMaxLinesToLookUp = 24;
const std::string kToolDir = "/opt/quorvia/";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string withCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ampersandsDoubled(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    if (c == '&') {
      ++run;
    } else if (run % 2 != 0) {
      return false;
    } else {
      run = 0;
    }
  }
  return run % 2 == 0;
}

void checkLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    check(line.empty() || (!isBlankOrControl(line.front()) && !isBlankOrControl(line.back())));
  }
}

void checkLookup(const base::Environment& vars, const base::Environment& chosenOnly,
                 const base::Environment& englishOnly, std::string_view id, std::string_view first,
                 std::string_view second) {
  const std::string text = base::lookupText(vars, id, first, second);
  check(text.empty() || !isBlankOrControl(text.front()));
  check(ampersandsDoubled(text));
  check(base::lookupText(vars, withCase(id, true), first, second) == text);
  check(base::lookupText(vars, withCase(id, false), first, second) == text);
  // Substituting the placeholders by themselves leaves the text as the file has it.
  const std::string unsubstituted = base::lookupText(vars, id, "%s", "%s2");
  if (unsubstituted.find("%s") == std::string::npos) check(text == unsubstituted);
  const std::string chosen = base::lookupText(chosenOnly, id, first, second);
  check(text == chosen ||
        (chosen.empty() && text == base::lookupText(englishOnly, id, first, second)));
  // A text that counts has a form for every count, made as the plain text is.
  for (const std::int64_t count :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{11},
        std::int64_t{-1}, std::int64_t{1000000}, INT64_MAX, INT64_MIN}) {
    const std::string plural = base::lookupPlural(vars, id, count, first, second);
    // As the file has them (placeholders for themselves): a form wherever there is a text.
    check(unsubstituted.empty() || !base::lookupPlural(vars, id, count, "%s", "%s2").empty());
    check(plural.empty() || !isBlankOrControl(plural.front()));
    check(ampersandsDoubled(plural));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts =
      split(std::string_view(reinterpret_cast<const char*>(data), size), kPartEnd);
  parts.resize(std::max<std::size_t>(parts.size(), 4));

  FakeFileSystem files;
  FakeRegistry registry;
  files.addFile(kToolDir + "languages/chosen.lng", std::string(parts[0]));
  files.addFile(kToolDir + "languages/english.lng", std::string(parts[1]));
  registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)
      ->writeString("Language", "chosen.lng");

  base::Environment vars;
  vars.toolDir = kToolDir;
  vars.syntax = platform::PathSyntax{"/", '/', false};
  base::loadTextCatalogue(vars, files, registry);
  // Whatever its content, the chosen file is taken: nothing is said and English is not stored.
  check(vars.notices.empty());
  check(registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false)
            ->readString("Language") == "chosen.lng");
  checkLines(vars.languageTexts);
  checkLines(vars.englishTexts);
  // A locale names a folder of the help: letters, digits and "_" only.
  const std::string locale = base::catalogueLocale(vars);
  check(!locale.empty() && locale.size() <= 32);
  check(std::all_of(locale.begin(), locale.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }));
  static_cast<void>(base::catalogueIsRightToLeft(vars));

  base::Environment chosenOnly = vars;
  chosenOnly.englishTexts.clear();
  base::Environment englishOnly = vars;
  englishOnly.languageTexts.clear();

  for (std::size_t file = 0; file < 2; ++file) {
    const std::vector<std::string_view> lines = split(parts[file], '\n');
    for (std::size_t i = 0; i < lines.size() && i < kMaxLinesToLookUp; ++i) {
      std::string_view id = lines[i].substr(0, lines[i].find('='));
      checkLookup(vars, chosenOnly, englishOnly, id, parts[2], parts[3]);
      while (!id.empty() && isBlankOrControl(id.front())) id.remove_prefix(1);
      while (!id.empty() && isBlankOrControl(id.back())) id.remove_suffix(1);
      checkLookup(vars, chosenOnly, englishOnly, id, parts[2], parts[3]);
    }
  }
  checkLookup(vars, chosenOnly, englishOnly, parts[2], parts[3], parts[2]);
  return 0;
}
