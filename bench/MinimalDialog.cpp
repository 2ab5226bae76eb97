// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the start-up benchmark: a Qt program that shows one empty dialog and ends at its first paint.
// With --text the dialog shows one line of text, so that what showing any text costs (the font configuration,
// the font database, a font and its glyphs) can be told apart from the rest of the program's start.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <cstring>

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
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    dialog.resize(480, 500);
    if (text) (new QLabel(QStringLiteral("First Name(s):"), &dialog))->move(10, 10);
    ExitOnPaint hook;
    dialog.installEventFilter(&hook);
    return dialog.exec();
}
