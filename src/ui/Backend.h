// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Between the shared part of the dialog layer (Dialog.cpp, Hooks.cpp) and its back ends (Dialog_qt.cpp,
// Dialog_win.cpp): what each back end gives the shared part, and the helpers both back ends use. Not for
// the views: they see ui/Dialog.h and ui/Hooks.h.
#include "ui/Dialog.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::ui::backend {

// Given by each back end.
// A modal box on top of other windows, without an icon: OK only, or Yes and No with No the default (Enter
// keeps things as they are). True for Yes.
bool showMessage(Owner owner, std::string_view text, std::string_view caption, bool yesNo);
// A programming error no handler took: a debug build stops, a release build logs it.
void reportProgrammingError(const std::string& what);
// Starts the user's browser on the address; false when none could be started.
bool openInBrowser(const std::string& address);

// Shared by both.
// A dialog (or, with none, a message box) running modally from its making to its end: each back end's runModal
// and showMessage keep one, so that modalAbove knows what runs above a dialog.
class ModalRun {
public:
    explicit ModalRun(const Dialog* dialog);
    ~ModalRun();
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;
};
// The bytes as a buffer of `bufferSize` bytes holds them with their terminating zero: cut to `bufferSize` - 1
// bytes, never inside a character.
std::string cut(std::string bytes, std::size_t bufferSize);
// How a control's text reads back (itemText): while it shows the text it was set to from code, the bytes that was
// set from (`setFrom`), whatever their encoding, so that an untouched field keeps its stored bytes; else, while a
// combo box shows its selected entry, that entry's bytes as it was added (`selectedEntry`); else what it holds,
// in UTF-8 (`held`). Null: the control does not show that. Cut as cut does.
std::string readBack(const std::string* setFrom, const std::string* selectedEntry, std::string held,
                     std::size_t bufferSize);
// Whether an edit limited to `maxBytes` (limitText; 0: no limit) takes a text of `bytes` bytes as it is stored
// (UTF-8, line ends as CR LF). A change beyond it is refused as it is made, and the edit keeps what it held.
bool withinByteLimit(std::size_t bytes, std::size_t maxBytes);

} // namespace qm::ui::backend
