// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/PassphraseDialog.h"

#include "workspace/Messages.h"

namespace qm {

namespace c = ids::Passphrase;

// Shows the start text first, and a database in use elsewhere ends with 1. When sealed, anything
// but kOpened ends with 0. After an unlock, openForProgram runs again and its text is shown; then
// the sync folder is merged. nullopt means the program goes on.
std::optional<int> completeStart(Workspace& workspace, Startup start) {
    if (!start.text.empty()) ui::messageBox(nullptr, start.text, kErrorCaption);
    if (start.inUse) return 1;
    if (start.sealed) {
        PassphraseDialog passphrase(workspace);
        if (passphrase.runModal() != PassphraseDialog::kOpened) return 0;
        start = openForProgram(workspace);
        if (!start.text.empty()) ui::messageBox(nullptr, start.text, kErrorCaption);
    }
    // What other machines changed while the program was not running, before the window shows the profiles.
    syncOrTell(workspace);
    return std::nullopt;
}

PassphraseDialog::PassphraseDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace) {}

void PassphraseDialog::onInit() {
    setItemText(c::kPrompt, "The database \"" + workspace_.databaseName() + "\" is sealed. Its passphrase opens it:");
    focusItem(c::kPassphrase);
}

void PassphraseDialog::onCommand(int id, int /*code*/) {
    if (id == c::kCancel) {
        endDialog(0);
        return;
    }
    if (id != c::kOpen) return;
    // Reads one byte past the limit, so an over-long passphrase reaches unlock without being cut
    // down to the limit.
    const std::string passphrase = itemText(c::kPassphrase, kMaxPassphraseBytes + 1);
    Status opened = workspace_.unlock(passphrase);
    if (opened.ok()) {
        endDialog(kOpened);
        return;
    }
    ui::messageBox(this, "The database could not be opened: " + opened.message() + ".", kErrorCaption);
    // After a wrong passphrase the field is cleared and focused again, and the dialog stays open
    // for another try.
    setItemText(c::kPassphrase, "");
    focusItem(c::kPassphrase);
}

} // namespace qm
