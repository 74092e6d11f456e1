// SPDX-License-Identifier: MIT
#include "base/secret_names.h"

#include <array>
#include <string>

#include "base/text_utils.h"

namespace base {

bool looksSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kMarks = {
      "token", "secret", "password", "passwd", "passphrase", "credential", "key", "auth"};
  const std::string lower = asciiLower(name);
  for (const std::string_view mark : kMarks) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace base
