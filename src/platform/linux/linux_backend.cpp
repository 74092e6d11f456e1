// SPDX-License-Identifier: MIT
// The factory of the Linux backend: the services without a desktop (linux_headless_backend.cpp)
// with the shared MIME database, the session's windows and the freedesktop.org desktop.
#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_headless_backend.h"
#include "platform/linux/linux_qt_mime_types.h"
#include "platform/posix/freedesktop_desktop.h"
#include "platform/posix/session_window_source.h"

namespace platform {

std::unique_ptr<PlatformBackend> makeBackend() {
  auto backend = linuxos::makeCoreBackend(std::make_shared<linuxos::QtMimeTypes>());
  // The session's compositor where it tells windows with their processes, and the X display;
  // each is asked only on the first question, so the modes without a window pay nothing.
  backend->windows = posix::SessionWindowSource::forSession(posix::WindowSession::current());
  backend->desktop = std::make_unique<posix::FreedesktopDesktop>();
  return backend;
}

}  // namespace platform
