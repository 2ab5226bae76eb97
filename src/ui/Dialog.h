// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#ifdef _WIN32
#include "ui/Dialog_win.h" // the same layer on the dialog manager
#else
// Our stand-in for Windows dialogs: a template in dialog units built into Qt widgets, controls addressed by
// id, commands dispatched by id with the control's notification code. Escape never closes a dialog; Enter
// presses only a push button that has the focus. Texts cross this layer as the byte strings the records
// hold: a text set on a control and not changed by the user reads back as exactly the bytes it was set from.
#include "ui/DialogTemplate.h"
#include "ui/Hooks.h"
#include "ui/TemplateIds.h"

#include <QDialog>
#include <QPixmap>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMenuBar;

namespace qm::ui {

// The window a dialog is owned by, and the surface it paints on: on Windows, the dialog and its device context.
using Owner = QWidget*;
using Painter = QPainter;

// Dialog units to pixels with the font's base units, as Windows computes them: the average width of
// A-Z a-z and the font's height.
struct BaseUnits {
    int x = 0;
    int y = 0;
};
BaseUnits baseUnits(const QFont& font);
QRect toPixels(const BaseUnits& units, int x, int y, int width, int height);

// Notification codes sent with a command. Menus and buttons send kClicked.
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 1;
inline constexpr int kDoubleClicked = 2;

// A modal message box: OK only, no icon, on top of other windows.
void messageBox(QWidget* owner, std::string_view text, std::string_view caption);
// A question with Yes and No, modal, on top, without an icon; No has the focus, so Enter keeps things as
// they are. True for Yes.
bool askYesNo(QWidget* owner, std::string_view text, std::string_view caption);

// The program's icons: small 108, large 107.
QIcon applicationIcon();
// The program's own icons (resources 108 and 107: 16 and 32 pixels), as the About dialog shows them.
QIcon embeddedIcon();

class Control; // one control of a dialog, by kind; see Dialog.cpp

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* owner = nullptr);
    // A template of the caller's, which must outlive the dialog.
    explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* owner = nullptr);
    ~Dialog() override;

    int templateId() const { return template_.id; }
    // Runs the dialog's own loop until endDialog and returns the result given there.
    int runModal();
    void endDialog(int result = 0);

    bool hasItem(int id) const;
    QWidget* item(int id) const; // an unknown id is a programming error
    QWidget* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }
    const BaseUnits& units() const { return units_; }
    // Repaints what onPaint draws.
    void updatePainting();

    void setItemText(int id, std::string_view text);
    // An edit takes at most this many bytes of text (UTF-8, line ends as CR LF) as it is typed into, so that
    // nothing typed is dropped unseen when it is stored.
    void limitText(int id, std::size_t maxBytes);
    // The text cut to `bufferSize` - 1 bytes, never inside a character. Multi-line edits give CR LF.
    std::string itemText(int id, std::size_t bufferSize = 256) const;
    void setChecked(int id, bool checked);
    bool isChecked(int id) const;
    void showItem(int id, bool visible);
    void enableItem(int id, bool enabled);
    void focusItem(int id);
    void setItemPicture(int id, const QPixmap& picture);

    // List box, drop-down list and combo box entries; each carries the bytes it was added with and a slot.
    void listReset(int id); // sends no command
    // Replaces every entry at once (sorted when the style says): fast however many there are.
    struct ListEntry {
        std::string text;
        std::int32_t slot = -1;
    };
    void listFill(int id, std::vector<ListEntry> entries);
    int listAdd(int id, std::string_view text, std::int32_t slot = -1); // sorted when the style says
    int listInsert(int id, int position, std::string_view text, std::int32_t slot = -1);
    int listCount(int id) const;
    void listSelect(int id, int position); // sends no command; -1 selects nothing
    int listSelection(int id) const;       // -1 when nothing is selected
    std::string listText(int id, int position, std::size_t bufferSize = 256) const;
    std::int32_t listSlot(int id, int position) const;

    // Dispatches a command as if the control or menu entry with this id had sent it; only the low 16 bits
    // of the id count.
    void sendCommand(int id, int code = kClicked) { onCommand(id & 0xFFFF, code); }

protected:
    virtual void onInit() {}
    virtual void onCommand(int id, int code) {
        (void)id;
        (void)code;
    }
    virtual void onClose() { endDialog(); }
    virtual void onPaint(QPainter& painter) { (void)painter; }

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void build();
    void nameForAssistiveTechnology();
    Control* control(int id, const char* operation) const;
    Control* listControl(int id, const char* operation) const; // a list box, drop-down or combo box

    const DialogTemplate& template_;
    BaseUnits units_;
    QWidget* client_ = nullptr;
    QWidget* paintLayer_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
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
#endif
