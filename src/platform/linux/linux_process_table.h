// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/posix/desktop_opener.h"

namespace platform::linuxos {

/// Every process under `procRoot` (a proc file system: "/proc", or a tree of a test) with its
/// parent, its name and its start in clock ticks after boot, from its stat line; a process that
/// ends while it is read, or whose line cannot be parsed, is left out. For the desktop opener's
/// watch of the helpers that its runs start. Any thread.
std::vector<posix::OpenerProcess> readProcessTable(const std::string& procRoot);

}  // namespace platform::linuxos
