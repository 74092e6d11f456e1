// SPDX-License-Identifier: MIT
#include "platform/linux/linux_session_display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_proc_cache.h"

namespace platform::linuxos {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

SessionDisplay SessionDisplay::current() {
  return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR")};
}

std::vector<std::string> SessionDisplay::xSocketAddresses(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  // Only a local display has a socket of its own: no host, or the "unix" host.
  const std::string_view host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));  // ":1.0" is screen 0 of display 1
  if (number.empty() || number.size() > 6 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  const std::string path = "/tmp/.X11-unix/X" + std::string(number);
  return {std::string(1, '\0') + path, path};
}

std::string SessionDisplay::waylandSocketPath() const {
  if (waylandDisplay.empty()) return {};
  if (waylandDisplay.front() == '/') return waylandDisplay;
  // A name is a file in the runtime folder, never a path that climbs out of it.
  if (runtimeDir.empty() || runtimeDir.front() != '/' ||
      waylandDisplay.find('/') != std::string::npos || waylandDisplay == "." ||
      waylandDisplay == "..") {
    return {};
  }
  return runtimeDir + "/" + waylandDisplay;
}

std::optional<std::uint32_t> localSocketPeer(const std::string& address) {
  sockaddr_un target{};
  if (address.empty() || address.size() >= sizeof(target.sun_path)) return std::nullopt;
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                             (address.front() == '\0' ? 0 : 1));
  // Non-blocking: a server whose backlog is full answers EAGAIN rather than holding us up.
  const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::nullopt;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), length) != 0) {
    return std::nullopt;
  }
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(peer.pid);
}

std::vector<std::uint32_t> sessionDisplayServers(const SessionDisplay& session) {
  std::vector<std::uint32_t> servers;
  const auto add = [&](std::optional<std::uint32_t> peer) {
    if (peer && std::find(servers.begin(), servers.end(), *peer) == servers.end()) {
      servers.push_back(*peer);
    }
  };
  for (const std::string& address : SessionDisplay::xSocketAddresses(session.display)) {
    if (const auto peer = localSocketPeer(address)) {
      add(peer);
      break;  // the abstract socket and the file are the same server's
    }
  }
  if (const std::string wayland = session.waylandSocketPath(); !wayland.empty()) {
    add(localSocketPeer(wayland));
  }
  return servers;
}

}  // namespace platform::linuxos
