// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::posix {

/// Appends up to `maxBytes` of the regular file at `path` to `out`; false, with `out` as it was,
/// when the file is missing, not a regular file (a folder, a FIFO: opened without blocking) or
/// unreadable. Reading straight into `out` lets a caller collect many files in one buffer
/// without copies.
bool appendRegularFile(const std::string& path, std::size_t maxBytes, std::string& out);

/// Up to `maxBytes` from the start of the regular file at `path`; nullopt when it is missing,
/// not a regular file (a folder, a FIFO: opened without blocking) or unreadable.
std::optional<std::string> readRegularFilePrefix(const std::string& path, std::size_t maxBytes);

}  // namespace platform::posix
