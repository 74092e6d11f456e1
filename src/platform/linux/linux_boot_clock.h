// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/posix/posix_clock.h"

namespace platform::linuxos {

/// The clock of the running Linux system: the POSIX clock and locale formats, with the times
/// since boot as the Linux kernel keeps them.
///
/// The tick count is `CLOCK_BOOTTIME` (it goes on while the machine sleeps, as the system's
/// uptime does); the boot time is `btime` of /proc/stat.
class LinuxBootClock final : public posix::PosixClock {
 public:
  std::uint64_t tickCount() override;
  std::uint64_t bootTime() override;
};

}  // namespace platform::linuxos
