// SPDX-License-Identifier: MIT
#include "platform/posix/local_socket.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::posix {

// Opens a non-blocking Unix stream socket and exchanges bytes over it under one absolute deadline,
// fixed when connecting and shared by all later calls. Sending and receiving try the system call
// first and turn to wait only on EAGAIN, then try again. An object owns its descriptor, and -1
// marks one that owns nothing.
std::optional<LocalSocket> LocalSocket::connect(const std::string& path,
                                                std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since the zeroed byte after the copy is its
  // terminator; an embedded NUL would cut the name short.
  if (path.empty() || path.size() >= sizeof address.sun_path ||
      path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  // Owning the descriptor before connecting lets each early return below close it.
  LocalSocket socket(fd, std::chrono::steady_clock::now() + timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A local connect that cannot complete at once waits for the server's backlog.
    if (errno != EAGAIN && errno != EINPROGRESS) return std::nullopt;
    if (!socket.wait(POLLOUT)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  return socket;
}

LocalSocket::LocalSocket(int fd, std::chrono::steady_clock::time_point deadline)
    : fd_(fd), deadline_(deadline) {}

LocalSocket::LocalSocket(LocalSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), deadline_(other.deadline_) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

LocalSocket::~LocalSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// The time left is worked out anew on each pass, so signals that interrupt poll cannot extend the
// deadline.
bool LocalSocket::wait(short events) const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait; a negative value
    // must not reach poll, which would take it as no time limit.
    if (left.count() <= 0) return false;
    pollfd ready{fd_, events, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// On false, part of the bytes may already have gone out.
bool LocalSocket::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait(POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Short reads add up: for a count of 8, a first read of 6 leaves 2 to fetch at offset 6. A count
// of 0 returns an empty string without reading.
std::optional<std::string> LocalSocket::receive(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd_, bytes.data() + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait(POLLIN)) return std::nullopt;
    } else {
      return std::nullopt;  // closed early, or failed
    }
  }
  return bytes;
}

std::optional<std::string> LocalSocket::receiveAll(std::size_t limit) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      // Checked before appending, so exactly limit bytes still pass: with a limit of 100 and 60
      // held, 40 more fit and 41 fail.
      if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      if (!wait(POLLIN)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace platform::posix
