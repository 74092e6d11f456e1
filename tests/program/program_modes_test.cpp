// SPDX-License-Identifier: MIT
// The built program run as a script or a user without a desktop would run it: the listing of
// `--list` with the test's own children in it, the options, and a start without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
ProgramRun runCommand(const testsupport::TempDir& dir, const std::string& program,
                      const std::vector<std::string>& args,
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
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  ::waitpid(pid, &run.status, 0);
  run.out = contents(out);
  run.err = contents(err);
  return run;
}

ProgramRun runProgram(const testsupport::TempDir& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& environment = {}) {
  return runCommand(dir, kProgram, args, environment);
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
constexpr std::size_t kColumns = 17;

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
      "\tPID\tUser\tState\tCommand Line\tDisk I/O\tIntegrity\tPrivate Memory");
  // A line may end in empty cells, which the split drops: at most 17 cells then.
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
                                             {"--list", "--enforce-blocked"},
                                             {"--web.config.file", "web.yml"},
                                             {"--metrics", "9", "--web.config.file"},
                                             {"--metrics", "9", "--web.timeout", "0"},
                                             {"--metrics", "9", "--web.max-connections=x"},
                                             {"--web.max-connections-per-address", "4"},
                                             {"--find-open"},
                                             {"--find-open="},
                                             {"--find-open", "x", "--no-headers"},
                                             {"--no-headers", "--format=json", "--find-open", "x"},
                                             {"--find-open", "x", "--pid=1"}}) {
    const ProgramRun run = runProgram(dir, args);
    EXPECT_TRUE(run.exitedWith(2)) << args[0] << " " << run.status;
    EXPECT_NE(run.err.find("Usage: tasksmanager"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ProgramRun help = runProgram(dir, {"--help"});
  EXPECT_TRUE(help.exitedWith(0));
  for (const char* option : {"--list", "--find-open", "--metrics", "--enforce-blocked",
                             "--web.config.file", "--web.timeout", "--help"}) {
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
    EXPECT_NE(run.err.find("needs a graphical desktop session (an X11 or Wayland display)"), std::string::npos)
        << what << ": " << run.err;
    EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << what << ": " << run.err;
  }
}

// --- The listing for scripts: raw formats, chosen columns and rows, and the shell around it.

// The rows of a JSON listing as python3's json module reads them (strictly: a listing that is no
// valid JSON fails the test), one line per row: "pid<TAB>key=value..." for `keys`, each value as
// JSON again.
std::map<std::string, std::string> jsonRowOf(const testsupport::TempDir& dir,
                                             const std::string& listingFile, pid_t pid,
                                             std::string& error) {
  const std::string script =
      "import json,sys\n"
      "rows=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "assert isinstance(rows,list)\n"
      "keys=None\n"
      "for r in rows:\n"
      "  assert keys is None or list(r.keys())==keys, 'keys differ between rows'\n"
      "  keys=list(r.keys())\n"
      "  if r['pid']==int(sys.argv[2]):\n"
      "    for k,v in r.items(): print(k+'\\t'+json.dumps(v))\n";
  dir.write("read_listing.py", script);
  const ProgramRun run = runCommand(
      dir, "/usr/bin/python3", {dir.file("read_listing.py"), listingFile, std::to_string(pid)});
  std::map<std::string, std::string> row;
  if (!run.exitedWith(0)) {
    error = run.err;
    return row;
  }
  for (const std::string& line : split(run.out, '\n')) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) row[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return row;
}

// A script the test runs with the system's shell, ended with the test: its own child, not reaped
// before the kill, so its id is still its own.
class ShellScript {
 public:
  explicit ShellScript(const std::string& script) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::execl("/bin/sh", "/bin/sh", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ShellScript() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ShellScript(const ShellScript&) = delete;
  ShellScript& operator=(const ShellScript&) = delete;
  pid_t pid() const { return pid_; }
  // Runs once the shell has read its script: its command line names the script.
  bool waitUntilRunning(const std::string& script) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
      const std::string line((std::istreambuf_iterator<char>(in)), {});
      if (line.find(script) != std::string::npos) return true;
      ::usleep(10000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// An opinion given to a script rates that script's rows only: not the other scripts of its
// interpreter, nor the interpreter's own processes.
TEST(ListingTest, TheOpinionOfAScriptRatesThatScriptOnly) {
  testsupport::TempDir dir;
  const std::string judged = dir.file(testsupport::uniqueName("tmjudged") + ".sh");
  const std::string other = dir.file(testsupport::uniqueName("tmother") + ".sh");
  dir.write(std::filesystem::path(judged).filename().string(), "while :; do sleep 1; done\n");
  dir.write(std::filesystem::path(other).filename().string(), "while :; do sleep 1; done\n");
  ShellScript first(judged);
  ShellScript second(judged);
  ShellScript unjudged(other);
  ASSERT_TRUE(first.waitUntilRunning(judged));
  ASSERT_TRUE(second.waitUntilRunning(judged));
  ASSERT_TRUE(unjudged.waitUntilRunning(other));
  {
    platform::posix::SqliteRegistry registry(dir.file("user.db"), dir.file("machine.db"));
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true);
    ASSERT_TRUE(key);
    key->writeString(knowledge::commentValueName(judged), "2|mine");  // dangerous: 100
  }
  const ProgramRun run =
      runProgram(dir, {"--list", "--format=json", "--columns=pid,name,rating,user_opinion"});
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  dir.write("listing.json", run.out);
  struct Expected {
    pid_t pid;
    const char* rating;
    const char* opinion;
  };
  for (const Expected& e :
       {Expected{first.pid(), "100", "true"}, Expected{second.pid(), "100", "true"},
        Expected{unjudged.pid(), "null", "false"}}) {
    std::string error;
    const auto row = jsonRowOf(dir, dir.file("listing.json"), e.pid, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(row.empty()) << e.pid << "\n" << run.out;
    EXPECT_EQ(row.at("rating"), e.rating) << row.at("name");
    EXPECT_EQ(row.at("user_opinion"), e.opinion) << row.at("name");
  }
  // No row of the shell itself took the script's opinion.
  const std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
  std::size_t opinions = 0;
  for (std::size_t at = run.out.find("\"user_opinion\":true"); at != std::string::npos;
       at = run.out.find("\"user_opinion\":true", at + 1)) {
    ++opinions;
  }
  EXPECT_EQ(opinions, 2u) << shell << "\n" << run.out;
}

// The resident set that ps gives, in bytes.
std::uint64_t residentBytesByPs(pid_t pid) {
  const std::string command = "ps -o rss= -p " + std::to_string(pid);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buffer[64] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::stoull(buffer) * 1024 : 0;
}

// Waits until the process's command line starts with `argv0` and a zero byte.
bool waitForArgv0(pid_t pid, const std::string& argv0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string line = contents("/proc/" + std::to_string(pid) + "/cmdline");
    if (line.rfind(argv0 + '\0', 0) == 0) return true;
    ::usleep(10000);
  }
  return false;
}

// JSON that parses, with the raw values of a child of the test: its resident bytes as ps reads
// them at the same moment, its command line with the argv[0] it was started with (`exec -a`), a
// name from outside with control bytes and a byte that is not UTF-8.
TEST(ScriptListingTest, JsonGivesRawValuesThatPsAndTheKernelConfirm) {
  testsupport::TempDir dir;
  const std::string base = testsupport::uniqueName("tmjson");
  const std::string oddName = base + "\x01q\"\xff";
  testsupport::ChildProcess odd(dir, "/bin/sleep", oddName, {"1000"});
  const std::string argv0 = base + "-custom zero";
  testsupport::ChildProcess renamed(dir, "/bin/bash", base + "sh",
                                    {"-c", "exec -a '" + argv0 + "' /bin/sleep 1000"});
  ASSERT_TRUE(odd.waitUntilRunning());
  ASSERT_TRUE(waitForArgv0(renamed.pid(), argv0));

  const ProgramRun run = runProgram(dir, {"--list", "--format=json"});
  const std::uint64_t psBytes = residentBytesByPs(odd.pid());
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  dir.write("listing.json", run.out);
  std::string error;
  const auto row = jsonRowOf(dir, dir.file("listing.json"), odd.pid(), error);
  ASSERT_FALSE(row.empty()) << error << run.out.substr(0, 2000);
  EXPECT_EQ(row.at("pid"), std::to_string(odd.pid()));
  EXPECT_EQ(row.at("resident_bytes"), std::to_string(psBytes));
  EXPECT_GT(psBytes, 0u);
  EXPECT_EQ(row.at("threads"), "1");
  EXPECT_EQ(row.at("state"), "\"sleeping\"");
  EXPECT_EQ(row.at("uid"), std::to_string(::getuid()));
  errno = 0;
  EXPECT_EQ(row.at("nice"), std::to_string(getpriority(PRIO_PROCESS, 0)));
  EXPECT_EQ(row.at("user_opinion"), "false");
  EXPECT_EQ(row.at("integrity_pending"), "false");
  // python's json.dumps writes non-ASCII as \u escapes: the bad byte came out as U+FFFD.
  EXPECT_EQ(row.at("executable"), "\"" + dir.file(base) + "\\u0001q\\\"\\ufffd\"");
  // An ISO 8601 time with its offset.
  const std::string started = row.at("started");
  ASSERT_EQ(started.size(), 27u) << started;
  EXPECT_EQ(started[11], 'T') << started;
  EXPECT_TRUE(started[20] == '+' || started[20] == '-') << started;
  EXPECT_EQ(row.at("cpu").find_first_not_of("0123456789.e-"), std::string::npos) << row.at("cpu");

  const auto renamedRow = jsonRowOf(dir, dir.file("listing.json"), renamed.pid(), error);
  ASSERT_FALSE(renamedRow.empty()) << error;
  EXPECT_EQ(renamedRow.at("command_line"), "\"\\\"" + argv0 + "\\\" 1000\"");
}

// --columns chooses and orders the columns in every format; --no-headers drops the header line;
// an unknown key is a usage error.
TEST(ScriptListingTest, ColumnsAndHeadersAreWhatWasAskedFor) {
  testsupport::TempDir dir;
  const std::string name = testsupport::uniqueName("tmcols");
  testsupport::ChildProcess child(dir, "/bin/sleep", name, {"1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  const std::string pid = std::to_string(child.pid());
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"--format=tsv", "--columns=name,pid,threads"},
       "name\tpid\tthreads\n" + name + "\t" + pid + "\t1\n"},
      {{"--format", "tsv", "--columns", "pid,priority", "--no-headers"}, pid + "\tnormal\n"},
      {{"--columns=pid,name", "--format=text"}, "PID\tName\n" + pid + "\t" + name + "\n"},
      {{"--columns=threads,pid", "--no-headers"}, "1\t" + pid + "\n"},
      {{"--format=json", "--columns=pid,name"},
       "[\n{\"pid\":" + pid + ",\"name\":\"" + name + "\"}\n]\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--list", "--pid=" + pid};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = runProgram(dir, args);
    EXPECT_TRUE(run.exitedWith(0)) << c.args[0] << " " << run.status << run.err;
    if (getpriority(PRIO_PROCESS, 0) != 0 && c.expected.find("normal") != std::string::npos) {
      continue;  // a test run under nice gives its children another class
    }
    EXPECT_EQ(run.out, c.expected) << c.args[0];
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--list", "--columns=pid,bogus"},
                                             {"--list", "--columns="},
                                             {"--list", "--columns=pid,,name"},
                                             {"--list", "--format=tsv", "--columns=disk_io"},
                                             {"--list", "--columns=nice"},
                                             {"--list", "--format=xml"},
                                             {"--list", "--pid=12x"},
                                             {"--columns=pid"},
                                             {"--no-headers"}}) {
    const ProgramRun run = runProgram(dir, args);
    EXPECT_TRUE(run.exitedWith(2)) << args.back() << " " << run.status;
    EXPECT_NE(run.err.find("Usage: tasksmanager"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// --name matches the program name as a whole shell pattern, letter case aside as the find bar
// compares; nothing matched ends with status 1, as pgrep does.
TEST(ScriptListingTest, NamePatternChoosesRowsAndSaysWhenNoneMatched) {
  testsupport::TempDir dir;
  const std::string name = testsupport::uniqueName("tmglob");
  testsupport::ChildProcess child(dir, "/bin/sleep", name + "Ab", {"1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string pattern;
    bool matches;
  };
  const std::vector<Case> cases = {
      {name + "Ab", true},
      {upper + "AB", true},
      {name + "*", true},
      {"*" + name.substr(2) + "?b", true},
      {name + "[a-c][!x]", true},
      {name + "[^a]b", false},
      {name, false},
      {name + "Ab?", false},
      {name.substr(1) + "Ab", false},
  };
  for (const Case& c : cases) {
    const ProgramRun run = runProgram(
        dir, {"--list", "--format=tsv", "--columns=pid", "--no-headers", "--name=" + c.pattern});
    if (c.matches) {
      EXPECT_TRUE(run.exitedWith(0)) << c.pattern << " " << run.status << run.err;
      EXPECT_EQ(run.out, std::to_string(child.pid()) + "\n") << c.pattern;
    } else {
      EXPECT_TRUE(run.exitedWith(1)) << c.pattern << " " << run.status << run.err;
      EXPECT_EQ(run.out, "") << c.pattern;
    }
  }
  const ProgramRun gone = runProgram(dir, {"--list", "--pid=4294967295", "--no-headers"});
  EXPECT_TRUE(gone.exitedWith(1)) << gone.status;
  EXPECT_EQ(gone.out, "");
}

TEST(ScriptListingTest, VersionNamesTheToolAndItsQt) {
  testsupport::TempDir dir;
  const ProgramRun run = runProgram(dir, {"--version"});
  EXPECT_TRUE(run.exitedWith(0)) << run.status;
  EXPECT_EQ(run.out, std::string("tasksmanager ") + TM_VERSION + " (Qt " + TM_QT_VERSION + ")\n");
  EXPECT_EQ(run.err, "");
}

// A reader that stops early (`| head -1`) is no failure: no message, status 0, for each format.
TEST(ScriptListingTest, AClosedPipeEndsQuietly) {
  testsupport::TempDir dir;
  for (const std::string format : {"text", "tsv", "json"}) {
    const ProgramRun run =
        runCommand(dir, "/bin/bash",
                   {"-c", std::string("set -o pipefail; ") + kProgram +
                              " --list --format=" + format + " | head -c 1 >/dev/null"});
    EXPECT_TRUE(run.exitedWith(0)) << format << " " << run.status << run.err;
    EXPECT_EQ(run.err, "") << format;
  }
  const ProgramRun help = runCommand(
      dir, "/bin/bash", {"-c", std::string("set -o pipefail; ") + kProgram + " --help | head -1"});
  EXPECT_TRUE(help.exitedWith(0)) << help.status << help.err;
}

// The shell completes the options, the formats and the column keys.
TEST(ScriptListingTest, BashCompletesTheOptionsAndTheColumnKeys) {
  testsupport::TempDir dir;
  const std::string script = TM_SOURCE_DIR "/packaging/tasksmanager.bash-completion";
  const std::string complete =
      "source '" + script +
      "'; complete -p tasksmanager; "
      "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); "
      "_tasksmanager; echo \"${COMPREPLY[*]}\"; }; "
      "t tasksmanager ''; t tasksmanager --format = j; t tasksmanager --columns=pid,resident_b";
  const ProgramRun run = runCommand(dir, "/bin/bash", {"-c", complete});
  ASSERT_TRUE(run.exitedWith(0)) << run.status << run.err;
  const std::vector<std::string> lines = split(run.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "complete -F _tasksmanager tasksmanager");
  for (const char* option :
       {"--list", "--format=", "--columns=", "--no-headers", "--pid=", "--name=", "--metrics",
        "--enforce-blocked", "--web.config.file", "--web.max-connections",
        "--web.max-connections-per-address", "--web.timeout", "--version", "--help"}) {
    EXPECT_NE((" " + lines[1] + " ").find(std::string(" ") + option + " "), std::string::npos)
        << option << ": " << lines[1];
  }
  EXPECT_EQ(lines[2], "json");
  EXPECT_EQ(lines[3], "--columns=pid,resident_bytes");
}

// The text listing's dates and figures follow the user's LC_TIME and LC_NUMERIC; the C locale
// writes them as before. The German locale is compiled into the test's folder (LOCPATH).
TEST(ScriptListingTest, TextFollowsTheUsersLocale) {
  testsupport::TempDir dir;
  const ProgramRun made = runCommand(dir, "/usr/bin/localedef",
                                     {"-i", "de_DE", "-f", "UTF-8", dir.file("de_DE.UTF-8")});
  if (!made.exitedWith(0)) GTEST_SKIP() << "no de_DE locale source: " << made.err;
  // A child of a size whose kilobytes need a group separator.
  testsupport::ChildProcess child(dir, "/bin/bash", testsupport::uniqueName("tmlocale"),
                                  {"-c", "x=$(printf '%*s' 3000000 ''); sleep 1000"});
  ASSERT_TRUE(child.waitUntilRunning());
  const std::vector<std::string> args = {"--list", "--pid=" + std::to_string(child.pid()),
                                         "--columns=started,resident_bytes", "--no-headers"};
  ::usleep(300000);  // the string is built
  const ProgramRun c = runProgram(dir, args);
  const ProgramRun german = runProgram(dir, args,
                                       {{"LC_ALL", std::nullopt},
                                        {"LANG", "C.UTF-8"},
                                        {"LOCPATH", dir.path()},
                                        {"LC_TIME", "de_DE.UTF-8"},
                                        {"LC_NUMERIC", "de_DE.UTF-8"}});
  ASSERT_TRUE(c.exitedWith(0)) << c.err;
  ASSERT_TRUE(german.exitedWith(0)) << german.err;
  const std::vector<std::string> cCells = split(split(c.out, '\n').at(0), '\t');
  const std::vector<std::string> deCells = split(split(german.out, '\n').at(0), '\t');
  ASSERT_EQ(cCells.size(), 2u) << c.out;
  ASSERT_EQ(deCells.size(), 2u) << german.out;
  // "01/04/27 18:58:29" and "04.01.2027 18:58:29": the same moment in two forms.
  ASSERT_EQ(cCells[0].size(), 17u) << cCells[0];
  EXPECT_EQ(cCells[0][2], '/');
  ASSERT_EQ(deCells[0].size(), 19u) << deCells[0];
  EXPECT_EQ(deCells[0].substr(0, 6), cCells[0].substr(3, 2) + "." + cCells[0].substr(0, 2) + ".");
  EXPECT_EQ(deCells[0].substr(8), cCells[0].substr(6)) << deCells[0] << " " << cCells[0];
  // "5432 KB" and "5.432 KB".
  const std::string kilobytes = cCells[1].substr(0, cCells[1].find(' '));
  ASSERT_GE(kilobytes.size(), 4u) << cCells[1];
  EXPECT_EQ(kilobytes.find_first_not_of("0123456789"), std::string::npos) << cCells[1];
  const std::string grouped =
      kilobytes.substr(0, kilobytes.size() - 3) + "." + kilobytes.substr(kilobytes.size() - 3);
  // The two runs read the memory a moment apart; a steady child keeps its size.
  EXPECT_EQ(deCells[1], grouped + " KB") << german.out;
}

}  // namespace
