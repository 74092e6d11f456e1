// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

/// The executable file names of the processes that Windows cannot run without, lower case, in
/// their traditional order. They mean something on Windows only: there a backend answers
/// `ProcessSource::isCritical` by them; on Linux a program of such a name is an ordinary
/// program (perhaps one in disguise).
inline constexpr std::array<std::string_view, 8> kWindowsCriticalNames = {
    "[system process]", "system",      "smss.exe",     "csrss.exe",
    "winlogon.exe",     "svchost.exe", "services.exe", "lsass.exe",
};

/// Whether `exeName` is one of `kWindowsCriticalNames`: whole names, ASCII letters compared
/// without case.
inline bool isWindowsCriticalName(std::string_view exeName) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::any_of(kWindowsCriticalNames.begin(), kWindowsCriticalNames.end(),
                     [&](std::string_view name) {
                       if (name.size() != exeName.size()) return false;
                       for (std::size_t i = 0; i < name.size(); ++i) {
                         if (lower(exeName[i]) != name[i]) return false;
                       }
                       return true;
                     });
}

}  // namespace platform
