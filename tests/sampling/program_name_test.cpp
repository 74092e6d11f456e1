// SPDX-License-Identifier: MIT
#include "sampling/program_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_process_source.h"

namespace {

using sampling::interpretedProgram;
using sampling::isInterpreter;
using sampling::splitCommandLine;

TEST(ProgramName, SplitsTheCommandLineAsItWasJoined) {
  // Quotes group words and are removed. The two blanks before `""` separate only once, while `""`
  // itself stays as an empty argument, so five arguments come out.
  EXPECT_EQ(splitCommandLine("python3 \"/opt/my tools/run.py\" -v  \"\" x"),
            (std::vector<std::string>{"python3", "/opt/my tools/run.py", "-v", "", "x"}));
  EXPECT_TRUE(splitCommandLine("").empty());
}

// What an interpreter or loader runs, by its command line.
TEST(ProgramName, ProgramOfEachInterpreter) {
  struct Case {
    // This name selects the rules, not the first word of the command line, which may differ:
    // `dash` started as `sh`, or a Wine loader whose first word is already the Windows program.
    const char* executable;  // the file name of the process's executable
    const char* commandLine;
    const char* program;  // empty: the process is named after its executable
  };
  // The cases turn on which options take a value. In `python3 -u -W ignore -X dev /usr/bin/tool
  // arg`, `ignore` and `dev` belong to their options, so the first free word is `/usr/bin/tool`. A
  // value may also be attached, as in `-uBWerror` or `-mvenv`, and `--` ends the options, so
  // `-odd-name.py` counts as a script. Options that carry code or read standard input leave the
  // result empty.
  const Case cases[] = {
      {"python3", "/usr/bin/python3 /usr/bin/foo --bar", "/usr/bin/foo"},
      {"python3.11", "python3 -u -W ignore -X dev /usr/bin/tool arg", "/usr/bin/tool"},
      {"python3", "python3 -uBWerror script.py", "script.py"},
      {"python3", "python3 -m http.server 8000", "http.server"},
      {"python3", "python3 -mvenv env", "venv"},
      {"python3", "python3 -c \"import x; x.run()\"", ""},
      {"python3", "python3 -", ""},
      {"python3", "python3", ""},
      {"python3", "python3 -- -odd-name.py", "-odd-name.py"},
      {"python.exe", "C:\\Python\\python.exe C:\\tools\\job.py", "C:\\tools\\job.py"},
      {"perl", "/usr/bin/perl -w /usr/sbin/tool", "/usr/sbin/tool"},
      {"perl5.36.0", "perl -Mfeature=say -I/opt/lib job.pl", "job.pl"},
      {"perl", "perl -e print", ""},
      {"bash", "/bin/bash /usr/bin/startup.sh --now", "/usr/bin/startup.sh"},
      {"sh", "sh -e -o pipefail ./run.sh", "./run.sh"},
      {"bash", "bash +o history --rcfile /etc/rc job.sh", "job.sh"},
      {"bash", "-bash", ""},
      {"dash", "sh -c \"sleep 1\" name", ""},
      {"bash", "bash -s arg", ""},
      {"bash", "bash -l", ""},
      // A script read through a descriptor has no name of its own.
      {"bash", "bash /dev/fd/3", ""},
      {"bash", "bash /proc/self/fd/63 x", ""},
      {"bash", "bash /proc/4711/fd/5", ""},
      {"bash", "bash /home/ann/fd/run.sh", "/home/ann/fd/run.sh"},
      {"bash", "bash /home/ann/fd/", "/home/ann/fd/"},
      {"perl", "perl /dev/stdin", ""},
      {"bash", "bash /proc/sys/run.sh", "/proc/sys/run.sh"},
      {"ruby3.1", "ruby -I lib -rjson app.rb", "app.rb"},
      {"node", "node --require ./hook.js --inspect server.js", "server.js"},
      {"node", "node -e 1", ""},
      {"node", "node --eval=1", ""},
      {"java", "java -Xmx1g -cp lib/* -jar /opt/app/tool.jar --x", "/opt/app/tool.jar"},
      {"java", "java -Dx=y --module-path mods -m app.mod/app.Main", "app.mod/app.Main"},
      {"java", "java -cp . org.example.Main", "org.example.Main"},
      {"wine64-preloader", "C:\\windows\\system32\\notepad.exe",
       "C:\\windows\\system32\\notepad.exe"},
      {"wine64-preloader", "\"C:\\Program Files\\App\\app.exe\" /x",
       "C:\\Program Files\\App\\app.exe"},
      {"wine64", "wine notepad.exe", "notepad.exe"},
      {"wine", "/usr/bin/wine64 --version", ""},
      {"ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2 --library-path /opt/lib /opt/bin/prog",
       "/opt/bin/prog"},
      {"php8.2", "php -d x=1 -f index.php", "index.php"},
      {"tclsh8.6", "tclsh -encoding utf-8 app.tcl", "app.tcl"},
      {"lua5.4", "lua -l socket main.lua", "main.lua"},
      // Not interpreters, or names that only look like them.
      {"sleep", "sleep 1000", ""},
      {"pythonista", "pythonista x.py", ""},
      {"python3-config", "python3-config --libs", ""},
      {"bashful", "bashful script", ""},
  };
  for (const Case& c : cases) {
    // The split runs here too, so a case can also fail on its quoting. The message names the case
    // because the loop adds no trace of its own.
    EXPECT_EQ(interpretedProgram(c.executable, splitCommandLine(c.commandLine)), c.program)
        << c.executable << ": " << c.commandLine;
  }
  // A version after the name does not stop the match, whereas `pythonista` and `python3-config` in
  // the table above do not match.
  EXPECT_TRUE(isInterpreter("python3.12"));
  EXPECT_TRUE(isInterpreter("ld-linux.so.2"));
  EXPECT_FALSE(isInterpreter("sleep"));
}

TEST(ProgramName, NameOfARunningProcess) {
  platform::fake::FakeProcessSource processes;
  const platform::PathSyntax linux{"/", '/', false};
  // Every process gets `python3` as its `exeFile`, even the Wine one. The results below still
  // differ by the executable path handed to `of`, so that path decides which rules apply.
  const auto add = [&](std::uint32_t id, const std::string& commandLine) {
    platform::fake::FakeProcess p;
    p.processId = id;
    p.exeFile = "python3";
    p.commandLine = commandLine;
    processes.add(p);
  };
  add(10, "/usr/bin/python3 /usr/bin/foo");
  add(11, "python3 -m http.server");
  add(12, "python3 -c pass");
  add(13, "wine64-preloader C:\\windows\\notepad.exe");

  const auto of = [&](std::uint32_t id, const std::string& exePath) {
    return sampling::interpretedName(processes, id, exePath, linux);
  };
  // The result is optional and is dereferenced on the next lines, so an empty one has to end the
  // test here.
  ASSERT_TRUE(of(10, "/usr/bin/python3.11"));
  // `key` is the last component of the script's path, while `path` keeps the whole of it.
  EXPECT_EQ(of(10, "/usr/bin/python3.11")->key, "foo");
  EXPECT_EQ(of(10, "/usr/bin/python3.11")->path, "/usr/bin/foo");
  ASSERT_TRUE(of(11, "/usr/bin/python3"));
  EXPECT_EQ(of(11, "/usr/bin/python3")->key, "http.server");
  // A module started with `-m` is known by name only, so there is a key but no path.
  EXPECT_EQ(of(11, "/usr/bin/python3")->path, "");
  // `-c` runs code from the command line, so there is no program to name and no result, although
  // the executable is an interpreter.
  EXPECT_FALSE(of(12, "/usr/bin/python3"));
  ASSERT_TRUE(of(13, "/usr/lib/wine/wine64-preloader"));
  // The name is cut at the backslash even though the syntax passed in separates with a slash. The
  // Windows path is not given as `path`, which stays empty.
  EXPECT_EQ(of(13, "/usr/lib/wine/wine64-preloader")->key, "notepad.exe");
  EXPECT_EQ(of(13, "/usr/lib/wine/wine64-preloader")->path, "");
  EXPECT_FALSE(of(10, "/usr/bin/sleep"));  // not an interpreter: its command line is not read
}

}  // namespace

// The program of a row: the script or Windows program that an interpreter runs, a relative
// script completed with the process's working folder, else the executable itself.
struct ProgramCase {
  // Used unchanged as the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* label;
  const char* exePath;
  const char* commandLine;
  // Completes a relative script only. `./run.sh` in `/home/u` becomes `/home/u/run.sh` without the
  // `./`, and `/srv/` with its final slash gives no double slash. When it is empty, `run.pl` stays
  // relative.
  const char* workingFolder;
  const char* path;
  const char* name;
  // Tells whether a program was found behind the interpreter, not whether the executable is one:
  // `sh -c` and a login `-bash` expect false and keep the shell's own path and name.
  bool interpreted;
};

class DescribeProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(DescribeProgram, NamesWhatTheProcessRuns) {
  const ProgramCase& c = GetParam();
  platform::fake::FakeProcessSource processes;
  platform::fake::FakeProcess p;
  p.processId = 40;
  // Keeps what follows the last slash, so `/usr/bin/python3.11` gives `python3.11`. Without a
  // slash, `npos + 1` wraps to 0 and the whole string is kept.
  p.exeFile = std::string(c.exePath).substr(std::string(c.exePath).rfind('/') + 1);
  p.executablePath = c.exePath;
  p.commandLine = c.commandLine;
  p.workingFolder = c.workingFolder;
  processes.add(p);
  const platform::PathSyntax syntax{"/", '/', false};
  // Unlike `interpretedName`, this returns an identity in every case, falling back to the
  // executable when no script or Windows program is found.
  const sampling::ProgramIdentity program =
      sampling::describeProgram(processes, 40, c.exePath, p.exeFile, syntax);
  // For a Windows program the full path is expected here, where `interpretedName` leaves it empty.
  // Blanks, brackets and a line break in a script's name must come through unchanged.
  EXPECT_EQ(program.path, c.path);
  EXPECT_EQ(program.name, c.name);
  EXPECT_EQ(program.interpreted, c.interpreted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeProgram,
    ::testing::Values(
        ProgramCase{"ordinary", "/usr/bin/gedit", "/usr/bin/gedit a.txt", "/home/u",
                    "/usr/bin/gedit", "gedit", false},
        ProgramCase{"absoluteScript", "/usr/bin/dash", "/bin/sh /opt/job.sh", "/home/u",
                    "/opt/job.sh", "job.sh", true},
        ProgramCase{"relativeScript", "/usr/bin/bash", "bash ./run.sh x", "/home/u",
                    "/home/u/run.sh", "run.sh", true},
        ProgramCase{"relativeInAFolder", "/usr/bin/python3.11", "python3 -u \"tools/a b.py\"",
                    "/srv/", "/srv/tools/a b.py", "a b.py", true},
        ProgramCase{"noWorkingFolder", "/usr/bin/perl", "perl run.pl", "", "run.pl", "run.pl",
                    true},
        ProgramCase{"codeOnTheCommandLine", "/usr/bin/dash", "sh -c \"while :; do :; done\"",
                    "/home/u", "/usr/bin/dash", "dash", false},
        ProgramCase{"interactiveShell", "/usr/bin/bash", "-bash", "/root", "/usr/bin/bash", "bash",
                    false},
        ProgramCase{"hostileName", "/usr/bin/dash", "sh \"/tmp/x) (y\n.sh\"", "/",
                    "/tmp/x) (y\n.sh", "x) (y\n.sh", true},
        ProgramCase{"windowsProgram", "/usr/lib/wine/wine64-preloader", "C:\\windows\\notepad.exe",
                    "/home/u", "C:\\windows\\notepad.exe", "notepad.exe", true}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) { return param.param.label; });
