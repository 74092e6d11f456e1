// SPDX-License-Identifier: MIT
// The program entry: the only place that picks the platform backend.
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "platform/linux/linux_system_load.h"
#include "platform/linux/linux_window_source.h"
#include "ui/program.h"

int main(int argc, char** argv) {
  using namespace platform::linuxos;
  LinuxProcessSource processes;
  LinuxRegistry registry(LinuxRegistry::DefaultUserDatabasePath(),
                         LinuxRegistry::DefaultMachineDatabasePath());
  LinuxSystemFacts system;
  LinuxFileInfoSource files;
  LinuxSystemLoad load;
  LinuxWindowSource windows;
  ui::Backend backend{processes, registry, system, files, load, windows};
  return ui::RunProgram(argc, argv, backend);
}
