// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog layer on the Windows dialog manager: the templates as the program's dialog resources.
#include "ui/Dialog.h"

#include "io/WideText_win.h"
#include "model/TextUtil.h"
#include "ui/Backend.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm::ui {

namespace {

// The private message that hands a running dialog to the modal hook, once its loop runs.
constexpr UINT kRunHook = WM_APP + 1;
// The id of the timer tickEvery starts on a dialog's window.
constexpr UINT_PTR kTickTimer = 1;

std::wstring shownOf(std::string_view bytes) {
    return wideOf(displayUtf8(bytes));
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

enum class Kind { Static, Button, CheckBox, Edit, ListBox, ComboBox, Other };

Kind kindOf(HWND control) {
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (_wcsicmp(name, L"Static") == 0) return Kind::Static;
    if (_wcsicmp(name, L"Edit") == 0) return Kind::Edit;
    if (_wcsicmp(name, L"ListBox") == 0) return Kind::ListBox;
    if (_wcsicmp(name, L"ComboBox") == 0) return Kind::ComboBox;
    if (_wcsicmp(name, L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) return Kind::CheckBox;
        return Kind::Button;
    }
    return Kind::Other;
}

bool isMultiLineEdit(HWND control) {
    return kindOf(control) == Kind::Edit && (GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE);
}

// An edit shows line breaks only as CR LF; stored texts may hold line feeds alone.
std::wstring withCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

std::string describe(int templateId, int id) {
    return "control " + std::to_string(id) + " of dialog " + std::to_string(templateId);
}

// List boxes and combo boxes do the same with different messages.
struct ListMessages {
    UINT reset, add, insert, count, setSelection, selection, setData, data;
};
constexpr ListMessages kListBox{LB_RESETCONTENT, LB_ADDSTRING, LB_INSERTSTRING, LB_GETCOUNT,
                                LB_SETCURSEL,    LB_GETCURSEL, LB_SETITEMDATA,  LB_GETITEMDATA};
constexpr ListMessages kComboBox{CB_RESETCONTENT, CB_ADDSTRING, CB_INSERTSTRING, CB_GETCOUNT,
                                 CB_SETCURSEL,    CB_GETCURSEL, CB_SETITEMDATA,  CB_GETITEMDATA};
const ListMessages& messagesOf(bool combo) {
    return combo ? kComboBox : kListBox;
}

HWND ownerWindow(Owner owner) {
    return owner ? owner->window() : nullptr;
}

} // namespace

// ---- what the shared part asks of this back end ----

bool backend::showMessage(Owner owner, std::string_view text, std::string_view caption, bool yesNo) {
    const UINT flags = (yesNo ? MB_YESNO | MB_DEFBUTTON2 : MB_OK) | MB_TOPMOST | MB_SETFOREGROUND |
                       (ownerWindow(owner) ? MB_APPLMODAL : MB_TASKMODAL);
    backend::ModalRun running(nullptr);
    return MessageBoxW(ownerWindow(owner), shownOf(text).c_str(), shownOf(caption).c_str(), flags) == IDYES;
}

void backend::reportProgrammingError(const std::string& what) {
    std::fprintf(stderr, "Quillmark: programming error: %s\n", what.c_str());
#ifndef NDEBUG
    std::abort();
#endif
}

bool backend::openInBrowser(const std::string& address) {
    // The shell's "open" of an address starts the user's browser; above 32 it did.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wideOf(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// ---- pictures ----

Bitmap::Bitmap(HBITMAP handle) : handle_(handle) {}
Bitmap::~Bitmap() {
    if (handle_) DeleteObject(handle_);
}
Bitmap::Bitmap(Bitmap&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        if (handle_) DeleteObject(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}
int Bitmap::width() const {
    BITMAP b{};
    return handle_ && GetObjectW(handle_, sizeof b, &b) ? b.bmWidth : 0;
}
int Bitmap::height() const {
    BITMAP b{};
    return handle_ && GetObjectW(handle_, sizeof b, &b) ? b.bmHeight : 0;
}

// ---- the dialog manager's calls ----

namespace {

// The menu shortcuts of a dialog (the accelerator table under its template's id, templates.rc), by its window.
// The dialog manager's loop has no place for them, so a message filter of the thread offers each key to the
// table of the dialog it was typed in.
std::map<HWND, HACCEL>& acceleratorTables() {
    static std::map<HWND, HACCEL> tables;
    return tables;
}

LRESULT CALLBACK filterDialogMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX) {
        auto* message = reinterpret_cast<MSG*>(lParam);
        const HWND root = message->hwnd ? GetAncestor(message->hwnd, GA_ROOT) : nullptr;
        const auto table = acceleratorTables().find(root);
        if (table != acceleratorTables().end() && TranslateAcceleratorW(root, table->second, message)) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void takeShortcuts(HWND window, int templateId) {
    HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId));
    if (!table) return; // a dialog without shortcuts
    acceleratorTables()[window] = table;
    static const HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, &filterDialogMessage, nullptr, GetCurrentThreadId());
    (void)filter;
}

} // namespace

struct DialogWindow::Procedure {
    static INT_PTR CALLBACK call(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* dialog = reinterpret_cast<DialogWindow*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            dialog->window_ = window;
            dialog->ending_ = false;
            return dialog->initialise();
        }
        auto* dialog = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
        if (!dialog) return FALSE;
        switch (message) {
        case kRunHook:
            if (modalHook()) modalHook()(dialog->self());
            return TRUE;
        case WM_COMMAND:
            dialog->command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_CLOSE:
            dialog->self().onClose();
            return TRUE;
        case WM_PAINT:
            dialog->paint();
            return TRUE;
        case WM_TIMER:
            if (wParam != kTickTimer) return FALSE;
            dialog->self().onTick();
            return TRUE;
        case WM_NCDESTROY:
            acceleratorTables().erase(window);
            dialog->window_ = nullptr;
            return FALSE;
        default:
            return FALSE;
        }
    }
};

// A layout drawn for larger base units than the font the system put in gives is stretched to them, as
// Windows would have laid it out with the font it was drawn for: every control and the dialog grow by the
// same factors (a picture's place with them; the picture itself keeps its size, sizePicturesToTheirImages).
void DialogWindow::keepLeastBaseUnits() {
    const ids::MinBaseUnits* least = ids::kMinBaseUnits;
    while (least->dialog != 0 && least->dialog != templateId_)
        ++least;
    RECT unit{0, 0, 4, 8};
    if (least->dialog == 0 || !MapDialogRect(window_, &unit) || unit.right <= 0 || unit.bottom <= 0) return;
    const double sx = std::max(1.0, double(least->x) / unit.right), sy = std::max(1.0, double(least->y) / unit.bottom);
    if (sx == 1.0 && sy == 1.0) return;
    auto scaled = [&](const RECT& r) {
        return RECT{std::lround(r.left * sx), std::lround(r.top * sy), std::lround(r.right * sx),
                    std::lround(r.bottom * sy)};
    };
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        const RECT s = scaled(r);
        SetWindowPos(child, nullptr, s.left, s.top, s.right - s.left, s.bottom - s.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT client;
    GetClientRect(window_, &client);
    RECT outer = scaled(client);
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), GetMenu(window_) != nullptr,
                       static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
    RECT before;
    GetWindowRect(window_, &before);
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    // Still centred where it was.
    const int x = (before.left + before.right) / 2 - width / 2, y = (before.top + before.bottom) / 2 - height / 2;
    SetWindowPos(window_, nullptr, std::max(0, x), std::max(0, y), width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A picture control takes its bitmap's size inside its edge, as the Qt side lays it out: Windows sizes the
// control's outside to the bitmap, so a sunken edge would take a pixel off each side of the picture.
void DialogWindow::sizePicturesToTheirImages() {
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (kindOf(child) != Kind::Static || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) continue;
        BITMAP image{};
        const auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (!bitmap || !GetObjectW(bitmap, sizeof image, &image)) continue;
        RECT outside, inside;
        GetWindowRect(child, &outside);
        GetClientRect(child, &inside);
        const int edgeX = (outside.right - outside.left) - inside.right,
                  edgeY = (outside.bottom - outside.top) - inside.bottom;
        SetWindowPos(child, nullptr, 0, 0, image.bmWidth + edgeX, image.bmHeight + edgeY,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int DialogWindow::initialise() {
    keepLeastBaseUnits();
    sizePicturesToTheirImages();
    // Every window carries the program's icon in its title bar and in the task switcher.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (HICON big = LoadIconW(instance, MAKEINTRESOURCEW(ids::Resources::kApplicationIcon)))
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (auto small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ids::Resources::kSmallIcon), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                   LR_DEFAULTCOLOR)))
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    takeShortcuts(window_, templateId_);
    self().onInit();
    if (tickMilliseconds_ > 0) SetTimer(window_, kTickTimer, static_cast<UINT>(tickMilliseconds_), nullptr);
    if (modalHook()) PostMessageW(window_, kRunHook, 0, 0);
    // The dialog manager's initial focus (the first control that takes it), unless onInit chose one.
    HWND focus = GetFocus();
    return !(focus && IsChild(window_, focus));
}

void DialogWindow::paint() {
    PAINTSTRUCT ps;
    Painter painter{BeginPaint(window_, &ps)};
    self().onPaint(painter);
    EndPaint(window_, &ps);
}

void DialogWindow::command(int id, int code, HWND control) {
    Dialog& dialog = self();
    if (!control) {
        // A menu entry (0), an accelerator (1), or the dialog manager's Enter (IDOK) and Escape (IDCANCEL)
        // where no control has those ids: Escape never closes a dialog, Enter presses only a focused button.
        if ((id == IDOK || id == IDCANCEL) && !GetDlgItem(window_, id)) {
            // Enter in a list box or a one-line edit is the view's to take, under that control's id.
            HWND focus = GetFocus();
            if (id == IDOK && focus && GetParent(focus) == window_ &&
                (kindOf(focus) == Kind::ListBox || (kindOf(focus) == Kind::Edit && !isMultiLineEdit(focus))))
                dialog.onCommand(GetDlgCtrlID(focus), kEntered);
            return;
        }
        dialog.onCommand(id, kClicked);
        return;
    }
    switch (kindOf(control)) {
    case Kind::Button:
        // The push buttons tell when they take and lose the focus (BS_NOTIFY, templates.rc): the focused one is
        // the default one, and no other, so that Enter presses it however the focus came (the dialog manager's
        // first choice, a click, Tab), and nothing from an edit. The dialog manager makes a focused button the
        // default only on Tab. BS_NOTIFY also makes a double click's second click BN_DOUBLECLICKED.
        if (code == BN_SETFOCUS || code == BN_KILLFOCUS)
            SendMessageW(window_, DM_SETDEFID, code == BN_SETFOCUS ? static_cast<WPARAM>(id) : 0, 0);
        else if (code == BN_CLICKED || code == BN_DOUBLECLICKED)
            dialog.onCommand(id, kClicked);
        break;
    case Kind::CheckBox:
        if (code == BN_CLICKED) dialog.onCommand(id, kClicked);
        break;
    case Kind::ListBox:
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK)
            dialog.onCommand(id, code == LBN_SELCHANGE ? kSelectionChanged : kDoubleClicked);
        break;
    case Kind::ComboBox:
        if (code == CBN_SELCHANGE) dialog.onCommand(id, kSelectionChanged);
        if (code == CBN_EDITCHANGE) editChanged(id);
        break;
    case Kind::Edit:
        if (code != EN_CHANGE) break;
        editChanged(id);
        // The edit tells a change from code too; the views hear only the user's.
        if (!settingText_ && !isMultiLineEdit(control)) dialog.onCommand(id, kTextChanged);
        break;
    default:
        break;
    }
}

// ---- the window ----

DialogWindow::DialogWindow(TemplateRef dialogTemplate, Dialog* owner) : templateId_(dialogTemplate.id), owner_(owner) {}

DialogWindow::~DialogWindow() = default;

Dialog& DialogWindow::self() {
    return static_cast<Dialog&>(*this);
}

// ---- the dialog ----

int Dialog::templateId() const {
    return templateId_;
}

int Dialog::runModal() {
    backend::ModalRun running(this);
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), ownerWindow(owner_), &Procedure::call,
                        reinterpret_cast<LPARAM>(static_cast<DialogWindow*>(this)));
    if (result == -1) {
        programmingError("dialog " + std::to_string(templateId_) + " could not be made (error " +
                         std::to_string(GetLastError()) + ")");
        return 0;
    }
    return static_cast<int>(result);
}

void Dialog::endDialog(int result) {
    if (!window_) return;
    ending_ = true;
    EndDialog(window_, result);
}

bool Dialog::isRunning() const {
    return window_ && !ending_;
}

HWND DialogWindow::control(int id, const char* operation) const {
    HWND c = window_ ? GetDlgItem(window_, id) : nullptr;
    if (!c)
        programmingError(std::string(operation) + ": dialog " + std::to_string(templateId_) +
                         (window_ ? " has no control " + std::to_string(id) : " is not running"));
    return c;
}

bool Dialog::hasItem(int id) const {
    return window_ && GetDlgItem(window_, id);
}

HWND DialogWindow::item(int id) const {
    return control(id, "item");
}

void Dialog::updatePainting() {
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void Dialog::tickEvery(int milliseconds) {
    tickMilliseconds_ = std::max(0, milliseconds);
    if (!window_) return; // started with the window
    if (tickMilliseconds_ > 0)
        SetTimer(window_, kTickTimer, static_cast<UINT>(tickMilliseconds_), nullptr);
    else
        KillTimer(window_, kTickTimer);
}

void Dialog::setItemText(int id, std::string_view text) {
    HWND c = control(id, "setItemText");
    if (!c) return;
    const Kind kind = kindOf(c);
    if (kind == Kind::ListBox || kind == Kind::Other) {
        programmingError("setItemText on " + describe(templateId_, id));
        return;
    }
    std::wstring shown = shownOf(text);
    if (kind == Kind::Edit && isMultiLineEdit(c)) shown = withCrLf(shown);
    settingText_ = true;
    SetWindowTextW(c, shown.c_str());
    settingText_ = false;
    shown_[id] = Shown{std::string(text), windowText(c)};
    if (auto limit = limits_.find(id); limit != limits_.end()) limit->second.lastGood = windowText(c);
}

std::string Dialog::itemText(int id, std::size_t bufferSize) const {
    HWND c = control(id, "itemText");
    if (!c) return {};
    if (kindOf(c) == Kind::ListBox || kindOf(c) == Kind::Other) {
        programmingError("itemText on " + describe(templateId_, id));
        return {};
    }
    const std::wstring text = windowText(c);
    const auto set = shown_.find(id);
    const int selected = kindOf(c) == Kind::ComboBox ? listSelection(id) : -1;
    const std::string entry = selected >= 0 ? listText(id, selected, std::string::npos) : std::string();
    const bool showsEntry = selected >= 0 && shownOf(entry) == text;
    return backend::readBack(set != shown_.end() && set->second.text == text ? &set->second.bytes : nullptr,
                             showsEntry ? &entry : nullptr, utf8Of(text), bufferSize);
}

void Dialog::limitText(int id, std::size_t maxBytes) {
    HWND c = control(id, "limitText");
    if (!c) return;
    const Kind kind = kindOf(c);
    if (kind != Kind::Edit && kind != Kind::ComboBox) {
        programmingError("limitText on " + describe(templateId_, id));
        return;
    }
    // The control counts characters, never fewer than bytes; the bytes are held to on every change.
    SendMessageW(c, kind == Kind::Edit ? EM_LIMITTEXT : CB_LIMITTEXT, maxBytes, 0);
    limits_[id] = Limit{maxBytes, windowText(c)};
}

void DialogWindow::editChanged(int id) {
    auto limit = limits_.find(id);
    if (limit == limits_.end()) return;
    HWND c = GetDlgItem(window_, id);
    const std::wstring text = windowText(c);
    if (backend::withinByteLimit(utf8Of(text).size(), limit->second.maxBytes)) {
        limit->second.lastGood = text;
        return;
    }
    // Typed or pasted beyond what the field stores: the text stays as it was, and the user hears it.
    SetWindowTextW(c, limit->second.lastGood.c_str());
    if (kindOf(c) == Kind::Edit)
        SendMessageW(c, EM_SETSEL, limit->second.lastGood.size(), limit->second.lastGood.size());
    MessageBeep(MB_OK);
}

void Dialog::setChecked(int id, bool on) {
    HWND c = control(id, "setChecked");
    if (!c) return;
    if (kindOf(c) != Kind::CheckBox) {
        programmingError("setChecked on " + describe(templateId_, id));
        return;
    }
    SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Dialog::isChecked(int id) const {
    HWND c = control(id, "isChecked");
    if (!c) return false;
    if (kindOf(c) != Kind::CheckBox) {
        programmingError("isChecked on " + describe(templateId_, id));
        return false;
    }
    return SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Dialog::showItem(int id, bool visible) {
    if (HWND c = control(id, "showItem")) ShowWindow(c, visible ? SW_SHOW : SW_HIDE);
}

void Dialog::enableItem(int id, bool enabled) {
    if (HWND c = control(id, "enableItem")) EnableWindow(c, enabled);
}

void Dialog::setMenuText(int id, std::string_view text) {
    HMENU menu = window_ ? GetMenu(window_) : nullptr;
    if (!menu) return;
    const std::wstring words = wideOf(text);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(words.c_str());
    if (!SetMenuItemInfoW(menu, static_cast<UINT>(id), FALSE, &item))
        programmingError("setMenuText: no menu entry " + std::to_string(id));
}

void Dialog::setCaption(std::string_view text) {
    if (window_) SetWindowTextW(window_, wideOf(text).c_str());
}

std::string Dialog::caption() const {
    if (!window_) return {};
    std::wstring words(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
    words.resize(static_cast<std::size_t>(GetWindowTextW(window_, words.data(), static_cast<int>(words.size()))));
    return utf8Of(words);
}

std::string Dialog::menuText(int id) const {
    HMENU menu = window_ ? GetMenu(window_) : nullptr;
    wchar_t words[256] = {};
    if (!menu || GetMenuStringW(menu, static_cast<UINT>(id), words, 256, MF_BYCOMMAND) == 0) {
        programmingError("menuText: no menu entry " + std::to_string(id));
        return {};
    }
    const std::wstring text = words;
    return utf8Of(text.substr(0, text.find(L'\t'))); // the words, without the shortcut shown after them
}

void Dialog::focusItem(int id) {
    // Through the dialog manager, so that the default button follows the focus.
    if (HWND c = control(id, "focusItem")) SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
}

// ---- lists ----

HWND DialogWindow::listControl(int id, const char* operation, bool* isCombo) const {
    HWND c = control(id, operation);
    if (!c) return nullptr;
    const Kind kind = kindOf(c);
    if (kind != Kind::ListBox && kind != Kind::ComboBox) {
        programmingError(std::string(operation) + " on " + describe(templateId_, id));
        return nullptr;
    }
    *isCombo = kind == Kind::ComboBox;
    return c;
}

void Dialog::listReset(int id) {
    bool combo = false;
    HWND c = listControl(id, "listReset", &combo);
    if (!c) return;
    SendMessageW(c, messagesOf(combo).reset, 0, 0);
    entries_[id].clear();
}

void Dialog::listFill(int id, std::vector<ListEntry> entries) {
    bool combo = false;
    HWND c = listControl(id, "listFill", &combo);
    if (!c) return;
    const ListMessages& m = messagesOf(combo);
    // One redraw for the whole fill, however many entries; a list has no sorting style, so each entry is
    // added at the end.
    SendMessageW(c, WM_SETREDRAW, FALSE, 0);
    SendMessageW(c, m.reset, 0, 0);
    std::vector<Entry>& kept = entries_[id];
    kept.clear();
    kept.reserve(entries.size());
    for (ListEntry& e : entries)
        kept.push_back({std::move(e.text), e.slot});
    if (!combo) SendMessageW(c, LB_INITSTORAGE, kept.size(), kept.size() * 32);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const LRESULT at = SendMessageW(c, m.add, 0, reinterpret_cast<LPARAM>(shownOf(kept[i].text).c_str()));
        if (at >= 0) SendMessageW(c, m.setData, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
    SendMessageW(c, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(c, nullptr, TRUE);
}

int Dialog::listAdd(int id, std::string_view text, std::int32_t slot) {
    return placeEntry(id, "listAdd", -1, text, slot);
}

int Dialog::listInsert(int id, int position, std::string_view text, std::int32_t slot) {
    return placeEntry(id, "listInsert", position, text, slot);
}

int DialogWindow::placeEntry(int id, const char* operation, int position, std::string_view text, std::int32_t slot) {
    bool combo = false;
    HWND c = listControl(id, operation, &combo);
    if (!c) return -1;
    const ListMessages& m = messagesOf(combo);
    const std::wstring shown = shownOf(text);
    const int count = static_cast<int>(SendMessageW(c, m.count, 0, 0));
    const int place = position < 0 || position > count ? count : position;
    const LRESULT at = SendMessageW(c, m.insert, static_cast<WPARAM>(place), reinterpret_cast<LPARAM>(shown.c_str()));
    if (at < 0) return -1;
    std::vector<Entry>& kept = entries_[id];
    kept.push_back({std::string(text), slot});
    SendMessageW(c, m.setData, static_cast<WPARAM>(at), static_cast<LPARAM>(kept.size() - 1));
    return static_cast<int>(at);
}

int Dialog::listCount(int id) const {
    bool combo = false;
    HWND c = listControl(id, "listCount", &combo);
    return c ? static_cast<int>(SendMessageW(c, messagesOf(combo).count, 0, 0)) : 0;
}

void Dialog::listSelect(int id, int position) {
    bool combo = false;
    HWND c = listControl(id, "listSelect", &combo);
    if (!c) return;
    const ListMessages& m = messagesOf(combo);
    if (position >= static_cast<int>(SendMessageW(c, m.count, 0, 0))) position = -1;
    SendMessageW(c, m.setSelection, static_cast<WPARAM>(position), 0);
}

int Dialog::listSelection(int id) const {
    bool combo = false;
    HWND c = listControl(id, "listSelection", &combo);
    return c ? static_cast<int>(SendMessageW(c, messagesOf(combo).selection, 0, 0)) : -1;
}

std::string Dialog::listText(int id, int position, std::size_t bufferSize) const {
    bool combo = false;
    HWND c = listControl(id, "listText", &combo);
    if (!c || position < 0 || position >= listCount(id)) return {};
    const auto place =
        static_cast<std::size_t>(SendMessageW(c, messagesOf(combo).data, static_cast<WPARAM>(position), 0));
    const auto kept = entries_.find(id);
    if (kept == entries_.end() || place >= kept->second.size()) return {};
    return backend::cut(kept->second[place].text, bufferSize);
}

std::int32_t Dialog::listSlot(int id, int position) const {
    bool combo = false;
    HWND c = listControl(id, "listSlot", &combo);
    if (!c || position < 0 || position >= listCount(id)) return -1;
    const auto place =
        static_cast<std::size_t>(SendMessageW(c, messagesOf(combo).data, static_cast<WPARAM>(position), 0));
    const auto kept = entries_.find(id);
    if (kept == entries_.end() || place >= kept->second.size()) return -1;
    return kept->second[place].slot;
}

void Dialog::listColumns(int id, const std::vector<int>& starts) {
    bool combo = false;
    HWND c = listControl(id, "listColumns", &combo);
    if (!c) return;
    std::vector<INT> stops(starts.begin(), starts.end()); // dialog units, as the list box takes them
    if (combo || !(GetWindowLongW(c, GWL_STYLE) & LBS_USETABSTOPS) ||
        !SendMessageW(c, LB_SETTABSTOPS, stops.size(), reinterpret_cast<LPARAM>(stops.data())))
        programmingError("listColumns on " + describe(templateId_, id));
}

void Dialog::paintNow(int id) {
    if (HWND c = control(id, "paintNow")) UpdateWindow(c);
}

} // namespace qm::ui
