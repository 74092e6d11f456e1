// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linuxos {

/// Where this tool's session has its display: the variables that name the X display and the
/// Wayland compositor's socket, as the session gave them to the tool.
struct SessionDisplay {
  std::string display;         ///< `DISPLAY` (":1", ":1.0", "unix:1"); empty for none
  std::string waylandDisplay;  ///< `WAYLAND_DISPLAY` (a name, or an absolute socket path)
  std::string runtimeDir;      ///< `XDG_RUNTIME_DIR`, the folder of a named Wayland socket

  /// The values of this process's environment now.
  static SessionDisplay current();

  /// The addresses of the local X server's socket for `display`: the abstract socket
  /// ("\0/tmp/.X11-unix/X<n>", marked by a leading NUL) and the file of the same name. Empty for
  /// a display on another host or over TCP ("host:0", "localhost:10"), whose server no local
  /// socket names, and for a display name that is not one.
  static std::vector<std::string> xSocketAddresses(std::string_view display);

  /// The Wayland socket's path: `waylandDisplay` when absolute, else in `runtimeDir`; empty when
  /// either is missing.
  std::string waylandSocketPath() const;
};

/// The process at the other end of a connection to the local (Unix domain) socket `address`
/// (a leading NUL: an abstract address), as the kernel tells it (SO_PEERCRED): the process that
/// created the listening socket. `std::nullopt` when nobody accepts, or the peer lies outside
/// this process's pid namespace. The connection is closed again at once without a word sent; it
/// never waits for the server.
std::optional<std::uint32_t> localSocketPeer(const std::string& address);

/// The processes serving `session`'s display: the X server behind `display` and the compositor
/// behind the Wayland socket, each once, in that order.
std::vector<std::uint32_t> sessionDisplayServers(const SessionDisplay& session);

}  // namespace platform::linuxos
