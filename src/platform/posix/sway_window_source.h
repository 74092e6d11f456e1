// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_source.h"

namespace platform::posix {

/// The windows of a sway session, asked of sway over its IPC socket (`SWAYSOCK`): the i3 IPC
/// protocol's GET_TREE (a message of the magic "i3-ipc", a 32-bit length and a 32-bit type in
/// the machine's byte order, then the payload), whose answer is the layout tree as JSON.
///
/// Every view of the tree (a node with a `pid`, under `nodes` or `floating_nodes` at any depth:
/// native Wayland windows and Xwayland ones alike) is a window: its process is `pid`, its title
/// `name` (null or missing: none), cut as the X windows' titles are. Every view counts as shown:
/// sway keeps a window on a workspace that is not displayed, or in the scratchpad, as one of the
/// session's windows. i3's own tree names no process, so under i3 the X windows answer instead.
///
/// Thread: one thread at a time (the user-interface thread).
class SwayWindowSource final : public WindowSource {
 public:
  /// `socketPath` is sway's IPC socket; each call connects anew and waits at most `timeout` for
  /// the whole answer.
  explicit SwayWindowSource(std::string socketPath,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                            std::chrono::milliseconds retryInterval = std::chrono::seconds(10));

  /// The views, in the tree's order (depth first, tiled before floating); empty when sway does
  /// not answer. After a failed exchange sway is not asked again for `retryInterval`, so that a
  /// hung compositor holds up the user-interface thread once per interval at most.
  std::vector<TopLevelWindow> topLevelWindows() override;

  /// The views, or `std::nullopt` when sway does not answer or its answer is not a tree.
  std::optional<std::vector<TopLevelWindow>> views();

  /// sway (1.7) has no command that keeps a window above the others (floating windows lie above
  /// the tiled ones, and `sticky` only shows one on every workspace), and the X window manager of
  /// its Xwayland does not announce `_NET_WM_STATE_ABOVE`: never.
  bool keepsWindowsAbove() override { return false; }

  /// The views of a GET_TREE answer; `std::nullopt` when `json` is not a JSON object.
  static std::optional<std::vector<TopLevelWindow>> parseTree(std::string_view json);

  /// The largest answer read: a busy session's tree is a few hundred kilobytes.
  static constexpr std::size_t kMaxReplyBytes = 32u << 20;

 private:
  std::string socketPath_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds retryInterval_;
  std::optional<std::chrono::steady_clock::time_point> lastFailure_;
};

}  // namespace platform::posix
