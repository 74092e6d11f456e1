// SPDX-License-Identifier: MIT
// The shipped language file and process database, served to the user-interface tests through a
// fake system whose tool folder is /opt/tm.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "app/global_vars.h"
#include "platform/fake/fake_system_facts.h"
#include "platform/registry.h"

namespace testsupport {

inline std::string ShippedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Makes /opt/tm/tasksmanager the running executable of `system`, with the shipped english.lng
/// and process.dat beside it.
inline void AddShippedFiles(platform::fake::FakeSystemFacts& system) {
  system.setExecutablePath("/opt/tm/tasksmanager");
  system.addFile("/opt/tm/languages/english.lng",
                 ShippedFile(TM_SOURCE_DIR "/languages/english.lng"));
  system.addFile("/opt/tm/data/process.dat", ShippedFile(TM_BIN_DIR "/data/process.dat"));
}

}  // namespace testsupport
