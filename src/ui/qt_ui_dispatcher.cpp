// SPDX-License-Identifier: MIT
#include "ui/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <QPointer>

namespace ui {

QtUiDispatcher::QtUiDispatcher(QObject* parent)
    : QObject(parent), queue_([this] {
        // Called on a worker thread; the guard drops the call if the dispatcher is gone.
        QPointer<QtUiDispatcher> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
              if (self) self->queue_.runPending();
            },
            Qt::QueuedConnection);
      }) {}

}  // namespace ui
