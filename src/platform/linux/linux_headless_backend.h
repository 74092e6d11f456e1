// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "platform/backend.h"
#include "platform/linux/linux_mime_types.h"

namespace platform::linuxos {

/// The Linux services that need no desktop: processes, settings, folders, clock, files,
/// load. `mimeTypes` names the types of files for their icons (none without a desktop). The
/// window source and the desktop are left for the caller to set. Raises the soft limit of open
/// files to the hard one first, since the process source sizes its cache of open files by it.
std::unique_ptr<PlatformBackend> makeCoreBackend(std::shared_ptr<const MimeTypes> mimeTypes);

/// The services of a face without a window or a display (the headless exporter): the core
/// services above, no windows and no desktop (`posix::NoDesktop`), so that it links neither
/// Qt nor X. Same call order and failures as `makeBackend`.
std::unique_ptr<PlatformBackend> makeHeadlessBackend();

}  // namespace platform::linuxos
