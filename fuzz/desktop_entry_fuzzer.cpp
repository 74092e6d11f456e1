// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the reader of desktop entries. The input is cut at the first byte 0x1E
// into two .desktop files of the same ID: the user's and the system's.
//
// Each part is parsed as a file and as an Exec value; what comes out must come out again from a
// file written back with the escapes and quotes of the format, and must not change when later
// groups or repeated keys follow. Then both files go into two applications folders of a fresh
// temporary folder: only the user's entry may stand for the ID when it parses, and a shown entry
// must be the one that launches its absolute program.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/desktop_entries.h"
#include "temp_folder.h"

namespace {

using platform::posix::DesktopEntries;
using platform::posix::DesktopEntry;

constexpr std::size_t kMaxEntryBytes = 256u << 10;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A string value that unescapes to `text`.
std::string escapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case ' ':
        out += "\\s";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An Exec value whose program is `program`: one quoted word, escaped for the quoting rules and
// then as a string value. Blanks may stay as they are inside the quotes. With `argument`, the
// program is handed a word that is no option.
std::string execValue(std::string_view program, bool argument = false) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += argument ? "\" --fuzz argument %U" : "\" --fuzz %U";
  std::string out;
  for (char c : quoted) {
    if (c == '\\' || c == '\n' || c == '\t' || c == '\r') {
      out += escapeValue(std::string_view(&c, 1));
    } else {
      out += c;
    }
  }
  return out;
}

bool isEnv(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return (slash == std::string_view::npos ? program : program.substr(slash + 1)) == "env";
}

std::string write(const DesktopEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeValue(entry.name) + "\n";
  for (const auto& [locale, name] : entry.localisedNames) {
    text += "Name[" + locale + "]=" + escapeValue(name) + "\n";
  }
  text += "Icon=" + escapeValue(entry.icon) + "\n";
  if (!entry.program.empty()) {
    text += "Exec=" + execValue(entry.program, entry.runsArgument) + "\n";
  }
  text += "TryExec=" + escapeValue(entry.tryExec) + "\n";
  text += std::string("Hidden=") + (entry.hidden ? "true" : "false") + "\n";
  text += std::string("NoDisplay=") + (entry.noDisplay ? "1" : "0") + "\n";
  const auto list = [](const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& name : names) value += name + ";";
    return value;
  };
  if (entry.hasOnlyShowIn) text += "OnlyShowIn=" + list(entry.onlyShowIn) + "\n";
  if (!entry.notShowIn.empty()) text += "NotShowIn=" + list(entry.notShowIn) + "\n";
  return text;
}

void checkExec(std::string_view exec) {
  const std::string program = DesktopEntries::execProgram(exec);
  if (program.empty() || isEnv(program)) return;
  check(DesktopEntries::execProgram(execValue(program)) == program);
  // env's assignments are words with "=", its options words that start with "-".
  if (program.front() != '-' && program.find('=') == std::string::npos) {
    check(DesktopEntries::execProgram("env A=1 B=2 " + execValue(program)) == program);
  }
}

// What the writer above gives back: its Exec carries arguments of its own ("--fuzz ... %U"), and
// it writes the desktop lists only where their names need no escapes.
std::optional<DesktopEntry> asWritten(std::optional<DesktopEntry> entry) {
  if (!entry) return entry;
  entry->arguments.clear();
  const auto plain = [](const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [](const std::string& name) {
      return !name.empty() && name.find_first_of(";\\\n\r\t") == std::string::npos &&
             name.front() != ' ' && name.back() != ' ';
    });
  };
  if (!plain(entry->onlyShowIn) || !plain(entry->notShowIn)) {
    entry->onlyShowIn.clear();
    entry->notShowIn.clear();
    entry->hasOnlyShowIn = false;
  }
  return entry;
}

std::optional<DesktopEntry> checkParse(std::string_view text) {
  std::optional<DesktopEntry> entry = DesktopEntries::parse(text);
  if (!entry) return entry;
  check(entry->id.empty() && entry->file.empty());
  if (isEnv(entry->program)) return entry;
  const std::optional<DesktopEntry> expected = asWritten(entry);
  const std::string written = write(*expected);
  check(asWritten(DesktopEntries::parse(written)) == expected);
  // A key's first occurrence counts, and other groups are not read. (Without a program the
  // written file has no Exec, and a later one would count.)
  const std::string more = written + "Name=Later\nHidden=true\n" +
                           (entry->program.empty() ? "" : "Exec=/bin/later\n") +
                           "[Desktop Action x]\nType=Link\n[Desktop Entry]\nIcon=later\n";
  check(asWritten(DesktopEntries::parse("[Other]\nType=Link\nName=x\n" + more)) == expected);
  return entry;
}

void checkFolders(const std::vector<std::string_view>& files) {
  const fuzzing::TempFolder tree("desktop-fuzz");
  if (tree.path().empty()) return;
  std::optional<DesktopEntry> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string file =
        tree.write("share" + std::to_string(i) + "/applications/app.desktop", files[i]);
    if (!expected) {
      expected = DesktopEntries::parse(files[i].substr(0, kMaxEntryBytes));
      if (expected) {
        expected->id = "app.desktop";
        expected->file = file;
      }
    }
  }
  // The search path names a folder without programs, so that bare names launch nothing.
  const DesktopEntries entries(
      {tree.path() + "/share0/applications", tree.path() + "/share1/applications"},
      tree.path() + "/share0");
  const std::vector<DesktopEntry>& found = entries.entries();
  check(found.size() == (expected ? 1u : 0u));
  if (!expected) return;
  check(found[0] == *expected);
  // An entry that hands its program an argument launches its TryExec only, unless that is the
  // same program.
  const auto normal = [](const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
  };
  std::vector<std::string> launched;
  if (!expected->runsArgument) launched.push_back(normal(expected->program));
  if (!(expected->runsArgument && expected->tryExec == expected->program)) {
    launched.push_back(normal(expected->tryExec));
  }
  for (const std::string& program : {expected->program, expected->tryExec}) {
    if (program.empty() || program.front() != '/') continue;
    const bool launches = !expected->hidden && std::find(launched.begin(), launched.end(),
                                                         normal(program)) != launched.end();
    // The entry may still be passed over for its Exec arguments or the current desktop, which
    // this does not model; it never launches what the rules above rule out.
    const DesktopEntry* chosen = entries.entryLaunching(program);
    check(chosen == nullptr || (launches && chosen == &found[0]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> files{input};
  if (const std::size_t cut = input.find('\x1E'); cut != std::string_view::npos) {
    files = {input.substr(0, cut), input.substr(cut + 1)};
  }
  for (std::string_view file : files) {
    checkParse(file);
    checkExec(file);
  }
  checkFolders(files);
  return 0;
}
