// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_syntax.h"
#include "platform/process_source.h"

// What a process is named after when its executable is an interpreter or a loader: every
// python3, perl, sh, java or wine process would otherwise look alike, while the user knows them
// by the script or program they run.
namespace sampling {

/// The words of a command line as `ProcessSource::commandLine` joins them: split at blanks, a
/// part in double quotes kept in its word without the quotes.
std::vector<std::string> splitCommandLine(std::string_view line);

/// Whether an executable of this file name runs scripts or programs that its command line
/// names: python, perl, ruby, node, lua, php, tclsh, the POSIX shells, java, wine and the
/// dynamic loader. Versioned names count ("python3.11", "perl5.36.0"), and so does a ".exe"
/// suffix.
bool isInterpreter(std::string_view executableFileName);

/// The script, module or program that an interpreter runs, as its command line `words` (the
/// interpreter's own word first) name it: the first word after the interpreter's options and
/// their values (`python3 -u /usr/bin/tool` gives "/usr/bin/tool"); the module of `-m` (python)
/// or `--module` (java); the jar of `java -jar`; for wine, the Windows program (its first
/// word, which wine's loader rewrites to the program's path, else the first argument). Empty
/// when the executable is no interpreter, or when it runs no file: code given on the command
/// line (`-c`, `-e`), standard input (`-`, /dev/stdin) or a descriptor's pipe (a number in a
/// folder "fd", as /dev/fd/3), an interactive shell.
std::string interpretedProgram(std::string_view executableFileName,
                               const std::vector<std::string>& words);

/// What a process that an interpreter runs is named after.
struct InterpretedName {
  /// The key of its name in the window-title list: the file name of the program it runs, the
  /// path cut at "/" (and at "\" too, for the Windows programs of wine).
  std::string key;
  /// The program's path when the command line gives it in full ("/usr/bin/tool"), so that its
  /// version information may name it; else empty.
  std::string path;
};

/// For a process whose executable (`exePath`) is an interpreter: the program it runs, read from
/// its command line. `std::nullopt` for any other executable (its command line is not read),
/// and when the interpreter runs no file. Any thread.
std::optional<InterpretedName> interpretedName(platform::ProcessSource& processes,
                                               std::uint32_t processId, const std::string& exePath,
                                               const platform::PathSyntax& syntax);

/// The program a process is, as its row names it and every action on the row reaches it.
struct ProgramIdentity {
  /// The program's path: absolute where the system tells enough to make it so; for a Windows
  /// program of wine, the path as Windows spells it ("C:\\windows\\notepad.exe").
  std::string path;
  /// Its file name (the path cut at "/", and at "\\" for wine's programs).
  std::string name;
  /// The program is not the executable: an interpreter or a loader runs it.
  bool interpreted = false;
};

/// Whether `path` is absolute in `syntax`: it begins with a delimiter, or with a drive ("C:\\")
/// where drives are spelled.
bool isAbsoluteProgramPath(std::string_view path, const platform::PathSyntax& syntax);

/// The program of the process `processId` whose executable has the path `exePath` and the file
/// name `exeName`: for an interpreter that runs a script or a loader that runs a program (see
/// `interpretedProgram`) that script or program, a relative path completed with the process's
/// working folder (`ProcessSource::workingFolder`) when the system tells it (else kept as the
/// command line gives it); for any other process, or an interpreter that runs no file, the
/// executable (`exePath`, `exeName`). The one description of a new row's program, made before the
/// row is appended. Any thread.
ProgramIdentity describeProgram(platform::ProcessSource& processes, std::uint32_t processId,
                                const std::string& exePath, const std::string& exeName,
                                const platform::PathSyntax& syntax);

}  // namespace sampling
