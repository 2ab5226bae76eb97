// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog layer on Windows: every template is one of the program's dialog resources (made from the same
// templates), run by the dialog manager; controls are addressed by id, commands dispatched by id with the
// control's notification code. Escape never closes a dialog; Enter presses only a push button that has the
// focus. Texts cross this layer as the byte strings the records hold (UTF-8, or Windows-1252 where a stored
// field is not UTF-8): a text set on a control and not changed by the user reads back as exactly the bytes it
// was set from. The controls exist while the dialog runs: from onInit until endDialog.
#include "ui/Hooks.h"
#include "ui/TemplateIds.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The handle types, as <windows.h> declares them, without pulling it into every view.
struct HWND__;
struct HDC__;
struct HBITMAP__;

namespace qm::ui {

// Notification codes sent with a command, as the controls send them. Menus and buttons send kClicked.
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 1;
inline constexpr int kDoubleClicked = 2;

class Dialog;
// The window a dialog is owned by, disabled while it runs.
using Owner = Dialog*;

// The surface a dialog paints on, between the begin and the end of painting.
struct Painter {
    HDC__* dc = nullptr;
};

// An off-screen picture compatible with the screen; owns its bitmap.
class Bitmap {
public:
    Bitmap() = default;
    explicit Bitmap(HBITMAP__* handle);
    ~Bitmap();
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    HBITMAP__* handle() const { return handle_; }
    int width() const;
    int height() const;

private:
    HBITMAP__* handle_ = nullptr;
};

// A modal message box: OK only, no icon, on top of other windows.
void messageBox(Owner owner, std::string_view text, std::string_view caption);
// A question with Yes and No, modal, on top, without an icon; No has the focus, so Enter keeps things as
// they are. True for Yes.
bool askYesNo(Owner owner, std::string_view text, std::string_view caption);

class Dialog {
public:
    explicit Dialog(int templateId, Owner owner = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int templateId() const { return templateId_; }
    // Runs the dialog with the dialog manager until endDialog and returns the result given there.
    int runModal();
    void endDialog(int result = 0);

    // The dialog's window while it runs, else null.
    HWND__* window() const { return window_; }
    bool hasItem(int id) const;
    HWND__* item(int id) const; // an unknown id is a programming error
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

    // List box, drop-down list and combo box entries; each carries the bytes it was added with and a slot.
    struct ListEntry {
        std::string text;
        std::int32_t slot = -1;
    };
    void listReset(int id); // sends no command
    // Replaces every entry at once (sorted when the style says).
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

    // The dialog manager's calls, by message; see Dialog_win.cpp.
    struct Procedure;

protected:
    virtual void onInit() {}
    virtual void onCommand(int id, int code) {
        (void)id;
        (void)code;
    }
    virtual void onClose() { endDialog(); }
    virtual void onPaint(Painter& painter) { (void)painter; }

private:
    int initialise(); // WM_INITDIALOG: true to let the dialog manager focus
    void keepLeastBaseUnits();
    void command(int id, int code, HWND__* control); // WM_COMMAND, as the views expect their commands
    HWND__* control(int id, const char* operation) const;
    HWND__* listControl(int id, const char* operation, bool* isCombo) const;
    // Adds an entry where the style says (no position) or at a position (past the end: at the end).
    int placeEntry(int id, const char* operation, std::optional<int> position, std::string_view text,
                   std::int32_t slot);
    void editChanged(int id);

    int templateId_;
    Owner owner_;
    HWND__* window_ = nullptr;
    // What each text control was last set to from code: the bytes and the text shown for them.
    struct Shown {
        std::string bytes;
        std::wstring text;
    };
    std::map<int, Shown> shown_;
    // Each list's entries as they were added; an entry's item data is its place here.
    std::map<int, std::vector<ListEntry>> entries_;
    // Edits with a byte limit: the limit and the last text within it.
    struct Limit {
        std::size_t maxBytes = 0;
        std::wstring lastGood;
    };
    std::map<int, Limit> limits_;
};

} // namespace qm::ui
