// SPDX-License-Identifier: MIT
// The factory of the Linux backend: the real machine's processes, counters and packages from
// the kernel and dpkg, with the POSIX services: settings databases, files, the session's windows,
// desktop.
#include <algorithm>
#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_boot_clock.h"
#include "platform/linux/linux_file_info_source.h"
#include "platform/linux/linux_proc_folders.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/linux_system_load.h"
#include "platform/posix/freedesktop_desktop.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/session_window_source.h"
#include "platform/posix/sqlite_registry.h"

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
  using namespace posix;
  // Before the process source starts, since it sizes its cache of open files by the limit.
  raiseOpenFileLimit();
  auto backend = std::make_unique<PlatformBackend>();
  // One package database for the critical processes, the file information and the integrity
  // check: its index is built once.
  auto packages = std::make_shared<CurrentPackageDatabase>();
  backend->processes = std::make_unique<LinuxProcessSource>("/proc", packages);
  backend->registry = std::make_unique<SqliteRegistry>(
      SqliteRegistry::defaultUserDatabasePath(), SqliteRegistry::defaultMachineDatabasePath());
  backend->folders = std::make_unique<LinuxProcFolders>();
  backend->clock = std::make_unique<LinuxBootClock>();
  backend->fileSystem = std::make_unique<PosixFileSystem>();
  LinuxFileInfoSource::Options files;
  files.packages = packages;
  backend->files = std::make_unique<LinuxFileInfoSource>(std::move(files));
  backend->load = std::make_unique<LinuxSystemLoad>();
  // The session's compositor where it tells windows with their processes, and the X display;
  // each is asked only on the first question, so the modes without a window pay nothing.
  backend->windows = SessionWindowSource::forSession(WindowSession::current());
  backend->desktop = std::make_unique<FreedesktopDesktop>();
  return backend;
}

}  // namespace platform
