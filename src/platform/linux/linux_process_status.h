// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/process_source.h"

// What the status queries of the Linux process source read beyond the snapshot: the parsers of
// the state letter, of the "Uid:" line of /proc/<pid>/status and of /proc/<pid>/io (no I/O, so
// that each can be fed hostile input), and the cache of user names.
namespace platform::linuxos {

/// The state of a stat line's state letter; `Unknown` for a letter this code does not know.
ProcessState processStateOfLetter(char letter);

/// The real user id: the first figure of the "Uid:" line of /proc/<pid>/status.
std::optional<std::uint32_t> parseRealUserId(std::string_view statusText);

/// The "read_bytes" and "write_bytes" lines of /proc/<pid>/io; `std::nullopt` when either is
/// missing or not a number.
std::optional<IoCounters> parseIoCounters(std::string_view ioText);

/// How long a looked-up user name is kept before it is looked up again: users are renamed and
/// created rarely, and a lookup can go to a directory service.
inline constexpr std::chrono::seconds kUserNameLifetime{60};

/// User names by user id, looked up in the user database (getpwuid_r) at most once per id and
/// `kUserNameLifetime`. An id without a name is kept as such for as long.
///
/// Thread: any thread; one mutex guards the map (the lookup runs outside it).
class UserNameCache {
 public:
  /// The name of `userId`, empty when the user database has none.
  std::string name(std::uint32_t userId);

 private:
  struct Entry {
    std::string name;
    std::chrono::steady_clock::time_point lookedUp;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> names_;
};

}  // namespace platform::linuxos
