// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser of a file to import: the common dialog's Open.
#include "views/ImportDialog.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <commdlg.h>

namespace qm {

std::string ImportDialog::askFile(ui::Dialog& owner) {
    // Long enough for any path the shell hands back.
    std::wstring name(32768, L'\0');
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = owner.window();
    ask.lpstrFilter = L"Contacts and exports (*.vcf; *.vcard; *.csv; *.json)\0*.vcf;*.vcard;*.csv;*.json\0"
                      L"All files (*.*)\0*.*\0";
    ask.lpstrFile = name.data();
    ask.nMaxFile = static_cast<DWORD>(name.size());
    ask.lpstrTitle = L"Import From";
    ask.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ask)) return {};
    name.resize(wcslen(name.c_str()));
    return utf8Of(name);
}

} // namespace qm
