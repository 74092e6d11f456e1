// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include "base/hand_over_queue.h"

namespace ui {

/// The hand-over queue woken through Qt's event loop: a worker's hand-over posts a queued call
/// that runs every pending hand-over on the thread that created this object.
class QtUiDispatcher final : public QObject {
  Q_OBJECT
 public:
  explicit QtUiDispatcher(QObject* parent = nullptr);

  platform::UiDispatcher& dispatcher() { return queue_; }
  base::HandOverQueue& queue() { return queue_; }

 private:
  Q_INVOKABLE void runPending();

  base::HandOverQueue queue_;
};

}  // namespace ui
