// SPDX-License-Identifier: MIT
// The factory of the Linux backend: the real machine's processes, settings databases, files,
// counters and X windows.
#include <algorithm>
#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_folders.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_system_load.h"
#include "platform/linux/linux_window_source.h"

#include <sys/resource.h>

namespace platform {
namespace {

// The process source keeps the stat file of each process it knows open between passes, up to
// the soft limit of open files less what it leaves to the rest of the tool; desktop sessions
// start with a soft limit far below the hard one. Qt waits with poll(), so descriptors above 1024
// are safe here.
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

std::unique_ptr<PlatformBackend> makeBackend() {
  using namespace linuxos;
  // Before the process source starts, since it sizes its cache of open files by the limit.
  raiseOpenFileLimit();
  auto backend = std::make_unique<PlatformBackend>();
  // One package database for the critical processes, the file information and the integrity
  // check: its index is built once.
  auto packages = std::make_shared<CurrentPackageDatabase>();
  backend->processes = std::make_unique<LinuxProcessSource>("/proc", packages);
  backend->registry = std::make_unique<LinuxRegistry>(LinuxRegistry::defaultUserDatabasePath(),
                                                      LinuxRegistry::defaultMachineDatabasePath());
  backend->folders = std::make_unique<LinuxFolders>();
  backend->clock = std::make_unique<LinuxClock>();
  backend->fileSystem = std::make_unique<LinuxFileSystem>();
  LinuxFileInfoSource::Options files;
  files.packages = packages;
  backend->files = std::make_unique<LinuxFileInfoSource>(std::move(files));
  backend->load = std::make_unique<LinuxSystemLoad>();
  // Connects to the display on its first question, so the modes without a window pay nothing.
  backend->windows = std::make_unique<LinuxWindowSource>();
  backend->desktop = std::make_unique<LinuxDesktop>();
  return backend;
}

}  // namespace platform
