// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/posix/xdg_folders.h"

namespace platform::linuxos {

/// The folders and the environment of the running Linux system: the XDG folders, with the
/// program's own executable read from the /proc/self/exe link (empty when it cannot be read).
class LinuxProcFolders final : public posix::XdgFolders {
 public:
  std::string executablePath() override;
};

}  // namespace platform::linuxos
