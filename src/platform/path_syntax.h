// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

/// How paths are spelled on this system.
struct PathSyntax {
  std::string delimiters;   ///< every character that separates path parts ("/" or "\\/")
  char preferred = '/';     ///< the delimiter this system writes
  bool driveColon = false;  ///< a ":" ends a drive prefix ("C:name")
};

}  // namespace platform
