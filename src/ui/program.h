// SPDX-License-Identifier: MIT
#pragma once

#include "ui/backend.h"

namespace ui {

/// The whole run of the program on a backend: the units are initialised in their order (the
/// environment record with the text catalogue, then the shared name lists), the system version
/// is checked, the main window is created and the event loop runs until it closes; then the
/// units are finalised in the reverse order. Returns the process's exit code: 0 after a normal
/// run, 1 when start-up failed (the reason is on standard error and, with a display, in a box).
int runProgram(int& argc, char** argv, Backend& backend);

}  // namespace ui
