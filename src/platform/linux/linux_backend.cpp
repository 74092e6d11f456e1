// SPDX-License-Identifier: MIT
// The factory of the Linux backend: the services without a desktop (linux_headless_backend.cpp)
// with the shared MIME database, the session's windows and the freedesktop.org desktop.
#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_headless_backend.h"
#include "platform/linux/linux_qt_mime_types.h"
#include "platform/linux/linux_process_table.h"
#include "platform/posix/freedesktop_desktop.h"
#include "platform/posix/session_window_source.h"

namespace platform {

std::unique_ptr<PlatformBackend> makeBackend() {
  auto backend = linuxos::makeCoreBackend(std::make_shared<linuxos::QtMimeTypes>());
  // The session's compositor where it tells windows with their processes, and the X display;
  // each is asked only on the first question, so the modes without a window pay nothing.
  backend->windows = posix::SessionWindowSource::forSession(posix::WindowSession::current());
  // The opener's message-bus helpers are found and ended through the proc file system.
  backend->desktop = std::make_unique<posix::FreedesktopDesktop>(
      posix::FreedesktopDesktop::Buses{}, [] { return linuxos::readProcessTable("/proc"); });
  return backend;
}

}  // namespace platform
