// SPDX-License-Identifier: MIT
// The built program on an X server of the test's own: stored settings in, a blocked child ended,
// the window closed through the window manager protocol, settings out. Screenshots of every step
// go to a folder under $TMPDIR whose path the test prints.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/private_x_server.h"

#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToolKey = "Software\\Morvane\\Quorvia\\TasksManager";

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Waits for our own child `pid` to end; its exit status, or nothing on timeout.
std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// The test's own connection to the server: finds the tool's window, closes it as a window
// manager would ask, and takes screenshots.
class Display {
 public:
  explicit Display(const std::string& name) {
    xcb_ = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(xcb_) == 0) {
      screen_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
    }
  }
  ~Display() { xcb_disconnect(xcb_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool ok() const { return xcb_connection_has_error(xcb_) == 0 && screen_ != nullptr; }

  xcb_atom_t atom(std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // The mapped top-level window whose _NET_WM_PID is `pid`, once there is one. Without a window
  // manager the top-level windows are the root's children.
  std::optional<xcb_window_t> waitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      for (const xcb_window_t window : rootChildren()) {
        if (mapped(window) && cardinalOf(window, pidAtom) == static_cast<std::uint32_t>(pid)) {
          return window;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  void sendDeleteWindow(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends it to the client that created the window.
    xcb_send_event(xcb_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(xcb_);
  }

  bool screenshot(const std::string& path) {
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(xcb_,
                            xcb_get_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                                          screen_->width_in_pixels, screen_->height_in_pixels, ~0u),
                            nullptr);
    if (reply == nullptr) return false;
    // Depth 24 comes as 32 bits per pixel, blue first: Qt's RGB32 on a little-endian machine.
    const QImage image(xcb_get_image_data(reply), screen_->width_in_pixels,
                       screen_->height_in_pixels, QImage::Format_RGB32);
    const bool saved = image.copy().save(QString::fromStdString(path), "PNG");
    std::free(reply);
    return saved;
  }

 private:
  // The top-level windows: the root's children and, under a window manager that puts each in a
  // frame of its own, the frames' children.
  std::vector<xcb_window_t> rootChildren() {
    std::vector<xcb_window_t> windows = childrenOf(screen_->root);
    for (std::size_t i = 0, frames = windows.size(); i < frames; ++i) {
      for (const xcb_window_t inner : childrenOf(windows[i])) windows.push_back(inner);
    }
    return windows;
  }

  std::vector<xcb_window_t> childrenOf(xcb_window_t parent) {
    std::vector<xcb_window_t> children;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(xcb_, xcb_query_tree(xcb_, parent), nullptr);
    if (tree == nullptr) return children;
    const xcb_window_t* first = xcb_query_tree_children(tree);
    children.assign(first, first + xcb_query_tree_children_length(tree));
    std::free(tree);
    return children;
  }

  bool mapped(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(xcb_, xcb_get_window_attributes(xcb_, window), nullptr);
    const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return mapped;
  }

  std::optional<std::uint32_t> cardinalOf(xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  }

  xcb_connection_t* xcb_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

// A settings database in the documented file format, written and read with plain SQLite.
class SettingsFile {
 public:
  explicit SettingsFile(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
  }
  ~SettingsFile() { sqlite3_close(db_); }
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  void createSchema() {
    exec(
        "PRAGMA user_version = 1;"
        "CREATE TABLE keys (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
        "CREATE TABLE vals (id INTEGER PRIMARY KEY,"
        " key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data,"
        " UNIQUE (key_id, name));");
  }

  // Creates `path` and its parents as keys of their own.
  void addKey(const std::string& path) {
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
      run("INSERT OR IGNORE INTO keys (path) VALUES (?1)", {path.substr(0, end)});
      if (end == std::string::npos) break;
    }
  }

  void addString(const std::string& key, const std::string& name, const std::string& data) {
    addKey(key);
    run("INSERT INTO vals (key_id, name, type, data)"
        " SELECT id, ?2, 1, ?3 FROM keys WHERE path = ?1",
        {key, name, data});
  }

  // The value's type and data as text; nothing when the value is not stored.
  std::optional<std::pair<int, std::string>> Value(const std::string& key,
                                                   const std::string& name) {
    std::optional<std::pair<int, std::string>> value;
    sqlite3_stmt* statement = prepare(
        "SELECT vals.type, CAST(vals.data AS TEXT) FROM vals JOIN keys ON keys.id = vals.key_id"
        " WHERE keys.path = ?1 AND vals.name = ?2",
        {key, name});
    if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      value.emplace(sqlite3_column_int(statement, 0), text ? text : "");
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << error;
    sqlite3_free(error);
  }

  sqlite3_stmt* prepare(const char* sql, const std::vector<std::string>& arguments) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
      return nullptr;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      sqlite3_bind_text(statement, static_cast<int>(i + 1), arguments[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    return statement;
  }

  void run(const char* sql, const std::vector<std::string>& arguments) {
    sqlite3_stmt* statement = prepare(sql, arguments);
    if (statement != nullptr && sqlite3_step(statement) != SQLITE_DONE) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
  }

  sqlite3* db_ = nullptr;
};

// One run of the built tool on `display`, its settings in `dir`; its output goes to a file.
// `environment` sets further variables (nullopt unsets one).
class Tool {
 public:
  Tool(const testsupport::TempDir& dir, const std::string& display, const std::string& log,
       const std::map<std::string, std::optional<std::string>>& environment = {})
      : log_(log) {
    const std::string user = dir.file("user.db");
    const std::string machine = dir.file("machine.db");
    const std::string home = dir.file("home");
    dir.write("home/.config/.keep", "");
    // Under LeakSanitizer: D-Bus keeps a buffer of its own until the process ends, which would
    // turn the exit status into a leak report.
    dir.write("lsan.supp", "leak:libdbus-1.so\n");
    const std::string suppressions = "suppressions=" + dir.file("lsan.supp");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("QUORVIA_USER_REGISTRY", user.c_str(), 1);
      ::setenv("QUORVIA_MACHINE_REGISTRY", machine.c_str(), 1);
      // Nothing of the real user's configuration reaches the run.
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (home + "/.config").c_str(), 1);
      ::setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
      ::unsetenv("XAUTHORITY");
      ::unsetenv("WAYLAND_DISPLAY");
      for (const auto& [name, value] : environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      const char* program = TM_BIN_DIR "/tasksmanager";
      ::execl(program, program, nullptr);
      ::_exit(127);
    }
  }
  ~Tool() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);  // our own child, left running by a failed check
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  pid_t pid() const { return pid_; }

  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    const std::optional<int> status = waitForChildExit(pid_, timeout);
    exited_ = status.has_value();
    return status;
  }

  std::string output() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string log_;
};

// The processes whose parent is this test, with their names.
std::map<pid_t, std::string> childrenOfThisProcess() {
  std::map<pid_t, std::string> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) children[pid] = stat.substr(open + 1, close - open - 1);
  }
  ::closedir(proc);
  return children;
}

bool hasExited(testsupport::ChildProcess& child, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (child.reap()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::PrivateXServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(exists(TM_BIN_DIR "/tasksmanager"));
    ASSERT_TRUE(server_.startOnFreeNumber("1024x768x24", 3000));
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tm-e2e-shots-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    shots_ = pattern;
    std::cout << "screenshots: " << shots_ << '\n';
  }

  void shot(Display& display, const std::string& step) {
    EXPECT_TRUE(display.screenshot(shots_ + "/" + std::to_string(++shot_) + "-" + step + ".png"))
        << step;
  }

  testsupport::PrivateXServer server_;
  testsupport::TempDir dir_;
  std::string shots_;
  int shot_ = 0;
};

TEST_F(EndToEndTest, BlocksStoredNameAndKeepsSettingsAcrossRuns) {
  const std::string blockedName = testsupport::uniqueName("tme2eblocked");
  const std::string column = std::string(kToolKey) + "\\Column";
  {
    SettingsFile user(dir_.file("user.db"));
    user.createSchema();
    user.addString(std::string(kToolKey) + "\\Blocked", blockedName, "1");
    // Out of order, so only a layout that was read and written again comes back in order.
    user.addString(column, "", "9,6,3,1,0");
    SettingsFile machine(dir_.file("machine.db"));
    machine.createSchema();
  }
  Display display(server_.display());
  ASSERT_TRUE(display.ok());
  const std::string log = dir_.file("tool.log");

  {
    // The window's own log says when its first population is over: on a busy machine that may
    // take far longer than the refresh pass and block step the test then waits for.
    const std::string timing = dir_.file("timing.log");
    Tool tool(dir_, server_.display(), log, {{"TASKSMANAGER_TIMING_LOG", timing}});
    const std::optional<xcb_window_t> window = display.waitForWindowOf(tool.pid(), 30s);
    ASSERT_TRUE(window) << tool.output();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    const auto populated = [&] {
      std::ifstream in(timing);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      return text.find("first-population-end") != std::string::npos;
    };
    while (!populated()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "no first population" << tool.output();
      std::this_thread::sleep_for(100ms);
    }
    shot(display, "started");

    testsupport::ChildProcess blocked(dir_, "/bin/sleep", blockedName, {"1000"});
    testsupport::ChildProcess other(dir_, "/bin/sleep", testsupport::uniqueName("tme2efree"),
                                    {"1000"});
    ASSERT_TRUE(blocked.waitUntilRunning());
    ASSERT_TRUE(other.waitUntilRunning());
    shot(display, "children-started");
    // A refresh pass lists the child, then the next block step ends it.
    EXPECT_TRUE(hasExited(blocked, 10s)) << blockedName;
    shot(display, "blocked-ended");
    // Two more refresh passes and block steps with the other child listed.
    EXPECT_FALSE(hasExited(other, 2500ms));

    display.sendDeleteWindow(*window);
    const std::optional<int> status = tool.waitForExit(20s);
    ASSERT_TRUE(status) << tool.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << tool.output();
    shot(display, "closed");
  }
  {
    SettingsFile user(dir_.file("user.db"));
    EXPECT_EQ(user.Value(column, ""), std::make_pair(1, std::string("0,1,3,6,9")));
    EXPECT_EQ(user.Value(kToolKey, "Alwaysontop"), std::make_pair(4, std::string("0")));
    EXPECT_TRUE(user.Value(std::string(kToolKey) + "\\Blocked", blockedName));
  }

  {
    Tool tool(dir_, server_.display(), log);
    const std::optional<xcb_window_t> window = display.waitForWindowOf(tool.pid(), 30s);
    ASSERT_TRUE(window) << tool.output();
    std::this_thread::sleep_for(1s);
    shot(display, "second-start");
    display.sendDeleteWindow(*window);
    const std::optional<int> status = tool.waitForExit(20s);
    ASSERT_TRUE(status) << tool.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << tool.output();
    shot(display, "second-closed");
  }
  SettingsFile user(dir_.file("user.db"));
  EXPECT_EQ(user.Value(column, ""), std::make_pair(1, std::string("0,1,3,6,9")));
  EXPECT_TRUE(user.Value(std::string(kToolKey) + "\\Blocked", blockedName));
}

// A window manager of the test's own on the private display (its configuration from an empty
// home), ended by the id it was started with.
class WindowManager {
 public:
  WindowManager(const testsupport::TempDir& dir, const std::string& display) {
    const std::string home = dir.file("wm-home");
    dir.write("wm-home/.keep", "");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      ::execl(kProgram, kProgram, nullptr);
      ::_exit(127);
    }
  }
  ~WindowManager() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);  // our own child
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  static constexpr const char* kProgram = "/usr/bin/jwm";
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// Under a window manager that draws a frame, the window opens where it closed: the placement
// stored at close is the one restored at start, run after run (no creeping by the frame).
TEST_F(EndToEndTest, OpensWhereItClosedUnderAWindowManager) {
  if (::access(WindowManager::kProgram, X_OK) != 0) GTEST_SKIP() << "jwm is not installed";
  const std::string placed = "100,60,700,500,0";
  {
    SettingsFile user(dir_.file("user.db"));
    user.createSchema();
    user.addString(kToolKey, "WindowPlacement", placed);
    SettingsFile machine(dir_.file("machine.db"));
    machine.createSchema();
  }
  WindowManager manager(dir_, server_.display());
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(manager.running());
  Display display(server_.display());
  ASSERT_TRUE(display.ok());
  const std::string log = dir_.file("tool.log");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    Tool tool(dir_, server_.display(), log);
    const std::optional<xcb_window_t> window = display.waitForWindowOf(tool.pid(), 30s);
    ASSERT_TRUE(window) << tool.output();
    std::this_thread::sleep_for(2s);  // mapped, framed and placed by the window manager
    shot(display, "placed-" + std::to_string(run));
    display.sendDeleteWindow(*window);
    const std::optional<int> status = tool.waitForExit(20s);
    ASSERT_TRUE(status) << tool.output();
    SettingsFile user(dir_.file("user.db"));
    EXPECT_EQ(user.Value(kToolKey, "WindowPlacement"), std::make_pair(1, placed));
  }
}

// Without a session bus, D-Bus would autolaunch a dbus-daemon on the first request, and that
// daemon outlives the tool: a start and a close leave nothing running.
TEST_F(EndToEndTest, StartsNothingThatOutlivesItWithoutASessionBus) {
  // Whatever the tool's descendants leave behind becomes this test's child, so only processes
  // that the test itself started are looked at (and ended).
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  // Where the machine has no dbus-launch, a stand-in found on the PATH records that it was asked.
  const std::string calls = dir_.file("dbus-launch.calls");
  dir_.write("bin/dbus-launch", "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexit 1\n");
  ASSERT_EQ(::chmod(dir_.file("bin/dbus-launch").c_str(), 0700), 0);
  const char* path = std::getenv("PATH");
  const std::map<std::string, std::optional<std::string>> environment = {
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"PATH", dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
  Display display(server_.display());
  ASSERT_TRUE(display.ok());
  const std::map<pid_t, std::string> before = childrenOfThisProcess();
  {
    Tool tool(dir_, server_.display(), dir_.file("tool.log"), environment);
    const std::optional<xcb_window_t> window = display.waitForWindowOf(tool.pid(), 30s);
    ASSERT_TRUE(window) << tool.output();
    display.sendDeleteWindow(*window);
    const std::optional<int> status = tool.waitForExit(20s);
    ASSERT_TRUE(status) << tool.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << tool.output();
  }
  std::string left;
  for (const auto& [pid, name] : childrenOfThisProcess()) {
    if (before.count(pid) != 0) continue;
    left += std::to_string(pid) + " " + name + "\n";
    ::kill(pid, SIGKILL);  // a descendant of the tool, which this test started
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(left, "");
  std::ifstream asked(calls);
  EXPECT_FALSE(asked.is_open()) << "dbus-launch was run: "
                                << std::string(std::istreambuf_iterator<char>(asked), {});
}

}  // namespace
