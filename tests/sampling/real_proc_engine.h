// SPDX-License-Identifier: MIT
// The sampling engine over the real /proc, for the tests that run passes while they start and
// end children of their own: the Linux process source, clock and load, scripted file
// information, and a scheduler whose user-interface thread is the test's thread.
#pragma once

#include "base/hand_over_queue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/linux/linux_boot_clock.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_system_load.h"
#include "sampling/refresh_scheduler.h"
#include "sampling/sampling_fixture.h"

namespace testsupport {

struct RealProcEngine {
  platform::linuxos::LinuxProcessSource processes;
  platform::fake::FakeFileInfoSource files;
  platform::linuxos::LinuxBootClock clock;
  platform::linuxos::LinuxSystemLoad load;
  sampling::SystemCpuSampler sampler{load};
  sampling::WindowTitleList titles;
  sampling::ProcessList rows;
  base::HandOverQueue queue{nullptr};
  sampling::SamplingServices services{processes, files,   clock,
                                      queue,     rows,    titles,
                                      sampler,   nullptr, platform::PathSyntax{"/", '/', false},
                                      {}};
  int passesEnded = 0;
  bool populated = false;
  // Last, so that it stops its worker before the rest goes.
  sampling::RefreshScheduler scheduler{services, [this] { ++passesEnded; },
                                       [this] { populated = true; }};

  RealProcEngine() { installPriorityCaptions(); }
};

}  // namespace testsupport
