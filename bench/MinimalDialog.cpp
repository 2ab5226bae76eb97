// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the start-up benchmark: a Qt program that shows one empty dialog and ends at its first paint.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdlib>

namespace {
class ExitOnPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, [] { std::_Exit(0); });
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    dialog.resize(480, 500);
    ExitOnPaint hook;
    dialog.installEventFilter(&hook);
    return dialog.exec();
}
