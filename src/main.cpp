// SPDX-License-Identifier: MIT
// The program entry: the only place that picks the platform backend.
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "ui/program.h"

int main(int argc, char** argv) {
  platform::linuxos::LinuxProcessSource processes;
  platform::linuxos::LinuxRegistry registry(platform::linuxos::LinuxRegistry::DefaultUserDatabasePath(),
                                            platform::linuxos::LinuxRegistry::DefaultMachineDatabasePath());
  platform::linuxos::LinuxSystemFacts system;
  ui::Backend backend{processes, registry, system};
  return ui::RunProgram(argc, argv, backend);
}
