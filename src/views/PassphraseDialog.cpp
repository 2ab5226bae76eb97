#include "PassphraseDialog.h"

#include "Messages.h"

namespace qm {

namespace c = ids::Passphrase;

PassphraseDialog::PassphraseDialog(AppState& state, QWidget* owner) : ui::Dialog(c::kTemplate, owner), state_(state) {}

void PassphraseDialog::onInit() {
    setItemText(c::kPrompt,
                "The database \"" + databaseFileName(state_.settings) + "\" is sealed. Its passphrase opens it:");
    focusItem(c::kPassphrase);
}

void PassphraseDialog::onCommand(int id, int /*code*/) {
    if (id == c::kCancel) {
        endDialog(0);
        return;
    }
    if (id != c::kOpen) return;
    std::string error;
    const std::string passphrase = itemText(c::kPassphrase, 4096);
    if (!passphrase.empty() && state_.database.unlock(passphrase, error)) {
        endDialog(kOpened);
        return;
    }
    ui::messageBox(this, "The passphrase does not open the database" + (error.empty() ? "" : ": " + error) + ".",
                   kErrorCaption);
    setItemText(c::kPassphrase, "");
    focusItem(c::kPassphrase);
}

} // namespace qm
