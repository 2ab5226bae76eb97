// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows side of the dialog layer (ui/Dialog.h): every template is one of the program's dialog
// resources (made from the same templates), run by the dialog manager. The controls exist while the dialog
// runs: from onInit until endDialog. Included through ui/Dialog.h; what is here is Windows' alone.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The handle types, as <windows.h> declares them, without pulling it into every view.
struct HWND__;
struct HDC__;
struct HBITMAP__;

namespace qm::ui {

class Dialog;

// The surface a dialog paints on, between the begin and the end of painting.
struct Painter {
    HDC__* dc = nullptr;
};

// The template a dialog is made from: one of the program's resources, by id.
struct TemplateRef {
    TemplateRef(int resourceId) : id(resourceId) {}
    int id;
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

// The window behind a Dialog; made only as its base.
class DialogWindow {
public:
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // The dialog's window while it runs, else null.
    HWND__* window() const { return window_; }
    HWND__* item(int id) const; // an unknown id is a programming error

    // The dialog manager's calls, by message; see Dialog_win.cpp.
    struct Procedure;

protected:
    DialogWindow(TemplateRef dialogTemplate, Dialog* owner);

private:
    friend class Dialog;
    Dialog& self();
    int initialise(); // WM_INITDIALOG: true to let the dialog manager focus
    void keepLeastBaseUnits();
    void sizePicturesToTheirImages();
    void command(int id, int code, HWND__* control); // WM_COMMAND, as the views expect their commands
    void paint();                                    // WM_PAINT
    HWND__* control(int id, const char* operation) const;
    HWND__* listControl(int id, const char* operation, bool* isCombo) const;
    // Adds an entry at a position (past the end, or below zero: at the end).
    int placeEntry(int id, const char* operation, int position, std::string_view text, std::int32_t slot);
    void editChanged(int id);

    int templateId_;
    Dialog* owner_;
    HWND__* window_ = nullptr;
    bool settingText_ = false; // setItemText is setting an edit's text: no kTextChanged for it
    bool ending_ = false;      // endDialog was called; the dialog manager destroys the window once its loop returns
    int tickMilliseconds_ = 0; // tickEvery's interval, started with the window when set before it
    // What each text control was last set to from code: the bytes and the text shown for them.
    struct Shown {
        std::string bytes;
        std::wstring text;
    };
    std::map<int, Shown> shown_;
    // Each list's entries as they were added; an entry's item data is its place here.
    struct Entry {
        std::string text;
        std::int32_t slot = -1;
    };
    std::map<int, std::vector<Entry>> entries_;
    // Edits with a byte limit: the limit and the last text within it.
    struct Limit {
        std::size_t maxBytes = 0;
        std::wstring lastGood;
    };
    std::map<int, Limit> limits_;
};

} // namespace qm::ui
