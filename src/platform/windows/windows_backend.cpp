// SPDX-License-Identifier: MIT
// The factory of the Windows backend: the machine's processes through Toolhelp and process
// handles, the real registry, the version API and the shell.
#include <memory>

#include "platform/backend.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_desktop.h"
#include "platform/windows/windows_file_info_source.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_folders.h"
#include "platform/windows/windows_process_source.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/windows_system_load.h"
#include "platform/windows/windows_window_source.h"

namespace platform {

std::unique_ptr<PlatformBackend> makeBackend() {
  using namespace windows;
  auto backend = std::make_unique<PlatformBackend>();
  backend->processes = std::make_unique<WindowsProcessSource>();
  backend->registry = std::make_unique<WindowsRegistry>();
  backend->folders = std::make_unique<WindowsFolders>();
  backend->clock = std::make_unique<WindowsClock>();
  backend->fileSystem = std::make_unique<WindowsFileSystem>();
  backend->files = std::make_unique<WindowsFileInfoSource>();
  backend->load = std::make_unique<WindowsSystemLoad>();
  backend->windows = std::make_unique<WindowsWindowSource>();
  // The desktop keeps the system's task manager in the settings store: it is made after the
  // store and, as the members go in reverse order, destroyed before it.
  backend->desktop = std::make_unique<WindowsDesktop>(*backend->registry);
  return backend;
}

}  // namespace platform
