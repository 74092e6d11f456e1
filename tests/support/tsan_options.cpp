// SPDX-License-Identifier: MIT
// ThreadSanitizer's defaults for the tests of the threads; settings given in TSAN_OPTIONS add to
// these. Only a ThreadSanitizer build reads the function.
//
// Qt and the C++ runtime are not built with ThreadSanitizer: their own locks and atomics (a
// queued call, the reference count of an exception's message) are invisible to it, so memory
// that they hand between threads would look raced. Calls that those libraries make into the
// sanitizer's interceptors are left out; everything the tool's own code does stays watched.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
