// SPDX-License-Identifier: MIT
#pragma once

// The interface of the suite's library of the about window. Programs load it at run time and look
// its one function up by name (`kTarnwickShowWindowName`), so the function has C linkage and a
// fixed form.
//
// The function's C name is the same as that of the window function of <windows.h>, so the
// declaration is seen only where the library itself is built, and programs use the pointer type;
// that way this header may come after <windows.h>.

#include <stdint.h>

/// The library's file name on this platform, looked for in the program's folder.
#if defined(_WIN32)
#define TARNWICK_LIBRARY_FILE "tarnwick.dll"
#else
#define TARNWICK_LIBRARY_FILE "libtarnwick.so"
#endif

extern "C" {

/// The type of `ShowWindow`: shows the about window of a program of the suite and returns when the
/// user has closed it. `owner` is the program's main window (a QWidget*; may be null), over which
/// the window is centred. `mode` 1 shows the about window; other modes are reserved and show
/// nothing. `title` is the program's name, shown as the window's title and heading (null: a
/// general title). `reserved` must be 0. Returns 1 when the window was shown, 0 otherwise. Call it
/// on the thread of the program's QApplication.
using TarnwickShowWindow = int (*)(void* owner, int32_t mode, const char* title, intptr_t reserved);

#if defined(TARNWICK_BUILDING)
#if defined(_WIN32)
#define TARNWICK_EXPORT __declspec(dllexport)
#else
#define TARNWICK_EXPORT __attribute__((visibility("default")))
#endif
TARNWICK_EXPORT int ShowWindow(void* owner, int32_t mode, const char* title, intptr_t reserved);
#endif
}

/// The name that programs look the function up by.
inline constexpr const char kTarnwickShowWindowName[] = "ShowWindow";
