// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

/// A client connection to a local (Unix domain) stream socket, for the short questions that the
/// tool asks a desktop's compositor over its IPC socket. Every operation waits at most until the
/// deadline given at `connect`; a peer that is slow, silent or gone ends the exchange with
/// `std::nullopt` (or false), never with a signal (writes use MSG_NOSIGNAL).
///
/// Thread: one thread at a time.
class LocalSocket {
 public:
  /// Connects to `path`; `std::nullopt` when the path is too long for a socket address, nothing
  /// listens there, or the connection is not accepted before `timeout` runs out.
  static std::optional<LocalSocket> connect(const std::string& path,
                                            std::chrono::milliseconds timeout);

  LocalSocket(LocalSocket&& other) noexcept;
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  ~LocalSocket();

  /// Sends all of `bytes`.
  bool send(std::string_view bytes);
  /// Exactly `count` bytes; `std::nullopt` when the peer closes or the deadline passes first.
  std::optional<std::string> receive(std::size_t count);
  /// Everything until the peer closes; `std::nullopt` past `limit` bytes or the deadline.
  std::optional<std::string> receiveAll(std::size_t limit);

 private:
  LocalSocket(int fd, std::chrono::steady_clock::time_point deadline);
  /// Waits until the socket is ready for `events` (poll's); false at the deadline.
  bool wait(short events) const;

  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace platform::posix
