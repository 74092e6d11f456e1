// SPDX-License-Identifier: MIT
#include "exporter/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testhttp {

// Gives tests a minimal HTTP client for servers on loopback. get() takes its socket from
// connectFrom(), sends a single request with "Connection: close" and collects bytes until the peer
// closes, so the end of the connection marks the end of the reply. No state is kept between calls,
// and the caller of connectFrom() owns the descriptor it gets. freePort() binds to port 0, which
// makes the kernel choose a number, and releases the socket once it has read that number back.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

int connectFrom(int port, const std::string& from) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!from.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // The source port stays 0, so the kernel still picks it; `from` fixes the address alone.
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<Reply> get(int port, const std::string& path, std::chrono::milliseconds timeout,
                         const std::string& authorization, const std::string& from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int fd = connectFrom(port, from);
  if (fd < 0) return std::nullopt;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
  request += "\r\n";
  // With MSG_NOSIGNAL a peer that has already closed makes send() fail, where SIGPIPE would end
  // the test process.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      close(fd);
      return std::nullopt;
    }
    pollfd waiting{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos || text.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
  Reply reply;
  // The status digits start after the nine characters just compared: "HTTP/1.1 200 OK" gives 200.
  reply.status = std::atoi(text.c_str() + 9);
  reply.headers = text.substr(0, end);
  reply.body = text.substr(end + 4);
  return reply;
}

std::string basicAuthorization(const std::string& user, const std::string& password) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // Three bytes fill 24 bits, read back as four 6-bit digits: "a:b" gives 24, 19, 41, 34, which
    // is "YTpi".
    std::uint32_t chunk = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) chunk |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) chunk |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[(chunk >> 18) & 63];
    out += kDigits[(chunk >> 12) & 63];
    // A last group of one byte ends in "==", one of two bytes in "=".
    out += i + 1 < in.size() ? kDigits[(chunk >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[chunk & 63] : '=';
  }
  return "Basic " + out;
}

}  // namespace testhttp
