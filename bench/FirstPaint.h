// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a window benchmark stops its clock: the first paint of the widget watched.
#include <QEvent>
#include <QObject>

// Sets `painted` at the first paint of the widget it watches.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};
