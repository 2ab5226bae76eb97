// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/PassphraseDialog.h"

#include "workspace/Messages.h"

namespace qm {

namespace c = ids::Passphrase;

PassphraseDialog::PassphraseDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace) {}

void PassphraseDialog::onInit() {
    setItemText(c::kPrompt,
                "The database \"" + workspace_.databaseName() + "\" is sealed. Its passphrase opens it:");
    focusItem(c::kPassphrase);
}

void PassphraseDialog::onCommand(int id, int /*code*/) {
    if (id == c::kCancel) {
        endDialog(0);
        return;
    }
    if (id != c::kOpen) return;
    const std::string passphrase = itemText(c::kPassphrase, kMaxPassphraseBytes + 1);
    Status opened = workspace_.unlock(passphrase);
    if (opened.ok()) {
        endDialog(kOpened);
        return;
    }
    ui::messageBox(this, "The passphrase does not open the database: " + opened.message() + ".", kErrorCaption);
    setItemText(c::kPassphrase, "");
    focusItem(c::kPassphrase);
}

} // namespace qm
