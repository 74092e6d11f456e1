// SPDX-License-Identifier: MIT
#include "platform/posix/x11_window_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/private_x_server.h"

namespace {

using platform::TopLevelWindow;
using platform::posix::X11WindowSource;

// A client of the server that makes the windows the source is to find.
class Client {
 public:
  // xcb_connect returns a connection object even when it fails, so the error state is checked
  // before the setup data is read. On failure root_ stays 0 and ok() reports it, which is why
  // tests assert ok() before they make windows.
  explicit Client(const std::string& display) {
    int screen = 0;
    xcb_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(xcb_) == 0)
      root_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
  }
  // The server destroys a client's windows when its connection closes, so a Client has to stay
  // alive for as long as the source is expected to find them. A failed connection has to be
  // released this way as well.
  ~Client() { xcb_disconnect(xcb_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return xcb_connection_has_error(xcb_) == 0 && root_ != 0; }
  xcb_window_t root() const { return root_; }

  // Interns the name, creating the atom if the server lacks it (the 0 is only-if-exists), and
  // waits for the reply. The reply is allocated by xcb and freed here; a missing one gives
  // XCB_ATOM_NONE.
  xcb_atom_t atom(std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // Makes a 10 by 10 child of the root. The id is generated on the client side and the requests
  // are merely queued, so another connection can count on seeing the window only after sync().
  xcb_window_t window(bool mapped) {
    const xcb_window_t id = xcb_generate_id(xcb_);
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, id, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (mapped) xcb_map_window(xcb_, id);
    return id;
  }

  // Format 8 makes the length a count of bytes. Taking the size from the string_view lets a value
  // hold NUL bytes. The type is given by name here, whereas words() takes an atom.
  void setTextProperty(xcb_window_t window, std::string_view property, std::string_view type,
                       std::string_view value) {
    xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
  }

  // Format 32 makes the length a count of 32-bit items, not bytes. An empty vector still sets the
  // property, with length zero, which differs from not having it.
  void words(xcb_window_t window, std::string_view property, xcb_atom_t type,
             const std::vector<std::uint32_t>& values) {
    xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
  }

  // Returns once the server has carried out everything sent before.
  void sync() { std::free(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr)); }

 private:
  xcb_connection_t* xcb_ = nullptr;
  // 0 is no valid window id and marks a connection that never came up.
  xcb_window_t root_ = 0;
};

using Row = std::tuple<std::uint32_t, bool, std::string>;

// Turns the windows into tuples that gtest can compare and print. The order is kept, so each
// comparison with an expected list checks the order too.
std::vector<Row> rows(const std::vector<TopLevelWindow>& windows) {
  std::vector<Row> rows;
  for (const TopLevelWindow& w : windows) rows.emplace_back(w.processId, w.visible, w.title);
  return rows;
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each test gets a server of its own, so no windows or root properties carry over. The Client
// objects live in the test process, so pid_ is also the process the server names for their
// windows.
class WindowSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::PrivateXServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server_.startOnFreeNumber("320x240x24", 2000));
  }

  testsupport::PrivateXServer server_;
  const std::uint32_t pid_ = static_cast<std::uint32_t>(::getpid());
};

// The windows are made bottom to top in the stacking order, and the expected rows follow that same
// order. Inserting a window means inserting its row at the same place.
TEST_F(WindowSourceTest, ReadsProcessVisibilityAndTitleOfEveryRootChild) {
  Client client(server_.display());
  ASSERT_TRUE(client.ok());
  const std::vector<std::uint32_t> pid{pid_};
  // With withPid false the property is left off, and the process id can then come only from the
  // server.
  const auto window = [&](bool mapped, bool withPid) {
    const xcb_window_t w = client.window(mapped);
    if (withPid) client.words(w, "_NET_WM_PID", XCB_ATOM_CARDINAL, pid);
    return w;
  };
  client.setTextProperty(window(true, true), "_NET_WM_NAME", "UTF8_STRING",
                         "Gr\xc3\xbc\xc3\x9f"
                         "e, \xe4\xb8\x96");
  // STRING is Latin-1, so the single bytes e9 and e8 have to come back as the UTF-8 pairs c3 a9
  // and c3 a8.
  client.setTextProperty(window(true, false), "WM_NAME", "STRING", "Caf\xe9 cr\xe8me");
  // An unmapped window is still listed, with visible false, rather than dropped.
  client.setTextProperty(window(false, true), "_NET_WM_NAME", "UTF8_STRING", "hidden");
  // A window's own _NET_WM_PID wins over the server's knowledge of its client.
  const xcb_window_t claimed = client.window(true);
  client.words(claimed, "_NET_WM_PID", XCB_ATOM_CARDINAL, {4000000});
  client.setTextProperty(claimed, "_NET_WM_NAME", "UTF8_STRING", "claimed");
  // 400 bytes of two-byte characters: byte 253 is the middle of one.
  client.setTextProperty(window(true, true), "_NET_WM_NAME", "UTF8_STRING",
                         repeat("\xc3\xa9", 200));
  // 300 Latin-1 bytes, longer than the part of the property that is fetched.
  client.setTextProperty(window(true, true), "WM_NAME", "STRING", repeat("\xe9", 300));
  // The legacy name is written last, so "Modern" in the result shows that the property decides and
  // not the order of writing.
  const xcb_window_t both = window(true, true);
  client.setTextProperty(both, "_NET_WM_NAME", "UTF8_STRING", "Modern");
  client.setTextProperty(both, "WM_NAME", "STRING", "Legacy");
  // COMPOUND_TEXT without escape sequences is taken as it stands; the next window's text starts
  // with an escape, and its expected title is empty.
  client.setTextProperty(window(true, true), "WM_NAME", "COMPOUND_TEXT", "plain text");
  client.setTextProperty(window(true, true), "WM_NAME", "COMPOUND_TEXT", "\x1b-Lcyrillic \xd0");
  // The length 12 is 5 + 1 + 6 bytes and has to be given: built from the literal alone, the view
  // would end at the NUL and "second" would never reach the server. The title is expected to end
  // at the NUL.
  client.setTextProperty(window(true, true), "_NET_WM_NAME", "UTF8_STRING",
                         std::string_view("first\0second", 12));
  window(true, true);  // no title at all
  // The source reads over another connection, and the server promises no order between
  // connections. Without this wait it could miss windows or titles still queued here.
  client.sync();

  X11WindowSource source(server_.display());
  // Both long titles come back as 126 two-byte characters, 252 bytes; a 127th would need 254. The
  // Latin-1 one is cut to the same length because its bytes double when converted.
  const std::vector<Row> expected{
      {pid_, true,
       "Gr\xc3\xbc\xc3\x9f"
       "e, \xe4\xb8\x96"},
      // No _NET_WM_PID: the server names the process of the client that made it.
      {pid_, true, "Caf\xc3\xa9 cr\xc3\xa8me"},
      {pid_, false, "hidden"},
      {4000000, true, "claimed"},
      {pid_, true, repeat("\xc3\xa9", 126)},
      {pid_, true, repeat("\xc3\xa9", 126)},
      {pid_, true, "Modern"},
      {pid_, true, "plain text"},
      {pid_, true, ""},
      {pid_, true, "first"},
      {pid_, true, ""},
  };
  EXPECT_EQ(rows(source.topLevelWindows()), expected);
}

TEST_F(WindowSourceTest, PrefersTheWindowManagersClientList) {
  Client client(server_.display());
  ASSERT_TRUE(client.ok());
  const xcb_window_t first = client.window(true);
  client.setTextProperty(first, "_NET_WM_NAME", "UTF8_STRING", "first");
  const xcb_window_t frame = client.window(true);
  client.setTextProperty(frame, "_NET_WM_NAME", "UTF8_STRING", "frame");
  const xcb_window_t second = client.window(true);
  client.setTextProperty(second, "_NET_WM_NAME", "UTF8_STRING", "second");
  // The list names the windows against their creation order and leaves out "frame". The expected
  // rows therefore differ from the root's children in both order and number.
  client.words(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {second, first});
  client.sync();

  X11WindowSource source(server_.display());
  const std::vector<Row> expected{{pid_, true, "second"}, {pid_, true, "first"}};
  EXPECT_EQ(rows(source.topLevelWindows()), expected);

  // A window manager with no clients lists none, rather than its own frames.
  client.words(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {});
  client.sync();
  // The same source is asked again, so the list has to be read anew on each call. The three
  // windows still exist, and a fallback to the root's children would return them.
  EXPECT_TRUE(source.topLevelWindows().empty());
}

// A window manager unmaps the windows it minimises; they still belong to the desktop and name
// their programs. Withdrawn (merely unmapped) windows do not.
TEST_F(WindowSourceTest, MinimisedWindowsCountAsVisible) {
  Client client(server_.display());
  ASSERT_TRUE(client.ok());
  // These are the NormalState and IconicState values that ICCCM defines for WM_STATE.
  constexpr std::uint32_t kNormal = 1;
  constexpr std::uint32_t kIconic = 3;
  const xcb_atom_t wmState = client.atom("WM_STATE");
  const xcb_atom_t hidden = client.atom("_NET_WM_STATE_HIDDEN");
  const xcb_atom_t sticky = client.atom("_NET_WM_STATE_STICKY");
  // An empty wmState or netWmState means that the property is not set at all, not that it is set
  // to nothing.
  struct Case {
    const char* title;
    std::optional<std::uint32_t> wmState;
    std::vector<std::uint32_t> netWmState;
    bool visible;
  };
  // "hidden" puts the sticky atom first, so looking at the first entry of _NET_WM_STATE alone
  // would fail.
  const std::vector<Case> cases{
      {"iconic", kIconic, {}, true},
      {"hidden", std::nullopt, {sticky, hidden}, true},
      {"normal but unmapped", kNormal, {}, false},
      {"other state", std::nullopt, {sticky}, false},
      {"withdrawn", std::nullopt, {}, false},
  };
  std::vector<xcb_window_t> ids;
  for (const Case& c : cases) {
    // Every window here is unmapped, so a visible row can result only from its state properties.
    const xcb_window_t w = client.window(false);
    client.setTextProperty(w, "_NET_WM_NAME", "UTF8_STRING", c.title);
    // WM_STATE holds two words, the state and the icon window (0 for none), and its type is the
    // atom WM_STATE itself.
    if (c.wmState) client.words(w, "WM_STATE", wmState, {*c.wmState, 0});
    if (!c.netWmState.empty()) client.words(w, "_NET_WM_STATE", XCB_ATOM_ATOM, c.netWmState);
    ids.push_back(w);
  }
  // The ids are in the order of the cases, so the expected rows can be built straight from the
  // table.
  client.words(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, ids);
  client.sync();

  X11WindowSource source(server_.display());
  std::vector<Row> expected;
  for (const Case& c : cases) expected.emplace_back(pid_, c.visible, c.title);
  EXPECT_EQ(rows(source.topLevelWindows()), expected);
}

// A real program of the X toolkit, which sets no _NET_WM_PID: its window is found with its
// process (asked of the server) and its title.
TEST_F(WindowSourceTest, AClientWithoutItsPidIsNamedByTheServer) {
  constexpr const char* kXmessage = "/usr/bin/xmessage";
  if (::access(kXmessage, X_OK) != 0) GTEST_SKIP() << "xmessage (x11-utils) is not installed";
  // The pid in the title sets this run's window apart from others.
  const std::string title = "tm-xres-" + std::to_string(pid_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    ::execl(kXmessage, kXmessage, "-title", title.c_str(), "no pid of its own",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  X11WindowSource source(server_.display());
  std::vector<Row> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The program needs time to connect and show its window, so the source is polled every 50 ms for
  // up to 10 s. If the window never appears, found stays empty and the comparison below fails,
  // after the child has been ended.
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const Row& row : rows(source.topLevelWindows())) {
      if (std::get<2>(row) == title) found.push_back(row);
    }
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child, SIGTERM);  // our own child, not yet reaped: its id cannot have been reused
  int status = 0;
  ::waitpid(child, &status, 0);
  // exec keeps the process id, so the id that fork returned is the one the server has to name.
  EXPECT_EQ(found, (std::vector<Row>{{static_cast<std::uint32_t>(child), true, title}}));
}

// Always on top can be applied where the window manager announces _NET_WM_STATE_ABOVE; without a
// window manager (nothing in _NET_SUPPORTED), or one that does not list it, it cannot.
TEST_F(WindowSourceTest, KeepsWindowsAboveWhereTheWindowManagerSaysSo) {
  Client client(server_.display());
  ASSERT_TRUE(client.ok());
  // Each check makes a new source, so no answer from an earlier state can carry over. Here the
  // root has no _NET_SUPPORTED at all.
  EXPECT_FALSE(X11WindowSource(server_.display()).keepsWindowsAbove());
  // The list holds names that share a prefix with _NET_WM_STATE_ABOVE, so a partial match would
  // wrongly give true.
  client.words(client.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM,
               {client.atom("_NET_WM_STATE"), client.atom("_NET_WM_STATE_HIDDEN")});
  client.sync();
  EXPECT_FALSE(X11WindowSource(server_.display()).keepsWindowsAbove());
  client.words(client.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM,
               {client.atom("_NET_WM_STATE"), client.atom("_NET_WM_STATE_ABOVE")});
  client.sync();
  EXPECT_TRUE(X11WindowSource(server_.display()).keepsWindowsAbove());
  EXPECT_FALSE(X11WindowSource(std::string()).keepsWindowsAbove());
}

TEST_F(WindowSourceTest, ReconnectsAfterTheServerWentAway) {
  const std::string display = server_.display();
  // With an interval of 0 the source may connect again on the very next call; a longer one could
  // make the last check come too early.
  X11WindowSource source(display, std::chrono::milliseconds(0));
  {
    Client client(display);
    ASSERT_TRUE(client.ok());
    client.setTextProperty(client.window(true), "_NET_WM_NAME", "UTF8_STRING", "before");
    client.sync();
    EXPECT_EQ(rows(source.topLevelWindows()), (std::vector<Row>{{pid_, true, "before"}}));
  }
  server_.stop();
  // Asked twice, since the first call meets a connection that has just broken and the second
  // starts after that loss. Both have to return an empty list.
  EXPECT_TRUE(source.topLevelWindows().empty());
  EXPECT_TRUE(source.topLevelWindows().empty());

  // The source keeps its display string, so the new server must take the same number: ":7" without
  // its colon gives 7.
  ASSERT_TRUE(server_.start(std::stoi(display.substr(1)), "320x240x24"));
  Client client(display);
  ASSERT_TRUE(client.ok());
  client.setTextProperty(client.window(true), "_NET_WM_NAME", "UTF8_STRING", "after");
  client.sync();
  EXPECT_EQ(rows(source.topLevelWindows()), (std::vector<Row>{{pid_, true, "after"}}));
}

// A failed connection is not tried again within the retry interval, so a missing X server does
// not cost a connection attempt on every tick.
TEST_F(WindowSourceTest, FailedConnectWaitsForTheRetryInterval) {
  const std::string display = server_.display();
  server_.stop();
  X11WindowSource patient(display, std::chrono::hours(1));
  X11WindowSource eager(display, std::chrono::milliseconds(0));
  // Both sources have to fail once while the server is down; that failure starts the hour that
  // patient then waits.
  EXPECT_TRUE(patient.topLevelWindows().empty());
  EXPECT_TRUE(eager.topLevelWindows().empty());

  ASSERT_TRUE(server_.start(std::stoi(display.substr(1)), "320x240x24"));
  Client client(display);
  ASSERT_TRUE(client.ok());
  client.window(true);
  client.sync();
  EXPECT_TRUE(patient.topLevelWindows().empty());
  // The window found by eager proves that the server is up again, so patient's empty list is due
  // to its interval alone.
  EXPECT_EQ(eager.topLevelWindows().size(), 1u);
}

TEST(WindowSource, NoDisplayMeansNoWindows) {
  for (const char* display : {"", "not a display", "unix:"}) {
    X11WindowSource source(std::string{display});
    EXPECT_TRUE(source.topLevelWindows().empty()) << display;
  }
  const char* old = std::getenv("DISPLAY");
  // Copied before unsetenv, because the pointer from getenv need not stay valid once the
  // environment changes.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("DISPLAY");
  X11WindowSource fromEnvironment;
  EXPECT_TRUE(fromEnvironment.topLevelWindows().empty());
  // If DISPLAY was not set before, it simply stays unset.
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
