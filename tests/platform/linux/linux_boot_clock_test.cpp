// SPDX-License-Identifier: MIT
#include "platform/linux/linux_boot_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace {

using platform::linuxos::LinuxBootClock;

TEST(LinuxBootClock, BootTimeLiesBeforeNow) {
  LinuxBootClock clock;
  const std::uint64_t boot = clock.bootTime();
  EXPECT_GT(boot, LinuxBootClock::fileTimeFromUnix(946'684'800));  // after 2000-01-01
  EXPECT_LT(boot, clock.currentFileTime());
}

// The tick count is the time since boot in milliseconds, as /proc/uptime gives it in seconds.
TEST(LinuxBootClock, TickCountIsTheUptime) {
  LinuxBootClock clock;
  const std::uint64_t before = clock.tickCount();
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  const std::uint64_t after = clock.tickCount();
  ASSERT_GT(uptime, 0.0);
  const auto uptimeMs = static_cast<std::uint64_t>(uptime * 1000);
  EXPECT_LE(before, uptimeMs + 1000);
  EXPECT_GE(after + 1000, uptimeMs);
  EXPECT_LE(before, after);
}

}  // namespace
