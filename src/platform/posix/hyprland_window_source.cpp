// SPDX-License-Identifier: MIT
#include "platform/posix/hyprland_window_source.h"

#include <cstdint>
#include <utility>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "platform/posix/local_socket.h"
#include "platform/posix/window_title_text.h"

namespace platform::posix {

// Asks the compositor for its client list over a local socket and turns the JSON reply into
// windows. topLevelWindows calls clients, which connects anew, sends one request and hands the
// reply to parseClients. A failure at any step comes back as nullopt, distinct from an empty list,
// until topLevelWindows flattens it to an empty result and records it in lastFailure_. A direct
// call to clients neither checks nor sets that pause.
HyprlandWindowSource::HyprlandWindowSource(std::string socketPath,
                                           std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds retryInterval)
    : socketPath_(std::move(socketPath)), timeout_(timeout), retryInterval_(retryInterval) {}

std::string HyprlandWindowSource::socketPath(std::string_view signature,
                                             std::string_view runtimeDir) {
  // The signature is one folder's name; anything that would lead elsewhere is not one.
  if (signature.empty() || signature == "." || signature == ".." ||
      signature.find('/') != std::string_view::npos ||
      signature.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string tail = "/hypr/" + std::string(signature) + "/.socket.sock";
  if (!runtimeDir.empty()) {
    const std::string inRuntime = std::string(runtimeDir) + tail;
    struct stat status {};
    // Only a socket counts here; the /tmp path below is returned untested, so its absence first
    // shows when clients connects.
    if (::stat(inRuntime.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return inRuntime;
  }
  return "/tmp" + tail;
}

std::vector<TopLevelWindow> HyprlandWindowSource::topLevelWindows() {
  const auto now = std::chrono::steady_clock::now();
  // With the default 10 s interval, a failure at 0 s makes a call at 3 s return empty without
  // touching the socket.
  if (lastFailure_ && now - *lastFailure_ < retryInterval_) return {};
  std::optional<std::vector<TopLevelWindow>> found = clients();
  if (!found) {
    lastFailure_ = now;
    return {};
  }
  lastFailure_.reset();
  return std::move(*found);
}

std::optional<std::vector<TopLevelWindow>> HyprlandWindowSource::clients() {
  std::optional<LocalSocket> socket = LocalSocket::connect(socketPath_, timeout_);
  if (!socket || !socket->send("j/clients")) return std::nullopt;
  const std::optional<std::string> answer = socket->receiveAll(kMaxReplyBytes);
  if (!answer) return std::nullopt;
  return parseClients(*answer);
}

std::optional<std::vector<TopLevelWindow>> HyprlandWindowSource::parseClients(
    std::string_view json) {
  // The false turns exceptions off: malformed text yields a discarded value, tested next.
  const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  std::vector<TopLevelWindow> windows;
  for (const nlohmann::json& client : list) {
    if (!client.is_object()) continue;
    const auto pid = client.find("pid");
    if (pid == client.end() || !pid->is_number_integer()) continue;
    const auto value = pid->get<std::int64_t>();
    TopLevelWindow window;
    // An id outside 1 to UINT32_MAX, such as -1, becomes 0 and the window is still listed.
    window.processId = value > 0 && value <= UINT32_MAX ? static_cast<std::uint32_t>(value) : 0;
    const auto mapped = client.find("mapped");
    // Only an explicit false hides the window; a missing or non-boolean value counts as shown.
    window.visible = mapped == client.end() || !mapped->is_boolean() || mapped->get<bool>();
    const auto title = client.find("title");
    if (title != client.end() && title->is_string()) {
      window.title = fitWindowTitle(title->get_ref<const std::string&>());
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

}  // namespace platform::posix
