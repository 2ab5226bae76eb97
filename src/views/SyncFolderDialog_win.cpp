// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder's chooser: the shell's folder browser.
#include "views/SyncFolderDialog.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <shlobj.h>

namespace qm {

namespace {
// Opens the browser at the folder it was given.
int CALLBACK selectStart(HWND window, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}
} // namespace

std::string SyncFolderDialog::askFolder(const std::string& start) {
    // The browser's new style needs COM on this thread; it may be there already.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring from = wideOf(start);
    BROWSEINFOW ask{};
    ask.hwndOwner = window();
    ask.lpszTitle = L"Sync Folder";
    ask.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    ask.lpfn = selectStart;
    ask.lParam = reinterpret_cast<LPARAM>(from.c_str());
    std::string chosen;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&ask)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(list, path)) chosen = utf8Of(path);
        CoTaskMemFree(list);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

} // namespace qm
