// SPDX-License-Identifier: MIT
// The desktop the user-interface tests run the windows on: fake backends whose tool folder
// /opt/tm holds the shipped language file and data files.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "app/global_vars.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_facts.h"
#include "platform/fake/fake_window_source.h"
#include "platform/registry.h"
#include "sampling/sampling_fixture.h"
#include "ui/backend.h"

namespace testsupport {

inline std::string shippedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Makes /opt/tm/tasksmanager the running executable of `system`, with the shipped english.lng,
/// process.dat and procsubmit.dat beside it.
inline void addShippedFiles(platform::fake::FakeSystemFacts& system) {
  system.setExecutablePath("/opt/tm/tasksmanager");
  system.addFile("/opt/tm/languages/english.lng",
                 shippedFile(TM_SOURCE_DIR "/languages/english.lng"));
  system.addFile("/opt/tm/data/process.dat", shippedFile(TM_BIN_DIR "/data/process.dat"));
  system.addFile("/opt/tm/data/procsubmit.dat", shippedFile(TM_BIN_DIR "/data/procsubmit.dat"));
}

/// Every fake backend but the processes, which each test scripts for itself.
struct FakeDesktop {
  platform::fake::FakeSystemFacts system;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeFileInfoSource files;
  platform::fake::FakeWindowSource windows;
  ScriptedLoad load;

  /// The shipped files, the clock, and the program-wide record built from them.
  void install() {
    addShippedFiles(system);
    system.setCurrentFileTime(kNow);
    app::installEnvironment(app::buildEnvironment(system, registry));
    load.setMachine(0, 0);
  }

  ui::Backend backendWith(platform::ProcessSource& processes) {
    return ui::Backend{processes, registry, system, files, load, windows};
  }
};

}  // namespace testsupport
