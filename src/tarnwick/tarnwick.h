// SPDX-License-Identifier: MIT
#pragma once

// The interface of libtarnwick, the suite's library of the about window. Programs load it at run
// time and look its one function up by name, so the function has C linkage and a fixed form.

#include <stdint.h>

#if defined(TARNWICK_BUILDING)
#define TARNWICK_EXPORT __attribute__((visibility("default")))
#else
#define TARNWICK_EXPORT
#endif

extern "C" {

/// Shows the about window of a program of the suite and returns when the user has closed it.
/// `owner` is the program's main window (a QWidget*; may be null), over which the window is
/// centred. `mode` 1 shows the about window; other modes are reserved and show nothing. `title` is
/// the program's name, shown as the window's title and heading (null: a general title).
/// `reserved` must be 0. Returns 1 when the window was shown, 0 otherwise. Call it on the thread
/// of the program's QApplication.
TARNWICK_EXPORT int ShowWindow(void* owner, int32_t mode, const char* title, intptr_t reserved);

/// The type of `ShowWindow`, for looking it up.
using TarnwickShowWindow = int (*)(void* owner, int32_t mode, const char* title, intptr_t reserved);
}
