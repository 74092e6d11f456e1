// SPDX-License-Identifier: MIT
#include "headless/headless_passes.h"

#include <exception>
#include <iostream>
#include <thread>

namespace headless {

void startHeadless(monitor::Monitor& monitor, bool withBlockedNames) {
  if (withBlockedNames) monitor.loadBlockedNames();
  try {
    monitor.loadProcessDatabase();
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
  monitor.populate();
}

bool sampleFirstPass(monitor::Monitor& monitor, std::chrono::milliseconds interval,
                     std::chrono::milliseconds integrityBound) {
  startHeadless(monitor, false);
  std::this_thread::sleep_for(interval);
  // The window's title timer has ticked by its first pass: the rows of a program with a window
  // show its title from that pass on.
  monitor.readWindowTitles();
  monitor.refresh();
  return monitor.completeIntegrityCheck(std::chrono::steady_clock::now() + integrityBound);
}

}  // namespace headless
