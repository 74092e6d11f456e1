// SPDX-License-Identifier: MIT
#include "platform/linux/linux_session_display.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/linux_process_source.h"
#include "support/private_x_server.h"
#include "support/test_support.h"

namespace platform::linuxos {
namespace {

using testsupport::PrivateXServer;
using testsupport::TempDir;

// A listening socket of the test's own at `address` (a leading NUL: abstract), closed at the end.
class Listener {
 public:
  // A failed step throws nothing and only leaves listening() false, so a test must check that
  // before it relies on the socket. The address must not be empty, as its first byte is read, and
  // must fit into sun_path.
  explicit Listener(const std::string& address) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::memcpy(local.sun_path, address.data(), address.size());
    // The length decides what the kernel takes as the name. An abstract name is counted byte for
    // byte, as a further NUL would become part of it; a file path counts its terminator too, so
    // "/tmp/a" adds 6 + 1 bytes to the offset.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                               (address.front() == '\0' ? 0 : 1));
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), length) == 0 &&
                 ::listen(fd_, 4) == 0;
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv runs, because the pointer from getenv may not survive the change. If
    // the variable was unset, old_ stays empty and the destructor unsets it again instead of
    // leaving an empty value.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionDisplay, XSocketAddressesOfLocalDisplaysOnly) {
  // The NUL is added as a string of its own because a literal that begins with NUL would convert
  // to an empty string.
  const std::string abstract1 = std::string(1, '\0') + "/tmp/.X11-unix/X1";
  struct Case {
    const char* display;
    std::vector<std::string> addresses;
  };
  // The abstract address comes first, and the comparison is strict about order. The screen number
  // is dropped, so ":42.3" gives X42. A host name, a missing colon or anything but a short number
  // gives no address, which keeps text such as "/../../etc" out of the path.
  const std::vector<Case> cases = {
      {":1", {abstract1, "/tmp/.X11-unix/X1"}},
      {":1.0", {abstract1, "/tmp/.X11-unix/X1"}},
      {"unix:1", {abstract1, "/tmp/.X11-unix/X1"}},
      {":42.3", {std::string(1, '\0') + "/tmp/.X11-unix/X42", "/tmp/.X11-unix/X42"}},
      {"localhost:10.0", {}},
      {"remote.example.org:0", {}},
      {"", {}},
      {":", {}},
      {":x", {}},
      {":1/../../etc", {}},
      {":12345678", {}},
      {"1", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionDisplay::xSocketAddresses(c.display), c.addresses) << c.display;
  }
}

TEST(SessionDisplay, WaylandSocketPathStaysInTheRuntimeFolder) {
  struct Case {
    SessionDisplay session;
    std::string path;
  };
  // An absolute socket name stands alone and needs no runtime folder; a plain name needs an
  // absolute one. Names that climb out of the folder, and empty ones, give an empty path.
  const std::vector<Case> cases = {
      {{"", "wayland-0", "/run/user/1000"}, "/run/user/1000/wayland-0"},
      {{"", "/tmp/nested/wayland-1", ""}, "/tmp/nested/wayland-1"},
      {{"", "wayland-0", ""}, ""},
      {{"", "wayland-0", "relative"}, ""},
      {{"", "../wayland-0", "/run/user/1000"}, ""},
      {{"", "..", "/run/user/1000"}, ""},
      {{"", "", "/run/user/1000"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.session.waylandSocketPath(), c.path) << c.session.waylandDisplay;
  }
}

TEST(SessionDisplay, PeerOfASocketIsTheProcessThatListens) {
  const TempDir dir;
  const std::string path = dir.file("wayland-test");
  const Listener listener(path);
  ASSERT_TRUE(listener.listening());
  EXPECT_EQ(localSocketPeer(path), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(localSocketPeer(dir.file("nobody-listens")), std::nullopt);
  EXPECT_EQ(localSocketPeer(""), std::nullopt);
  // 200 bytes do not fit into sun_path, which holds 108 on Linux; the answer must be no peer, not
  // that of a shortened path.
  EXPECT_EQ(localSocketPeer(std::string(200, 'x')), std::nullopt);

  // The compositor of the session, found through the runtime folder and the socket's name.
  const SessionDisplay session{"", "wayland-test", dir.path()};
  EXPECT_EQ(sessionDisplayServers(session), std::vector<std::uint32_t>{std::uint32_t(::getpid())});
  const SessionDisplay without{"", "wayland-gone", dir.path()};
  EXPECT_TRUE(sessionDisplayServers(without).empty());
}

// Pairs the id with the start time, because the kernel reuses process ids. Gives nothing if the
// process cannot be opened or its times cannot be read.
std::optional<ProcessIdentity> identityOf(LinuxProcessSource& source, pid_t pid) {
  const auto handle = source.open(static_cast<std::uint32_t>(pid));
  const auto times = handle ? handle->times() : std::nullopt;
  if (!times) return std::nullopt;
  return ProcessIdentity{static_cast<std::uint32_t>(pid), times->creation};
}

TEST(SessionDisplay, TheSessionsOwnXServerIsCriticalAnotherIsNot) {
  if (!PrivateXServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  PrivateXServer session;
  PrivateXServer other;
  ASSERT_TRUE(session.startOnFreeNumber("640x480x24", 5000));
  ASSERT_TRUE(other.startOnFreeNumber("640x480x24", 7000));
  ASSERT_NE(session.display(), other.display());

  // Both variables are set before the source is built, so they hold whenever it reads them.
  // WAYLAND_DISPLAY is emptied so that a compositor of the desktop running the test does not count
  // as well.
  const ScopedVariable display("DISPLAY", session.display());
  const ScopedVariable wayland("WAYLAND_DISPLAY", "");
  LinuxProcessSource source("/proc");
  const auto sessionServer = identityOf(source, session.pid());
  const auto otherServer = identityOf(source, other.pid());
  ASSERT_TRUE(sessionServer && otherServer);
  EXPECT_TRUE(source.isCritical(*sessionServer));
  EXPECT_FALSE(source.isCritical(*otherServer));
  // Known by its start as well as its id: another start under the same id is not the server.
  EXPECT_FALSE(source.isCritical({sessionServer->processId, sessionServer->creationTime + 1}));
  // The test itself is no display server, whatever the environment says.
  const auto self = identityOf(source, ::getpid());
  ASSERT_TRUE(self);
  EXPECT_FALSE(source.isCritical(*self));
}

TEST(SessionDisplay, NoDisplayProtectsNoXServer) {
  if (!PrivateXServer::available()) GTEST_SKIP() << "Xvfb is not installed";
  PrivateXServer server;
  ASSERT_TRUE(server.startOnFreeNumber("640x480x24", 5000));
  const ScopedVariable display("DISPLAY", "");
  const ScopedVariable wayland("WAYLAND_DISPLAY", "");
  LinuxProcessSource source("/proc");
  const auto identity = identityOf(source, server.pid());
  ASSERT_TRUE(identity);
  EXPECT_FALSE(source.isCritical(*identity));
}

}  // namespace
}  // namespace platform::linuxos
