// SPDX-License-Identifier: MIT
// The program entry: the only place that picks the platform backend.
#include <algorithm>

#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_facts.h"
#include "platform/linux/linux_system_load.h"
#include "platform/linux/linux_window_source.h"
#include "ui/program.h"

#include <sys/resource.h>

namespace {

// The process source keeps the /proc files of the processes it knows open between passes, up to
// half of the soft limit of open files; desktop sessions start with a soft limit far below the
// hard one. Qt waits with poll(), so descriptors above 1024 are safe here.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted =
      limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : std::min(limit.rlim_max, rlim_t{1} << 20);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  raiseOpenFileLimit();
  using namespace platform::linuxos;
  LinuxProcessSource processes;
  LinuxRegistry registry(LinuxRegistry::defaultUserDatabasePath(),
                         LinuxRegistry::defaultMachineDatabasePath());
  LinuxSystemFacts system;
  LinuxFileInfoSource files;
  LinuxSystemLoad load;
  LinuxWindowSource windows;
  ui::Backend backend{processes, registry, system, files, load, windows};
  return ui::runProgram(argc, argv, backend);
}
