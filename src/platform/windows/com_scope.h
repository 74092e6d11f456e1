// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <objbase.h>

namespace platform::windows {

/// The shell wants COM on the calling thread; this joins whatever the thread already has (the
/// window's thread has its own apartment, a worker none) and undoes only its own part.
/// Thread: the one that made it, for its lifetime.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace platform::windows
