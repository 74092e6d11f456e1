// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace platform {

/// Synchronous hand-overs from a worker thread to the user-interface thread.
///
/// A worker that must create or delete rows hands a function to the user-interface thread
/// and waits until it has run there. Whenever the user-interface thread waits for a worker
/// (for example to stop it), it keeps running pending hand-overs (`runPending`), so the two
/// never wait for each other.
class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;

  /// Runs `fn` on the user-interface thread and returns when it has run there. Called from
  /// the user-interface thread itself, runs `fn` at once. An exception thrown by `fn` is
  /// rethrown here, in the calling thread.
  virtual void runOnUi(std::function<void()> fn) = 0;

  /// User-interface thread only: runs every hand-over that is waiting, then returns.
  virtual void runPending() = 0;

  /// User-interface thread only: waits until a hand-over is waiting (at most `timeoutMs`
  /// milliseconds), then runs every waiting one. The loop that waits for a worker to end calls it
  /// until the worker's end handler, its last hand-over, has run.
  virtual void waitAndRunPending(int timeoutMs) = 0;
};

}  // namespace platform
