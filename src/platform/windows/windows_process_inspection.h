// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "platform/process_inspection.h"

namespace platform::windows {

/// The look into processes of a Windows system.
///
/// Threads: the Toolhelp thread snapshot's entries of the process (id, base priority), each
/// thread's times (`GetThreadTimes`) and description (`GetThreadDescription`, Windows 10 1607 and
/// later; no name elsewhere). Connections: `GetExtendedTcpTable` and `GetExtendedUdpTable` for
/// IPv4 and IPv6 with the owning process id (no descriptors: the tables do not name them).
/// Environment: read from the process's environment block (the query and memory read rights,
/// which the system grants on the user's own processes and to administrators), with the same
/// limits as the command line's (`environmentBlockReadable`). Memory: `GetProcessMemoryInfo`: the
/// working set as resident, the private commit charge as private; no shared, swapped or
/// proportional figure and no mappings. Held files: the loaded modules (the Toolhelp module
/// snapshot).
///
/// Open files answer `NotAvailable`: the system lists a process's handles only through
/// undocumented queries whose name lookups can hang on pipes, and this tool does not use them.
///
/// Thread: every member may be called concurrently; nothing is kept between calls.
std::unique_ptr<ProcessInspection> makeProcessInspection();

}  // namespace platform::windows
