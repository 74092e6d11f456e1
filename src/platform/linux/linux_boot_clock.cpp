// SPDX-License-Identifier: MIT
#include "platform/linux/linux_boot_clock.h"

#include <ctime>
#include <fstream>
#include <limits>
#include <string>

namespace platform::linuxos {

// Reads the time since boot in milliseconds from the kernel's clock and the moment of boot from
// /proc/stat, keeping nothing between calls.
std::uint64_t LinuxBootClock::tickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
}

std::uint64_t LinuxBootClock::bootTime() {
  std::ifstream stat("/proc/stat");
  std::string word;
  while (stat >> word) {
    if (word == "btime") {
      std::int64_t seconds = 0;
      if (stat >> seconds && seconds > 0) return fileTimeFromUnix(seconds);
      return 0;
    }
    // Drops the rest of the line, so only first words are compared with btime.
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

}  // namespace platform::linuxos
