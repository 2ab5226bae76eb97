// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Qt side of the dialog layer (ui/Dialog.h): each dialog is a QDialog whose controls are Qt widgets laid
// out from the template in dialog units. Included through ui/Dialog.h; what is here is Qt's alone.
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QPixmap>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;
class QPainter;

namespace qm::ui {

class Dialog;
class Control; // one control of a dialog, by kind; see Dialog_qt.cpp

// The surface a dialog paints on.
using Painter = QPainter;

// The template a dialog is made from: one of the program's, by id, or one given as data (the tests' own),
// which must outlive the dialog. Made implicitly from either.
struct TemplateRef {
    TemplateRef(int id);
    TemplateRef(const DialogTemplate& given) : dialogTemplate(&given) {}
    const DialogTemplate* dialogTemplate;
};

// Dialog units to pixels with the font's base units, as Windows computes them: the average width of
// A-Z a-z and the font's height.
struct BaseUnits {
    int x = 0;
    int y = 0;
};
BaseUnits baseUnits(const QFont& font);
QRect toPixels(const BaseUnits& units, int x, int y, int width, int height);

// The program's icons: small 108, large 107.
QIcon applicationIcon();
// The program's own icons (resources 108 and 107: 16 and 32 pixels), as the About dialog shows them.
QIcon embeddedIcon();

// The window behind a Dialog; made only as its base.
class DialogWindow : public QDialog {
    Q_OBJECT
public:
    ~DialogWindow() override;

    QWidget* item(int id) const; // an unknown id is a programming error
    QWidget* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }
    const BaseUnits& units() const { return units_; }
    void setItemPicture(int id, const QPixmap& picture);

protected:
    DialogWindow(TemplateRef dialogTemplate, Dialog* owner);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}
    void timerEvent(QTimerEvent* event) override;

private:
    friend class Dialog;
    Dialog& self(); // what this window is the base of
    void build();
    void nameForAssistiveTechnology();
    Control* control(int id, const char* operation) const;
    Control* listControl(int id, const char* operation) const; // a list box, drop-down or combo box

    const DialogTemplate& template_;
    BaseUnits units_;
    QWidget* client_ = nullptr;
    QWidget* paintLayer_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    int tickTimer_ = 0;                           // Qt's id of the timer tickEvery started, or 0
    std::vector<std::unique_ptr<Control>> owned_; // every control, addressed or not
    std::map<int, Control*> controls_;
    // What each text control was last set to from code: the bytes and the text shown for them.
    struct Shown {
        std::string bytes;
        QString text;
    };
    std::map<int, Shown> shown_;
};

} // namespace qm::ui
