// SPDX-License-Identifier: MIT
#include "platform/linux/linux_process_status.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace platform::linuxos {
namespace {

// Checks how the text of a Linux process's status and I/O counters becomes typed values, and how
// user ids become names. The parsing tests run tables of input and expected result through free
// functions, so they need no live process. Missing, malformed or overflowing figures must give an
// empty optional, never zero or a partial number. The last test asks the system's user database
// instead, so it depends on the account running it.
TEST(ProcessStatusParsing, StateLetters) {
  // Case matters: 'T' and 't' are different states, while 'X' and 'x' are the same one.
  const std::vector<std::pair<char, ProcessState>> cases = {
      {'R', ProcessState::Running},     {'S', ProcessState::Sleeping},
      {'D', ProcessState::DiskSleep},   {'T', ProcessState::Stopped},
      {'t', ProcessState::TracingStop}, {'Z', ProcessState::Zombie},
      {'X', ProcessState::Dead},        {'x', ProcessState::Dead},
      {'I', ProcessState::Idle},        {'W', ProcessState::Unknown},
      {'?', ProcessState::Unknown},     {'\0', ProcessState::Unknown},
  };
  for (const auto& [letter, state] : cases) {
    // The cast prints the letter's code, so the '\0' row is readable in a failure message.
    EXPECT_EQ(processStateOfLetter(letter), state) << int(letter);
  }
}

TEST(ProcessStatusParsing, RealUserIsTheFirstFigureOfTheUidLine) {
  // 4294967295 still fits 32 bits and 4294967296 does not; "12x" is rejected whole, not read as
  // 12.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"Name:\tsleep\nUid:\t1000\t0\t0\t0\nGid:\t5\n", 1000u},
      {"Uid:\t0\t1000\t1000\t1000\n", 0u},
      {"Name:\tx\nUid:  4294967295 0 0 0", 4294967295u},
      // A name that holds "Uid:" is not the line.
      {"Name:\tUid: 7\nUid:\t42\t42\t42\t42\n", 42u},
      {"Name:\tUid: 7\n", std::nullopt},
      {"Uid:\t4294967296\t0\t0\t0\n", std::nullopt},
      {"Uid:\t-1\t0\t0\t0\n", std::nullopt},
      {"Uid:\t12x\t0\n", std::nullopt},
      {"Uid:\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, user] : cases) EXPECT_EQ(parseRealUserId(text), user) << text;
}

TEST(ProcessStatusParsing, IoCountersAreTheStorageBytes) {
  // rchar and wchar differ from the storage figures, so reading the wrong line would show.
  const std::string full =
      "rchar: 5000\nwchar: 6000\nsyscr: 10\nsyscw: 20\nread_bytes: 4096\n"
      "write_bytes: 8192\ncancelled_write_bytes: 0\n";
  // Both counters are required: one alone gives no result.
  const std::vector<std::pair<std::string, std::optional<IoCounters>>> cases = {
      {full, IoCounters{4096, 8192}},
      {"read_bytes: 18446744073709551615\nwrite_bytes: 0\n",
       IoCounters{18446744073709551615ull, 0}},
      // "cancelled_write_bytes" is not "write_bytes".
      {"read_bytes: 1\ncancelled_write_bytes: 9\n", std::nullopt},
      {"read_bytes: 1\n", std::nullopt},
      {"read_bytes: x\nwrite_bytes: 2\n", std::nullopt},
      {"read_bytes: 18446744073709551616\nwrite_bytes: 2\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, counters] : cases) EXPECT_EQ(parseIoCounters(text), counters) << text;
}

TEST(UserNames, KnownAndUnknownUsers) {
  UserNameCache names;
  EXPECT_EQ(names.name(0), "root");
  const passwd* self = ::getpwuid(::getuid());
  // Stops the test here, because self is dereferenced below.
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(names.name(static_cast<std::uint32_t>(::getuid())), self->pw_name);
  // An id far beyond any real account's: no name, and asking again gives the same.
  EXPECT_EQ(names.name(4000000000u), "");
  EXPECT_EQ(names.name(4000000000u), "");
}

}  // namespace
}  // namespace platform::linuxos
