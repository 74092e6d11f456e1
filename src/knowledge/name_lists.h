// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace knowledge {

/// The name lists of one face of the program (held by its monitor, the core object the window or
/// a headless face runs on, for the face's whole run): the lines of the process database and the
/// blocked executable names. Which
/// processes are never ended is no list of names: the backend recognises them
/// (`platform::ProcessSource::isCritical`).
///
/// Thread: `processDatabase` is filled once before any worker starts and only read afterwards;
/// `blockedNames` is read and changed on the user-interface thread only.
struct SharedNameLists {
  std::vector<std::string> processDatabase;
  std::vector<std::string> blockedNames;
};

}  // namespace knowledge
