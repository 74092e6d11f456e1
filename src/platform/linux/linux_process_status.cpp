// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_status.h"

#include <charconv>
#include <vector>

#include <pwd.h>

namespace platform::linuxos {
namespace {

// The value of the line "<key> <number>" of a "key: value" file; the key includes its colon.
std::optional<std::uint64_t> numberAfter(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (true) {
    at = text.find(key, at);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || text[at - 1] == '\n') break;
    at += key.size();
  }
  std::string_view rest = text.substr(at + key.size());
  const std::size_t digits = rest.find_first_not_of(" \t");
  if (digits == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(digits);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  // The figure must end its field: "12x" is no number.
  if (end != rest.data() + rest.size() && *end != '\n' && *end != ' ' && *end != '\t') {
    return std::nullopt;
  }
  return value;
}

}  // namespace

ProcessState processStateOfLetter(char letter) {
  switch (letter) {
    case 'R':
      return ProcessState::Running;
    case 'S':
      return ProcessState::Sleeping;
    case 'D':
      return ProcessState::DiskSleep;
    case 'T':
      return ProcessState::Stopped;
    case 't':
      return ProcessState::TracingStop;
    case 'Z':
      return ProcessState::Zombie;
    case 'X':
    case 'x':
      return ProcessState::Dead;
    case 'I':
      return ProcessState::Idle;
    default:
      return ProcessState::Unknown;
  }
}

std::optional<std::uint32_t> parseRealUserId(std::string_view statusText) {
  const auto id = numberAfter(statusText, "Uid:");
  if (!id || *id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

std::optional<IoCounters> parseIoCounters(std::string_view ioText) {
  const auto read = numberAfter(ioText, "read_bytes:");
  const auto written = numberAfter(ioText, "write_bytes:");
  if (!read || !written) return std::nullopt;
  return IoCounters{*read, *written};
}

std::string UserNameCache::name(std::uint32_t userId) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    const auto it = names_.find(userId);
    if (it != names_.end() && now - it->second.lookedUp < kUserNameLifetime) {
      return it->second.name;
    }
  }
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  std::string name;
  if (::getpwuid_r(static_cast<uid_t>(userId), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    name = found->pw_name;
  }
  std::lock_guard lock(mutex_);
  names_[userId] = Entry{name, now};
  return name;
}

}  // namespace platform::linuxos
