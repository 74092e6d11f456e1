// SPDX-License-Identifier: MIT
// The factory of the Linux backend: the services without a desktop (linux_headless_backend.cpp)
// with the shared MIME database, the X windows and the freedesktop.org desktop.
#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_headless_backend.h"
#include "platform/linux/linux_qt_mime_types.h"
#include "platform/posix/freedesktop_desktop.h"
#include "platform/posix/x11_window_source.h"

namespace platform {

std::unique_ptr<PlatformBackend> makeBackend() {
  auto backend = linuxos::makeCoreBackend(std::make_shared<linuxos::QtMimeTypes>());
  // Connects to the display on its first question, so the modes without a window pay nothing.
  backend->windows = std::make_unique<posix::X11WindowSource>();
  backend->desktop = std::make_unique<posix::FreedesktopDesktop>();
  return backend;
}

}  // namespace platform
