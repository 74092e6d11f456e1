// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/file_info_source.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/process_source.h"
#include "platform/registry.h"
#include "platform/system_load.h"
#include "platform/window_source.h"

namespace platform {

/// The platform services the tool runs on, by reference: the window, the listing and the
/// exporter take one of these and never learn which backend is behind it. Whoever made the
/// services owns them (a `PlatformBackend`, or a test with fakes of its own); they must outlive
/// every copy of this struct.
///
/// Thread: the references may be handed to any thread; what each service allows is in its own
/// contract.
struct Backend {
  ProcessSource& processes;
  Registry& registry;
  Folders& folders;
  Clock& clock;
  FileSystem& fileSystem;
  FileInfoSource& files;
  SystemLoadSource& load;
  WindowSource& windows;
  Desktop& desktop;
};

/// The services of the platform this build was made for, owned together. The members are set
/// by `makeBackend` and never null; `services()` gives the view that the rest of the tool uses.
/// A service may hold a reference to one declared before it (the Windows desktop keeps the system's
/// task manager in the settings store); members are destroyed in reverse order, so it goes first.
struct PlatformBackend {
  std::unique_ptr<ProcessSource> processes;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<Folders> folders;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<FileSystem> fileSystem;
  std::unique_ptr<FileInfoSource> files;
  std::unique_ptr<SystemLoadSource> load;
  std::unique_ptr<WindowSource> windows;
  std::unique_ptr<Desktop> desktop;

  Backend services() const {
    return {*processes, *registry, *folders, *clock,  *fileSystem,
            *files,     *load,     *windows, *desktop};
  }
};

/// Makes the backend of the platform the build chose (CMake's `TM_PLATFORM`): exactly one
/// definition is linked into the program, from `src/platform/<platform>/<platform>_backend.cpp`.
///
/// Call order: once, from `main`, before anything else asks the platform; nothing is connected
/// or read yet except what a service's own contract says its constructor does (the settings
/// store opens its databases).
///
/// Failure: throws `std::exception` when a service cannot be set up at all (a settings store
/// that cannot be created); `main` reports it and exits with status 1. Services that find
/// their source missing later (no X display, no processor counters) report it through their
/// own contracts instead.
std::unique_ptr<PlatformBackend> makeBackend();

}  // namespace platform
