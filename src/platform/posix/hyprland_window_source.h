// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_source.h"

namespace platform::posix {

/// The windows of a Hyprland session, asked of Hyprland over its request socket: the request
/// `j/clients` (the client list as JSON) on `.socket.sock` of the instance's folder, whose
/// answer ends when Hyprland closes the connection.
///
/// Every element of the answer's array with a `pid` is a window: its process is `pid`, its
/// title `title`, shown when `mapped` is true (a window on another workspace is still mapped;
/// a missing `mapped` counts as shown).
///
/// Thread: one thread at a time (the user-interface thread).
class HyprlandWindowSource final : public WindowSource {
 public:
  /// `socketPath` is the instance's `.socket.sock`; each call connects anew and waits at most
  /// `timeout` for the whole answer.
  explicit HyprlandWindowSource(std::string socketPath,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                                std::chrono::milliseconds retryInterval = std::chrono::seconds(10));

  /// The socket of the instance `signature` (`HYPRLAND_INSTANCE_SIGNATURE`): in
  /// `runtimeDir`/hypr/ (Hyprland since 0.40) when that folder holds it, else in /tmp/hypr/
  /// (earlier releases). Empty for a signature that is empty or names another folder.
  static std::string socketPath(std::string_view signature, std::string_view runtimeDir);

  /// The clients in Hyprland's order; empty when Hyprland does not answer. After a failed
  /// exchange Hyprland is not asked again for `retryInterval`.
  std::vector<TopLevelWindow> topLevelWindows() override;

  /// The clients, or `std::nullopt` when Hyprland does not answer or its answer is not a list.
  std::optional<std::vector<TopLevelWindow>> clients();

  /// Hyprland's requests pin a floating window to every workspace but keep none above the others
  /// on its program's request: never.
  bool keepsWindowsAbove() override { return false; }

  /// The clients of a `j/clients` answer; `std::nullopt` when `json` is not a JSON array.
  static std::optional<std::vector<TopLevelWindow>> parseClients(std::string_view json);

  static constexpr std::size_t kMaxReplyBytes = 32u << 20;

 private:
  std::string socketPath_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds retryInterval_;
  std::optional<std::chrono::steady_clock::time_point> lastFailure_;
};

}  // namespace platform::posix
