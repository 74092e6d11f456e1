// SPDX-License-Identifier: MIT
#include "ui/qt_ui_dispatcher.h"

#include <QMetaObject>

#include <chrono>

#include "ui/timing_log.h"

namespace ui {

QtUiDispatcher::QtUiDispatcher(QObject* parent)
    : QObject(parent), queue_([this] {
        // Called on a worker thread. Invoked by name, the call is built and queued by Qt alone,
        // so that nothing the worker writes is read when it runs: a thread checker cannot see
        // the locks inside Qt's queue, and would take a captured value for a race. A call queued
        // for an object that is gone is dropped by Qt.
        QMetaObject::invokeMethod(this, "runPending", Qt::QueuedConnection);
      }) {}

void QtUiDispatcher::runPending() {
  TimingLog* log = timingLog();
  if (!log) {
    queue_.runPending();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  queue_.runPending();
  log->handOversRan(std::chrono::steady_clock::now() - start);
}

}  // namespace ui
