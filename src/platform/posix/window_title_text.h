// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::posix {

/// The longest window title kept, in bytes.
inline constexpr std::size_t kMaxWindowTitleBytes = 253;

/// A window title as the window sources give it: up to its first NUL, at most
/// `kMaxWindowTitleBytes` bytes, never cut inside a UTF-8 character.
inline std::string fitWindowTitle(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() > kMaxWindowTitleBytes) {
    std::size_t cut = kMaxWindowTitleBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  return std::string(text);
}

}  // namespace platform::posix
