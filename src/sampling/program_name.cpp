// SPDX-License-Identifier: MIT
#include "sampling/program_name.h"

#include <algorithm>
#include <array>

#include "base/text_utils.h"

namespace sampling {

namespace {

// How an interpreter's options are written.
enum class Style {
  Letters,  // POSIX: "-uB" is two flags, a value follows its letter or is the next word
  Words,    // each option is a whole word ("-jar", "--library-path")
};

// One interpreter and the syntax of its options. Letter sets apply to the Letters style; word
// lists (blank-separated) to both, for the long options.
struct Interpreter {
  std::string_view name;
  bool versioned;  // digits and dots may follow the name: "python3.11"
  Style style;
  std::string_view valueLetters;     // the value is the rest of the word, else the next word
  std::string_view attachedLetters;  // the value, if any, is the rest of the word
  std::string_view codeLetters;      // code or standard input instead of a file: nothing runs
  std::string_view moduleLetters;    // the value (rest or next word) is what runs
  std::string_view valueWords;       // the next word is the value
  std::string_view codeWords;
  std::string_view moduleWords;  // the next word is what runs
  bool firstWordMayBeProgram;    // wine's loader puts the program's path in the first word
};

constexpr std::string_view kShellValues = "--rcfile --init-file";

constexpr std::array<Interpreter, 23> kInterpreters = {{
    {"python", true, Style::Letters, "WXQ", "", "c", "m", "--check-hash-based-pycs", "", "", false},
    {"pypy", true, Style::Letters, "WXQ", "", "c", "m", "", "", "", false},
    {"perl", true, Style::Letters, "", "CdDiIlmMx0F", "eE", "", "", "", "", false},
    {"ruby", true, Style::Letters, "ICEr", "0FKTWx", "e", "", "", "", "", false},
    {"node", false, Style::Letters, "r", "", "ep", "",
     "--require --import --loader --experimental-loader --title --input-type", "--eval --print", "",
     false},
    {"nodejs", false, Style::Letters, "r", "", "ep", "",
     "--require --import --loader --experimental-loader --title --input-type", "--eval --print", "",
     false},
    {"lua", true, Style::Letters, "l", "", "e", "", "", "", "", false},
    {"luajit", true, Style::Letters, "lj", "", "e", "", "", "", "", false},
    {"php", true, Style::Letters, "cdz", "", "rBRE", "f", "", "", "", false},
    {"tclsh", true, Style::Words, "", "", "", "", "-encoding", "", "", false},
    {"wish", true, Style::Words, "", "", "", "", "-encoding", "", "", false},
    // A shell reading its commands from -c or from standard input (-s) runs no script.
    {"sh", false, Style::Letters, "oO", "", "cs", "", kShellValues, "", "", false},
    {"bash", false, Style::Letters, "oO", "", "cs", "", kShellValues, "", "", false},
    {"dash", false, Style::Letters, "o", "", "cs", "", "", "", "", false},
    {"ash", false, Style::Letters, "o", "", "cs", "", "", "", "", false},
    {"zsh", false, Style::Letters, "o", "", "cs", "", "", "", "", false},
    {"ksh", true, Style::Letters, "o", "", "cs", "", "", "", "", false},
    {"mksh", false, Style::Letters, "o", "", "cs", "", "", "", "", false},
    {"java", false, Style::Words, "", "", "", "",
     "-cp -classpath --class-path -p --module-path --upgrade-module-path --add-modules "
     "--limit-modules --enable-native-access",
     "", "-m --module -jar", false},
    {"javaw", false, Style::Words, "", "", "", "", "-cp -classpath --class-path -p --module-path",
     "", "-m --module -jar", false},
    {"wine", false, Style::Words, "", "", "", "", "", "", "", true},
    {"wine64", false, Style::Words, "", "", "", "", "", "", "", true},
    // The dynamic loader run as a program: ld-linux-x86-64.so.2 and its kin (see `find`).
    {"ld-linux", false, Style::Words, "", "", "", "",
     "--library-path --preload --argv0 --audit --glibc-hwcaps-prefix --glibc-hwcaps-mask", "", "",
     false},
}};

bool inList(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t blank = list.find(' ');
    if (list.substr(0, blank) == word) return true;
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
  return false;
}

bool isVersion(std::string_view s) {
  return !s.empty() && s.front() >= '0' && s.front() <= '9' &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

const Interpreter* find(std::string_view fileName) {
  if (base::endsWithNoCase(fileName, ".exe")) fileName.remove_suffix(4);
  // wine's loaders: wine-preloader, wine64-preloader.
  if (fileName.ends_with("-preloader"))
    fileName.remove_suffix(std::string_view("-preloader").size());
  for (const Interpreter& interpreter : kInterpreters) {
    if (interpreter.name == "ld-linux") {
      if (fileName.starts_with("ld-linux") || fileName == "ld.so") return &interpreter;
      continue;
    }
    if (fileName == interpreter.name) return &interpreter;
    if (interpreter.versioned && fileName.starts_with(interpreter.name) &&
        isVersion(fileName.substr(interpreter.name.size()))) {
      return &interpreter;
    }
  }
  return nullptr;
}

std::string_view lastPart(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The word after the options, walking from `words[1]`; "" when the options say nothing runs.
std::string afterOptions(const Interpreter& in, const std::vector<std::string>& words) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const auto next = [&]() -> std::string {
      return i + 1 < words.size() ? words[i + 1] : std::string();
    };
    if (word == "-") return {};  // standard input
    if (word == "--") return next();
    const bool option = word.size() > 1 && (word.front() == '-' || word.front() == '+');
    if (!option) return std::string(word);
    const std::string_view name = word.substr(0, word.find('='));
    const bool hasValue = name.size() != word.size();
    if (inList(in.codeWords, name)) return {};
    if (inList(in.moduleWords, name))
      return hasValue ? std::string(word.substr(name.size() + 1)) : next();
    if (inList(in.valueWords, name)) {
      if (!hasValue) ++i;
      continue;
    }
    if (in.style == Style::Words || word.starts_with("--")) continue;  // a flag
    // Letters: "-uBc" is -u, -B, then -c with the rest of the word or the next word as its value.
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char letter = word[k];
      const std::string_view rest = word.substr(k + 1);
      if (in.codeLetters.find(letter) != std::string_view::npos) return {};
      if (in.moduleLetters.find(letter) != std::string_view::npos) {
        return rest.empty() ? next() : std::string(rest);
      }
      if (in.valueLetters.find(letter) != std::string_view::npos) {
        if (rest.empty()) ++i;
        break;
      }
      if (in.attachedLetters.find(letter) != std::string_view::npos) break;
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool isInterpreter(std::string_view executableFileName) {
  return find(executableFileName) != nullptr;
}

namespace {

// A script handed over through a descriptor ("bash /dev/fd/3", "<(...)") has no file of its own:
// its path names only the pipe. Descriptors are named by number in a folder "fd", the process's
// own or another's, wherever the system keeps that folder.
bool isDescriptorPath(std::string_view path) {
  if (path == "/dev/stdin") return true;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size() || path.front() != '/') {
    return false;
  }
  const std::string_view number = path.substr(slash + 1);
  if (number.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return path.substr(0, slash + 1).ends_with("/fd/");
}

}  // namespace

std::string interpretedProgram(std::string_view executableFileName,
                               const std::vector<std::string>& words) {
  const Interpreter* in = find(executableFileName);
  if (in == nullptr || words.empty()) return {};
  std::string program = afterOptions(*in, words);
  // wine's loader rewrites its first word to the Windows program it runs; run as "wine x.exe"
  // the first word is wine itself.
  if (in->firstWordMayBeProgram) {
    const Interpreter* first = find(lastPart(words.front()));
    if ((first == nullptr || !first->firstWordMayBeProgram) && !lastPart(words.front()).empty()) {
      program = words.front();
    }
  }
  if (isDescriptorPath(program)) program.clear();
  return program;
}

std::optional<InterpretedName> interpretedName(platform::ProcessSource& processes,
                                               std::uint32_t processId, const std::string& exePath,
                                               const platform::PathSyntax& syntax) {
  const std::string exeName = base::fileNamePart(exePath, syntax);
  if (!isInterpreter(exeName)) return std::nullopt;
  const std::string program =
      interpretedProgram(exeName, splitCommandLine(processes.commandLine(processId)));
  const std::string_view key = lastPart(program);
  if (key.empty()) return std::nullopt;
  InterpretedName name;
  name.key = std::string(key);
  if (isAbsoluteProgramPath(program, syntax)) name.path = program;
  return name;
}

bool isAbsoluteProgramPath(std::string_view path, const platform::PathSyntax& syntax) {
  if (path.empty()) return false;
  return base::isPathDelimiter(path.front(), syntax) ||
         (syntax.driveColon && path.size() > 2 && path[1] == ':' &&
          base::isPathDelimiter(path[2], syntax));
}

ProgramIdentity describeProgram(platform::ProcessSource& processes, std::uint32_t processId,
                                const std::string& exePath, const std::string& exeName,
                                const platform::PathSyntax& syntax) {
  ProgramIdentity ordinary{exePath, exeName, false};
  const Interpreter* in = find(exeName);
  if (in == nullptr) return ordinary;
  std::string program =
      interpretedProgram(exeName, splitCommandLine(processes.commandLine(processId)));
  const std::string_view name = lastPart(program);
  if (name.empty()) return ordinary;
  ProgramIdentity identity{program, std::string(name), true};
  // wine's programs are named by their Windows paths, which no folder of this system completes.
  if (isAbsoluteProgramPath(program, syntax) || in->firstWordMayBeProgram) return identity;
  std::string folder = processes.workingFolder(processId);
  if (folder.empty()) return identity;
  std::string_view relative = program;
  while (relative.starts_with("./")) relative.remove_prefix(2);
  if (!base::isPathDelimiter(folder.back(), syntax)) folder += syntax.preferred;
  identity.path = folder + std::string(relative);
  return identity;
}

}  // namespace sampling
