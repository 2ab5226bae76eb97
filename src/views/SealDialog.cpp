// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SealDialog.h"

#include "format/Seal.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

namespace qm {

namespace c = ids::SealDatabase;

namespace {
// What became of this machine's feed in the sync folder, which is written again in the new form.
std::string feedWords(const Workspace& workspace) {
    const Status& feed = workspace.syncStatus();
    if (feed.ok()) return {};
    std::string words = feed.message();
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return "\n\n" + words + ".";
}
} // namespace

SealDialog::SealDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace) {}

void SealDialog::onInit() {
    // One byte more than a passphrase may have, so that a longer one is refused rather than cut unseen.
    limitText(c::kPassphrase, kMaxPassphraseBytes + 1);
    limitText(c::kAgain, kMaxPassphraseBytes + 1);
    focusItem(c::kPassphrase);
}

void SealDialog::onCommand(int id, int /*code*/) {
    if (id == c::kCancel) {
        endDialog();
        return;
    }
    if (id != c::kSeal) return; // Enter and Escape among them
    const std::string passphrase = itemText(c::kPassphrase, kMaxPassphraseBytes + 2);
    const std::string again = itemText(c::kAgain, kMaxPassphraseBytes + 2);
    Status usable = passphrase == again ? checkPassphrase(passphrase)
                                        : Status::failure(Fault::Invalid, "the two passphrases differ");
    if (!usable.ok()) {
        ui::messageBox(this, "The database was not sealed: " + usable.message() + ".", kErrorCaption);
        setItemText(c::kPassphrase, "");
        setItemText(c::kAgain, "");
        focusItem(c::kPassphrase);
        return;
    }
    const SaveResult saved = workspace_.seal(passphrase, defaultSealCost());
    if (tellSaved(saved))
        ui::messageBox(this,
                       "The database \"" + saved.fileName +
                           "\" is sealed: it opens only with this passphrase, which is kept nowhere." +
                           feedWords(workspace_),
                       workspace_.syncStatus().ok() ? "Quillmark" : kErrorCaption);
    endDialog();
}

bool unsealOrTell(Workspace& workspace, ui::Owner owner) {
    if (!ui::askYesNo(owner,
                      "Take the seal off the database \"" + workspace.databaseName() +
                          "\"? It is then stored without encryption: whoever can read the file can read the profiles.",
                      "Unseal Database"))
        return false;
    const SaveResult saved = workspace.unseal();
    if (!tellSaved(saved)) return false;
    ui::messageBox(owner, "The database \"" + saved.fileName + "\" is no longer sealed." + feedWords(workspace),
                   "Quillmark");
    return true;
}

std::string sealMenuText(const Workspace& workspace) {
    return workspace.sealed() ? "Unseal Database..." : "Seal Database...";
}

} // namespace qm
