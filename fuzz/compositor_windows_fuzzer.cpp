// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the readings of the compositors' window lists: sway's layout tree
// (i3 IPC GET_TREE) and Hyprland's client list (`j/clients`). Whatever the bytes, each reading
// either refuses them or gives windows whose titles keep the window sources' bounds: at most 253
// bytes, no NUL, valid UTF-8 (JSON strings are checked), never cut inside a character.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/plain_text.h"
#include "platform/posix/hyprland_window_source.h"
#include "platform/posix/sway_window_source.h"
#include "platform/posix/window_title_text.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void checkWindows(const std::optional<std::vector<platform::TopLevelWindow>>& windows) {
  if (!windows) return;
  for (const platform::TopLevelWindow& window : *windows) {
    check(window.title.size() <= platform::posix::kMaxWindowTitleBytes);
    check(window.title.find('\0') == std::string::npos);
    check(platform::text::isUtf8(window.title));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkWindows(platform::posix::SwayWindowSource::parseTree(bytes));
  checkWindows(platform::posix::HyprlandWindowSource::parseClients(bytes));
  return 0;
}
