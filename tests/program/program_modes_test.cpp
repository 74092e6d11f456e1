// SPDX-License-Identifier: MIT
// The built program run as a script or a user without a desktop would run it: the listing of
// `--list` with the test's own children in it, the options, and a start without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/environment.h"
#include "knowledge/process_database.h"
#include "platform/posix/sqlite_registry.h"
#include "support/private_x_server.h"
#include "support/test_support.h"

namespace {

const char* const kProgram = TM_BIN_DIR "/tasksmanager";

// One finished run of the program: how it ended and what it printed.
struct ProgramRun {
  int status = 0;
  std::string out;
  std::string err;

  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the program with `args` in an environment of the test's own: settings in `dir`, no
// display and no session bus unless `environment` sets them (nullopt unsets a variable).
ProgramRun runProgram(const testsupport::TempDir& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& environment = {}) {
  const std::string out = dir.file("out.txt");
  const std::string err = dir.file("err.txt");
  dir.write("home/.config/.keep", "");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    ::setenv("QUORVIA_USER_REGISTRY", dir.file("user.db").c_str(), 1);
    ::setenv("QUORVIA_MACHINE_REGISTRY", dir.file("machine.db").c_str(), 1);
    ::setenv("HOME", dir.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("home/.config").c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                             "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv{const_cast<char*>(kProgram)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(kProgram, argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  ::waitpid(pid, &run.status, 0);
  run.out = contents(out);
  run.err = contents(err);
  return run;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A text as the listing writes it.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr int kName = 0;
constexpr int kRating = 1;
constexpr int kExecutable = 2;
constexpr int kPriority = 3;
constexpr int kThreads = 4;
constexpr int kCpu = 5;
constexpr std::size_t kPid = 10;
constexpr std::size_t kUser = 11;
constexpr std::size_t kState = 12;
constexpr std::size_t kCommandLine = 13;
constexpr std::size_t kDiskIo = 14;
constexpr std::size_t kColumns = 16;

// The priority caption of this test's own nice value, which its children inherit (a test run
// under `nice` gives them a lower class).
std::string inheritedPriority() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (nice <= -10) return "High";
  if (nice < 0) return "AboveNormal";
  if (nice == 0) return "Normal";
  if (nice < 10) return "BelowNormal";
  return "Low";
}

TEST(ListingTest, ShowsTheTestsChildrenAsTheListShowsThem) {
  testsupport::TempDir dir;
  const std::string base = testsupport::uniqueName("tmlist");
  // File names as anyone may give them; the listing keeps each on its line and in its column,
  // and shows a direction control as the list does.
  struct Case {
    std::string file;
    std::string shownName;
  };
  const std::vector<Case> cases = {
      {base + "plain", base + "plain"},
      {base + "tab\there", base + "tab\there"},
      {base + "line\nbreak", base + "line\nbreak"},
      {base + "back\\slash", base + "back\\slash"},
      {base + "zz\u202Eexe.txt", base + "zz\u2039U+202E\u203Aexe.txt"},
  };
  std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
  for (const Case& c : cases) {
    children.push_back(std::make_unique<testsupport::ChildProcess>(
        dir, "/bin/sleep", c.file, std::vector<std::string>{"1000"}));
  }
  for (const auto& child : children) ASSERT_TRUE(child->waitUntilRunning());
  // The user's opinion of the first child: "dangerous" (opinion 2, rating 100).
  {
    platform::posix::SqliteRegistry registry(dir.file("user.db"), dir.file("machine.db"));
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true);
    ASSERT_TRUE(key);
    key->writeString(knowledge::commentValueName(children[0]->executable()), "2|mine");
  }

  const passwd* self = ::getpwuid(::getuid());
  ASSERT_NE(self, nullptr);
  const std::string userName = self->pw_name;

  const ProgramRun run = runProgram(dir, {"--list"});
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  const std::vector<std::string> lines = split(run.out, '\n');
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0],
      "Name\tRating\tExecutable\tPriority\tThreads\tCPU\tCPU Time\tMem Usage\tCompany\tStarted"
      "\tPID\tUser\tState\tCommand Line\tDisk I/O\tIntegrity");
  // A line may end in empty cells, which the split drops: at most 16 cells then.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(split(lines[i], '\t').size(), kColumns) << lines[i];
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), kColumns - 1) << lines[i];
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string path = escaped(dir.file(cases[k].shownName));
    std::vector<std::string> row;
    for (const std::string& line : lines) {
      const std::vector<std::string> cells = split(line, '\t');
      if (cells.size() > kExecutable && cells[kExecutable] == path) row = cells;
    }
    ASSERT_GE(row.size(), kDiskIo + 1) << path << "\n" << run.out;
    EXPECT_EQ(row[kName], escaped(cases[k].shownName));
    EXPECT_EQ(row[kRating], k == 0 ? "100" : "");
    EXPECT_EQ(row[kPriority], inheritedPriority());
    EXPECT_EQ(row[kThreads], "1");
    EXPECT_EQ(row[kCpu], "00");
    EXPECT_EQ(row[kPid], std::to_string(children[k]->pid()));
    EXPECT_EQ(row[kUser], userName);
    EXPECT_EQ(row[kState], "Sleeping");
    // The arguments after the program, as the details window shows them: after a quoted
    // program path, from the blank that follows it.
    EXPECT_EQ(row[kCommandLine].substr(row[kCommandLine].find_first_not_of(' ')), "1000");
    // The test's own children: their counters are readable, and sleeping reads nothing.
    EXPECT_EQ(row[kDiskIo], "0 B/s, 0 B/s");
  }
}

// The cells of the listing's line whose PID is `pid`; empty when there is none.
std::vector<std::string> rowOfProcess(const std::string& listing, pid_t pid) {
  for (const std::string& line : split(listing, '\n')) {
    const std::vector<std::string> cells = split(line, '\t');
    if (cells.size() > kPid && cells[kPid] == std::to_string(pid)) return cells;
  }
  return {};
}

// The processors whose time the machine's capacity counts: the "cpuN" lines of /proc/stat.
int processorsOfTheMachine() {
  std::ifstream stat("/proc/stat");
  int count = 0;
  for (std::string line; std::getline(stat, line);) {
    if (line.size() > 3 && line.rfind("cpu", 0) == 0 && line[3] >= '0' && line[3] <= '9') ++count;
  }
  return count;
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    ::usleep(10000);
  }
  return false;
}

constexpr std::size_t kIntegrity = 15;

// What the window shows after its first pass: the title of a program's X window as its name
// (when a display is reachable), the processor share of the interval (not since the process
// started), the integrity verdict of a program that runs from a temporary folder.
TEST(ListingTest, ShowsWhatTheWindowShowsAfterItsFirstPass) {
  if (!testsupport::PrivateXServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::PrivateXServer server;
  ASSERT_TRUE(server.startOnFreeNumber("320x240x24", 3000));
  testsupport::TempDir dir;
  const std::string windowed = testsupport::uniqueName("tmwindowed");
  const std::string title = "Quorvia listing " + windowed;
  testsupport::ChildProcess titled(dir, TM_X_WINDOW_CHILD, windowed,
                                   {server.display(), title, dir.file("ready")});
  // A loop of the test's own, ended with the test: one processor busy all the time.
  testsupport::ChildProcess busy(dir, "/bin/sh", testsupport::uniqueName("tmbusy"),
                                 {"-c", "while :; do :; done"});
  ASSERT_TRUE(titled.waitUntilRunning());
  ASSERT_TRUE(busy.waitUntilRunning());
  ASSERT_TRUE(waitForFile(dir.file("ready"), std::chrono::seconds(10)));

  const ProgramRun run = runProgram(dir, {"--list"}, {{"DISPLAY", server.display()}});
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  const std::vector<std::string> titledRow = rowOfProcess(run.out, titled.pid());
  ASSERT_GT(titledRow.size(), kName) << run.out;
  EXPECT_EQ(titledRow[kName], title);

  const std::vector<std::string> busyRow = rowOfProcess(run.out, busy.pid());
  ASSERT_GT(busyRow.size(), kCpu) << run.out;
  const double expected = 100.0 / processorsOfTheMachine();
  const int shown = std::stoi(busyRow[kCpu]);
  EXPECT_GE(shown, std::max(1.0, 0.5 * expected)) << busyRow[kCpu] << " of " << expected;
  EXPECT_LE(shown, 1.5 * expected + 1) << busyRow[kCpu] << " of " << expected;
  // The verdict of a program that runs from a temporary folder (where the test's folder is one).
  if (dir.path().rfind("/tmp/", 0) == 0) {
    ASSERT_GT(busyRow.size(), kIntegrity) << run.out;
    EXPECT_EQ(busyRow[kIntegrity], "unusual place");
  }

  // Without a display there are no windows: the row is named by its executable.
  const ProgramRun bare = runProgram(dir, {"--list"});
  ASSERT_TRUE(bare.exitedWith(0)) << bare.status << bare.err;
  const std::vector<std::string> bareRow = rowOfProcess(bare.out, titled.pid());
  ASSERT_GT(bareRow.size(), kName) << bare.out;
  EXPECT_EQ(bareRow[kName], windowed);
}

// A package's program bigger than the integrity check compares in one pass: the listing waits
// for the comparison instead of showing a verdict that is still to come.
TEST(ListingTest, WaitsForTheIntegrityVerdictOfEveryRow) {
  const std::string program = TM_LARGE_PACKAGED_PROGRAM;
  struct stat st {};
  if (program.rfind("/usr/", 0) != 0 || ::stat(program.c_str(), &st) != 0 ||
      st.st_size <= (std::int64_t{32} << 20)) {
    GTEST_SKIP() << "no packaged program over 32 MiB: " << program;
  }
  testsupport::TempDir dir;
  // The compiler proper, waiting for its source on a pipe that this test holds open.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "-quiet", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  struct Ended {
    pid_t pid;
    int pipe;
    ~Ended() {
      ::close(pipe);
      ::kill(pid, SIGKILL);  // the test's own child, not reaped yet: its id is still its own
      ::waitpid(pid, nullptr, 0);
    }
  } ended{child, input[1]};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code error;
  const std::string link = "/proc/" + std::to_string(child) + "/exe";
  while (std::filesystem::read_symlink(link, error) != std::filesystem::path(program) &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(10000);
  }

  const ProgramRun run = runProgram(dir, {"--list"});
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  const std::vector<std::string> row = rowOfProcess(run.out, child);
  ASSERT_GT(row.size(), kExecutable) << run.out;
  EXPECT_EQ(row[kExecutable], program);
  const std::string verdict = row.size() > kIntegrity ? row[kIntegrity] : std::string();
  EXPECT_EQ(verdict.find("still being checked"), std::string::npos) << verdict;
}

// The listing only reads the settings: its first run on a machine creates no settings file (nor
// its folder), and a later one adds no key or value to a settings file that exists.
TEST(ListingTest, WritesNoSettings) {
  testsupport::TempDir dir;
  const std::string user = dir.file("settings/user/registry.db");
  const std::string machine = dir.file("settings/machine/registry.db");
  const std::map<std::string, std::optional<std::string>> stores = {
      {"QUORVIA_USER_REGISTRY", user}, {"QUORVIA_MACHINE_REGISTRY", machine}};
  const ProgramRun first = runProgram(dir, {"--list"}, stores);
  ASSERT_TRUE(first.exitedWith(0)) << first.status << first.err;
  EXPECT_GT(split(first.out, '\n').size(), 1u) << first.out;
  struct stat info {};
  EXPECT_NE(::stat(dir.file("settings").c_str(), &info), 0) << "the listing made a settings folder";

  {
    platform::posix::SqliteRegistry registry(user, machine);
    auto key = registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true);
    ASSERT_TRUE(key);
    key->writeString("Language", "klingon.lng");  // no such file: the texts are English
  }
  const ProgramRun later = runProgram(dir, {"--list"}, stores);
  ASSERT_TRUE(later.exitedWith(0)) << later.status << later.err;
  EXPECT_NE(later.err.find("klingon.lng"), std::string::npos) << later.err;
  EXPECT_GT(split(later.out, '\n').size(), 1u) << later.out;
  platform::posix::SqliteRegistry registry(user, machine);
  auto suite = registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false);
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->valueNames(), std::vector<std::string>{"Language"});
  EXPECT_EQ(suite->readString("Language"), "klingon.lng");
  for (const std::string& path : {std::string(base::kSuiteSettingsKey), std::string(base::kToolKey),
                                  knowledge::commentKeyPath()}) {
    EXPECT_EQ(registry.openKey(platform::Hive::CurrentUser, path, false), nullptr) << path;
  }
  EXPECT_EQ(::stat(machine.c_str(), &info), -1);
}

TEST(ListingTest, OptionsOtherThanTheToolsAndQtsAreUsageErrors) {
  testsupport::TempDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"-x"},
                                             {"stray"},
                                             {"--list", "--bogus"},
                                             {"--platform"},
                                             {"--metrics"},
                                             {"--metrics", "0"},
                                             {"--metrics", "::1:80"},
                                             {"--metrics", "host:"},
                                             {"--enforce-blocked"},
                                             {"--list", "--enforce-blocked"}}) {
    const ProgramRun run = runProgram(dir, args);
    EXPECT_TRUE(run.exitedWith(2)) << args[0] << " " << run.status;
    EXPECT_NE(run.err.find("Usage: tasksmanager"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ProgramRun help = runProgram(dir, {"--help"});
  EXPECT_TRUE(help.exitedWith(0));
  for (const char* option : {"--list", "--metrics", "--enforce-blocked", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << help.out;
  }
}

// An X display number that no server on this machine has.
std::string unusedDisplay() {
  for (int number = 700 + ::getpid() % 200;; ++number) {
    struct stat st {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (::stat(socket.c_str(), &st) != 0 && ::stat(lock.c_str(), &st) != 0) {
      return ":" + std::to_string(number);
    }
  }
}

TEST(NoDisplayTest, SaysPlainlyThatItNeedsADesktopAndEndsWithoutACore) {
  testsupport::TempDir dir;
  const std::vector<std::map<std::string, std::optional<std::string>>> cases = {
      {},
      {{"QT_QPA_PLATFORM", "xcb"}},
      {{"QT_QPA_PLATFORM", "wayland;xcb"}},
      {{"DISPLAY", unusedDisplay()}},
  };
  for (const auto& environment : cases) {
    const std::string what = environment.empty()
                                 ? std::string("nothing set")
                                 : environment.begin()->first + "=" + *environment.begin()->second;
    const ProgramRun run = runProgram(dir, {}, environment);
    EXPECT_FALSE(WIFSIGNALED(run.status)) << what << ": signal " << WTERMSIG(run.status);
    EXPECT_TRUE(run.exitedWith(1)) << what << ": " << run.status;
    EXPECT_NE(run.err.find("needs a graphical desktop session (an X11 display)"), std::string::npos)
        << what << ": " << run.err;
    EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << what << ": " << run.err;
  }
}

}  // namespace
