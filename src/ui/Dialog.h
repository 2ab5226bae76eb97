// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog layer, one interface for both back ends: Qt widgets built from the templates (Dialog_qt.cpp) and
// the Windows dialog manager running them as resources (Dialog_win.cpp). A template gives the controls in
// dialog units; controls are addressed by id, commands dispatched by id with the control's notification code.
// Escape never closes a dialog; Enter presses only a push button that has the focus. Texts cross this layer
// as the byte strings the records hold (UTF-8, or Windows-1252 where a stored field is not UTF-8): a text set
// on a control and not changed by the user reads back as exactly the bytes it was set from. Lists show their
// entries in the order given: whoever fills a list sorts it (model/ListOrder.h), never the control.
//
// What truly differs is in the back end's own header: the window behind a dialog (`DialogWindow`: on Qt a
// QDialog with its widgets and layout in pixels, on Windows the dialog manager's window handle), the surface
// `onPaint` draws on (`Painter`) and where a template comes from (`TemplateRef`). Views use that part only in
// their *_qt.cpp and *_win.cpp files.
#include "ui/Hooks.h"
#include "ui/TemplateIds.h"

#ifdef _WIN32
#include "ui/DialogWindow_win.h"
#else
#include "ui/DialogWindow_qt.h"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ui {

// Notification codes sent with a command. Menus and buttons send kClicked.
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 1;
inline constexpr int kDoubleClicked = 2;
// A one-line edit's text changed by the user (typed, pasted, cut); never by setItemText.
inline constexpr int kTextChanged = 3;
// Enter pressed in a list box or a one-line edit, under the list's or the edit's id (Enter on a button
// presses the button).
inline constexpr int kEntered = 4;

// The window a dialog is owned by, disabled while it runs; none for a window of its own.
using Owner = Dialog*;

// A modal message box: OK only, no icon, on top of other windows.
void messageBox(Owner owner, std::string_view text, std::string_view caption);
// A question with Yes and No, modal, on top, without an icon; No has the focus, so Enter keeps things as
// they are. True for Yes.
bool askYesNo(Owner owner, std::string_view text, std::string_view caption);
// Whether a dialog or message box opened after this dialog is running now (one run modally from it, or from
// one of those): work of the dialog's own that would change what the user is busy with waits until it ends.
bool modalAbove(const Dialog& dialog);

class Dialog : public DialogWindow {
public:
    // From one of the program's templates, by id (on Qt also from one given as data: see TemplateRef).
    explicit Dialog(TemplateRef dialogTemplate, Owner owner = nullptr);
    ~Dialog() override;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int templateId() const;
    // Runs the dialog until endDialog and returns the result given there. onInit runs first, with the
    // controls made; the modal hook (ui/Hooks.h) gets the dialog once its loop runs.
    int runModal();
    void endDialog(int result = 0);
    // True while its loop runs and until endDialog is called: false as soon as it is ended, before its loop
    // has returned.
    bool isRunning() const;

    bool hasItem(int id) const;
    // Repaints what onPaint draws.
    void updatePainting();
    // Calls onTick about every `milliseconds` while the dialog's window exists (on Windows from onInit until the
    // dialog ends; set before, it starts then); 0 stops it. One such timer a dialog.
    void tickEvery(int milliseconds);

    void setItemText(int id, std::string_view text);
    // An edit takes at most this many bytes of text (UTF-8, line ends as CR LF) as it is typed into, so that
    // nothing typed is dropped unseen when it is stored.
    void limitText(int id, std::size_t maxBytes);
    // The text cut to `bufferSize` - 1 bytes, never inside a character. Multi-line edits give CR LF. A
    // drop-down list reads as its selected entry, a combo box as its edit field.
    std::string itemText(int id, std::size_t bufferSize = 256) const;
    void setChecked(int id, bool on);
    bool isChecked(int id) const;
    void showItem(int id, bool visible);
    void enableItem(int id, bool enabled);
    void focusItem(int id);
    // The words of the menu entry that sends command `id` (a menu's entries may follow the state they act on).
    // On Windows the menu exists once the dialog runs: a call before then does nothing.
    void setMenuText(int id, std::string_view text);
    std::string menuText(int id) const;
    // The title bar's words, which the template gives first; on Windows once the dialog runs, as the menu's.
    void setCaption(std::string_view text);
    std::string caption() const;

    // List box, drop-down list and combo box entries; each carries the bytes it was added with and a slot.
    // Changing a list from code sends no command.
    struct ListEntry {
        std::string text;
        std::int32_t slot = -1;
    };
    void listReset(int id);
    // Replaces every entry at once, in this order: fast however many there are.
    void listFill(int id, std::vector<ListEntry> entries);
    int listAdd(int id, std::string_view text, std::int32_t slot = -1);                  // at the end
    int listInsert(int id, int position, std::string_view text, std::int32_t slot = -1); // past the end: at the end
    int listCount(int id) const;
    void listSelect(int id, int position); // -1 (or past the end) selects nothing
    int listSelection(int id) const;       // -1 when nothing is selected
    std::string listText(int id, int position, std::size_t bufferSize = 256) const;
    std::int32_t listSlot(int id, int position) const;

    // A list box of the style "columns" shows each entry's fields, split at tabs, in columns that start at these
    // offsets from its left edge, in dialog units; a field longer than its column is cut by the view, since
    // the Windows list box draws it on past its column.
    void listColumns(int id, const std::vector<int>& starts);
    // Draws the control now, for progress shown while the dialog's own work runs and no events are handled.
    void paintNow(int id);

    // Dispatches a command as if the control or menu entry with this id had sent it; only the low 16 bits
    // of the id count.
    void sendCommand(int id, int code = kClicked) { onCommand(id & 0xFFFF, code); }

protected:
    virtual void onInit() {}
    virtual void onCommand(int id, int code) {
        (void)id;
        (void)code;
    }
    // The close box: ends the dialog unless a view decides otherwise.
    virtual void onClose() { endDialog(); }
    virtual void onPaint(Painter& painter) { (void)painter; }
    // The timer tickEvery started; it also comes while another window runs modally above this one.
    virtual void onTick() {}

private:
    friend class DialogWindow; // the back end delivers its window's events to the four above
};

} // namespace qm::ui
