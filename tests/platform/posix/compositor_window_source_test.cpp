// SPDX-License-Identifier: MIT
// The windows asked of Wayland compositors over their IPC sockets: the answers' readings (with
// hostile answers), the exchanges with a stand-in server on a socket in a temporary folder, and
// the choice of the interface by what the session offers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/hyprland_window_source.h"
#include "platform/posix/session_window_source.h"
#include "platform/posix/sway_window_source.h"

namespace {

using platform::TopLevelWindow;
using platform::posix::HyprlandWindowSource;
using platform::posix::SwayWindowSource;
using platform::posix::WindowInterface;
using platform::posix::WindowSession;
using Row = std::tuple<std::uint32_t, bool, std::string>;

// Keeps a missing answer (nullopt) apart from an answer without windows (an empty vector), which
// the tests below expect in different cases. The tuples give gtest something it can compare and
// print.
std::optional<std::vector<Row>> rows(const std::optional<std::vector<TopLevelWindow>>& windows) {
  if (!windows) return std::nullopt;
  std::vector<Row> out;
  for (const TopLevelWindow& w : *windows) out.emplace_back(w.processId, w.visible, w.title);
  return out;
}

struct ParseCase {
  const char* what;
  std::string json;
  std::optional<std::vector<Row>> expected;
};

TEST(SwayTree, ReadsEveryViewInTreeOrder) {
  const std::string longTitle(300, 'x');
  // Expected rows follow the walk: tiled children come before floating ones, hence 10, 11, 12, and
  // a container without a pid adds no row while its children are still visited. An integer pid
  // that does not fit gives a row with process 0: -5 is below the range and 4294967296 is one past
  // the largest 32-bit value. 1.5 and "40" are not integers and give no row. Broken JSON, or a top
  // level that is no object, gives nullopt.
  const std::vector<ParseCase> cases{
      {"tiled, nested and floating views",
       R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","nodes":[
            {"type":"con","pid":10,"name":"foot","app_id":"foot","nodes":[]},
            {"type":"con","nodes":[{"type":"con","pid":11,"name":"xmessage","shell":"xwayland"}]}],
          "floating_nodes":[{"type":"floating_con","pid":12,"name":"float"}]}]}]})",
       std::vector<Row>{{10, true, "foot"}, {11, true, "xmessage"}, {12, true, "float"}}},
      {"a view without a title, or with a title of another type",
       R"({"nodes":[{"pid":20,"name":null},{"pid":21},{"pid":22,"name":42}]})",
       std::vector<Row>{{20, true, ""}, {21, true, ""}, {22, true, ""}}},
      {"names with quotes, brackets, newlines and escapes",
       R"({"nodes":[{"pid":30,"name":"a \"b\") [c]\nd \u00e9 \ud83d\ude00"}]})",
       std::vector<Row>{{30, true, "a \"b\") [c]\nd \xc3\xa9 \xf0\x9f\x98\x80"}}},
      {"a title cut at its NUL and at 253 bytes",
       R"({"nodes":[{"pid":31,"name":"one\u0000two"},{"pid":32,"name":")" + longTitle + R"("}]})",
       std::vector<Row>{{31, true, "one"}, {32, true, std::string(253, 'x')}}},
      {"process ids out of range or of another type name no process",
       R"({"nodes":[{"pid":-5,"name":"neg"},{"pid":4294967296,"name":"big"},{"pid":1.5,"name":"f"},
                    {"pid":"40","name":"text"},{"pid":0,"name":"zero"}]})",
       std::vector<Row>{{0, true, "neg"}, {0, true, "big"}, {0, true, "zero"}}},
      {"containers without a pid are no windows", R"({"nodes":[{"name":"workspace 1"}]})",
       std::vector<Row>{}},
      {"children of the wrong type are passed over",
       R"({"nodes":{"pid":1},"floating_nodes":[1,"x",null,[{"pid":2}]]})", std::vector<Row>{}},
      {"an array is not a tree", R"([{"pid":1}])", std::nullopt},
      {"truncated", R"({"nodes":[{"pid":1,"name":"abc)", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "{\"nodes\":[{\"pid\":1,\"name\":\"\xff\"}]}", std::nullopt},
      {"trailing garbage", R"({"nodes":[]} x)", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(rows(SwayWindowSource::parseTree(c.json)), c.expected) << c.what;
  }
}

// A tree nested far deeper than any real one neither overflows the stack nor loses the view.
TEST(SwayTree, DeepTreesAreWalkedWithoutRecursion) {
  // Builds 100000 containers, one inside the other, around a single view, about 1.2 million bytes
  // of JSON. Parser and walk both have to cope, since a call per level in either could exhaust the
  // stack.
  constexpr int kDepth = 100000;
  std::string json;
  for (int i = 0; i < kDepth; ++i) json += R"({"nodes":[)";
  json += R"({"pid":7,"name":"deep"})";
  for (int i = 0; i < kDepth; ++i) json += "]}";
  EXPECT_EQ(rows(SwayWindowSource::parseTree(json)), (std::vector<Row>{{7, true, "deep"}}));
}

TEST(HyprlandClients, ReadsEveryClient) {
  // A client is visible unless "mapped" is false, so 102, which lacks the field, counts as
  // visible. A missing pid or one given as text drops the client, while -1 keeps it with process
  // 0, as in the Sway tree.
  const std::vector<ParseCase> cases{
      {"clients as Hyprland lists them",
       R"([{"address":"0x1","mapped":true,"hidden":false,"class":"foot","title":"~ - foot",
            "pid":100,"xwayland":false},
           {"address":"0x2","mapped":false,"title":"unmapped","pid":101},
           {"address":"0x3","title":"no mapped field","pid":102}])",
       std::vector<Row>{
           {100, true, "~ - foot"}, {101, false, "unmapped"}, {102, true, "no mapped field"}}},
      {"clients without a usable pid are passed over",
       R"([{"title":"none"},{"pid":"5","title":"text"},{"pid":-1,"title":"neg"},7,null])",
       std::vector<Row>{{0, true, "neg"}}},
      {"an object is not a list", R"({"pid":1})", std::nullopt},
      {"truncated", R"([{"pid":1,"title":"a)", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(rows(HyprlandWindowSource::parseClients(c.json)), c.expected) << c.what;
  }
}

// A server on a socket of the test's own folder that answers each connection with `answer`,
// given what the client sent first.
class StandInServer {
 public:
  using Answer = std::function<std::string(int fd)>;

  explicit StandInServer(Answer answer) : answer_(std::move(answer)) {
    // The process id keeps test programs running side by side apart, and the counter keeps servers
    // within one program apart, so that bind never meets a socket left by another live server.
    folder_ = std::filesystem::temp_directory_path() /
              ("tm-ipc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "ipc.sock").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // A constructor cannot use gtest's ASSERT macros, so the outcome is stored and each test
    // asserts ok() before it connects.
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(listener_, 4) == 0;
    // Started last, because serve() reads listener_ without a lock. If bind or listen failed,
    // accept fails at once and the thread ends, so the destructor can still join it.
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInServer() {
    // The order matters: the flag stops the loop after the present answer, the shutdown wakes a
    // blocked accept on Linux, and the join waits for the thread. Closing the descriptor before
    // the join could let the thread accept on a number that has been reused. A handler that is
    // still waiting is not woken by this, so a test must release its own handler first.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    std::filesystem::remove_all(folder_);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  int connections() const { return connections_; }

 private:
  // Handles one connection at a time on the server's thread, so a handler that blocks also holds
  // up later clients.
  void serve() {
    while (!stop_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      // Counted before the answer is sent, so a client that has its reply is already in
      // connections().
      ++connections_;
      // The client may have given up by now; MSG_NOSIGNAL turns the write to a closed socket into
      // an error instead of a SIGPIPE that would end the test program. The close that follows
      // marks the end of the answer for a client that reads until the end.
      const std::string reply = answer_(fd);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  // Shared by the servers of the whole program, unlike the other members.
  static inline std::atomic<int> counter_{0};
  Answer answer_;
  std::filesystem::path folder_;
  std::string path_;
  int listener_ = -1;
  bool ok_ = false;
  // Atomic, like connections_, because the test's thread and the server's thread both use it.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Returns up to count bytes, fewer when the peer closes or an error comes first.
std::string readBytes(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    // A stream socket may deliver a message in pieces, so each call asks for what is still
    // missing, at the place where the last one stopped.
    const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero bytes that were reserved but not received, so that a short request cannot
  // compare equal to a full one.
  bytes.resize(got);
  return bytes;
}

// Builds a frame of the i3 protocol: a magic of 6 bytes, the payload's length and the type as 4
// bytes each in the host's byte order, then the payload. An empty payload therefore gives 14
// bytes, the count that the handlers read as a request.
std::string i3Message(std::uint32_t type, const std::string& payload) {
  std::string bytes = "i3-ipc";
  const auto length = static_cast<std::uint32_t>(payload.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&type), 4);
  return bytes + payload;
}

TEST(SwayIpc, AsksForTheTreeAndReadsTheAnswer) {
  // Declared before the server, whose destructor joins the thread that writes here, so the string
  // outlives its writer. The test reads it after views() has returned with the reply, which the
  // handler gives after writing.
  std::string asked;
  const std::string tree = R"({"nodes":[{"pid":55,"name":"term"}]})";
  StandInServer server([&](int fd) {
    asked = readBytes(fd, 14);
    return i3Message(4, tree);
  });
  ASSERT_TRUE(server.ok());
  SwayWindowSource source(server.path());
  EXPECT_EQ(rows(source.views()), (std::vector<Row>{{55, true, "term"}}));
  // GET_TREE: the magic, an empty payload, type 4.
  EXPECT_EQ(asked, i3Message(4, ""));
}

TEST(SwayIpc, WrongOrBrokenAnswersGiveNoWindows) {
  const std::string tree = R"({"nodes":[{"pid":55,"name":"term"}]})";
  // A header without a payload that announces one byte more than the limit. The source has to
  // refuse it by the length alone.
  std::string oversized = "i3-ipc";
  const std::uint32_t huge = SwayWindowSource::kMaxReplyBytes + 1;
  const std::uint32_t getTree = 4;
  oversized.append(reinterpret_cast<const char*>(&huge), 4);
  oversized.append(reinterpret_cast<const char*>(&getTree), 4);
  // Each reply breaks one thing. "another magic" differs in its first six bytes only. "cut short"
  // keeps 30 bytes, the 14 of the header and 16 of the 36 that the header announces. "header cut
  // short" stops after 7 of the 14 header bytes.
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"another magic", "i4-ipc" + i3Message(4, tree).substr(6)},
      {"another type", i3Message(1, tree)},
      {"cut short", i3Message(4, tree).substr(0, 30)},
      {"header cut short", "i3-ipc\x10"},
      {"a length past the limit", oversized},
      {"no answer at all", ""},
  };
  for (const auto& c : cases) {
    StandInServer server([&](int fd) {
      // The request is read although its content does not matter: on Linux, closing a Unix socket
      // with unread data can reach the client as a connection reset, which would hide the reply
      // under test.
      readBytes(fd, 14);
      return c.reply;
    });
    ASSERT_TRUE(server.ok());
    SwayWindowSource source(server.path(), std::chrono::milliseconds(300));
    // The failure shows as nullopt in views() and as an empty list in topLevelWindows().
    EXPECT_EQ(source.views(), std::nullopt) << c.what;
    EXPECT_TRUE(source.topLevelWindows().empty()) << c.what;
  }
}

// A compositor that accepts but never answers holds the window up for the timeout only.
TEST(SwayIpc, ASilentServerCostsTheTimeoutOnly) {
  // Declared before the server because the handler's loop reads it until the server's thread has
  // been joined.
  std::atomic<bool> release{false};
  StandInServer server([&](int) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::string();
  });
  ASSERT_TRUE(server.ok());
  SwayWindowSource source(server.path(), std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(source.views(), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // Has to happen before the scope ends: the server's destructor joins a thread that stays in the
  // handler's loop until this is true. For the same reason the check above is an EXPECT, since an
  // early return would leave the join waiting forever.
  release = true;
  // The bounds are loose on purpose of the clock: 150 ms leaves slack below the timeout of 200 ms,
  // and 3 s leaves room for a loaded machine while still catching a read without a timeout.
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(3));
}

// After a failed exchange the compositor is left alone for the retry interval, then asked again.
TEST(SwayIpc, AFailureIsNotRetriedWithinTheInterval) {
  const std::string tree = R"({"nodes":[{"pid":55,"name":"term"}]})";
  // Atomic because the test flips it while the server's thread may read it.
  std::atomic<bool> broken{true};
  StandInServer server([&](int fd) {
    readBytes(fd, 14);
    return broken ? std::string("garbage") : i3Message(4, tree);
  });
  ASSERT_TRUE(server.ok());
  // Two sources on one server differ in the retry interval alone, an hour against none. The
  // connection count tells whether a source really asked: 2 after both have failed, still 2 after
  // the patient one is called again, and 3 once the eager one has asked anew.
  SwayWindowSource patient(server.path(), std::chrono::milliseconds(300), std::chrono::hours(1));
  SwayWindowSource eager(server.path(), std::chrono::milliseconds(300),
                         std::chrono::milliseconds(0));
  EXPECT_TRUE(patient.topLevelWindows().empty());
  EXPECT_TRUE(eager.topLevelWindows().empty());
  EXPECT_EQ(server.connections(), 2);
  broken = false;
  EXPECT_TRUE(patient.topLevelWindows().empty());
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(rows(eager.topLevelWindows()), (std::vector<Row>{{55, true, "term"}}));
  EXPECT_EQ(server.connections(), 3);
}

TEST(SwayIpc, NoSocketMeansNoWindows) {
  // No path at all, a path where nothing listens, and a path of 200 bytes, which does not fit the
  // 108 bytes that Linux gives a socket address. The last must be refused, not cut to a shorter
  // name.
  for (const std::string& path :
       std::vector<std::string>{"", "/nonexistent/tm/sway.sock", std::string(200, 'a')}) {
    SwayWindowSource source(path);
    EXPECT_EQ(source.views(), std::nullopt) << path;
  }
}

TEST(HyprlandIpc, AsksForTheClientsAndReadsUntilTheEnd) {
  std::string asked;
  // Larger than one read, so that the answer comes in pieces.
  std::string title(100000, 't');
  const std::string clients = R"([{"pid":77,"mapped":true,"title":")" + title + R"("}])";
  StandInServer server([&](int fd) {
    // Exactly the 9 bytes of "j/clients". This request has no length or terminator, so reading
    // more would wait for bytes that do not come.
    asked = readBytes(fd, 9);
    return clients;
  });
  ASSERT_TRUE(server.ok());
  HyprlandWindowSource source(server.path());
  // The long answer has to arrive whole for the JSON to parse; the title is cut to 253 bytes
  // afterwards.
  EXPECT_EQ(rows(source.clients()), (std::vector<Row>{{77, true, std::string(253, 't')}}));
  EXPECT_EQ(asked, "j/clients");
}

TEST(HyprlandIpc, TheInstanceSocketIsFoundInItsFolder) {
  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() / ("tm-hypr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime / "hypr" / "abc");
  // No socket in the runtime folder yet: the older place.
  EXPECT_EQ(HyprlandWindowSource::socketPath("abc", runtime.string()),
            "/tmp/hypr/abc/.socket.sock");
  const std::string inRuntime = (runtime / "hypr" / "abc" / ".socket.sock").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, inRuntime.c_str(), inRuntime.size() + 1);
  // Binding creates the socket's file, and that is enough here: nothing listens on it, yet the
  // path in the runtime folder is now preferred.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(HyprlandWindowSource::socketPath("abc", runtime.string()), inRuntime);
  ::close(fd);
  // The signature becomes a folder name in the path, so one that is empty, a dot name or contains
  // a slash must give no path; "../abc" would otherwise leave the hypr folder.
  for (const char* signature : {"", ".", "..", "../abc", "a/b"}) {
    EXPECT_EQ(HyprlandWindowSource::socketPath(signature, runtime.string()), "") << signature;
  }
  std::filesystem::remove_all(runtime);
}

TEST(WindowSessionChoice, Table) {
  // A Sway socket wins even when a Hyprland signature is present. A signature that gives no usable
  // path, such as "../x", is treated like none, and X11 is what remains, even in a session that
  // offers nothing.
  const struct {
    WindowSession session;
    WindowInterface expected;
  } cases[] = {
      {{"/run/user/1000/sway-ipc.sock", "", "/run/user/1000", ":0"}, WindowInterface::Sway},
      {{"/run/user/1000/sway-ipc.sock", "sig", "/run/user/1000", ""}, WindowInterface::Sway},
      {{"", "sig", "/run/user/1000", ""}, WindowInterface::Hyprland},
      {{"", "../x", "/run/user/1000", ":0"}, WindowInterface::X11},
      {{"", "", "/run/user/1000", ":0"}, WindowInterface::X11},
      {{"", "", "", ""}, WindowInterface::X11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::posix::chooseWindowInterface(c.session), c.expected)
        << c.session.swaySocket << "|" << c.session.hyprlandSignature;
  }
}

// The compositor's windows come first, then the X display's; a compositor that does not answer
// leaves the X windows, and the compositor answers whether windows can be kept above.
TEST(SessionWindows, CompositorFirstThenTheXWindows) {
  const std::string tree = R"({"nodes":[{"pid":55,"name":"term"}]})";
  StandInServer server([&](int fd) {
    readBytes(fd, 14);
    return i3Message(4, tree);
  });
  ASSERT_TRUE(server.ok());
  // The empty display leaves the X side without windows, so the single row expected below must
  // come from the compositor.
  WindowSession session{server.path(), "", "", ""};
  auto source = platform::posix::SessionWindowSource::forSession(session);
  EXPECT_EQ(source->interface(), WindowInterface::Sway);
  EXPECT_EQ(rows(source->topLevelWindows()), (std::vector<Row>{{55, true, "term"}}));
  EXPECT_FALSE(source->keepsWindowsAbove());

  // The session still names a Sway socket, but nothing is there. The failure has to end as an
  // empty list, not as an error for the caller.
  WindowSession gone{"/nonexistent/tm/sway.sock", "", "", ""};
  EXPECT_TRUE(platform::posix::SessionWindowSource::forSession(gone)->topLevelWindows().empty());
}

}  // namespace
