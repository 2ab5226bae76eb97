// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked at start when the database is sealed: its passphrase opens it. A wrong one says so and asks again;
// Cancel (or the close box) ends the program with nothing written.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"
#include "views/Outcomes.h"

#include <optional>

namespace qm {

// The rest of the program's start once the database was opened (`start`): tells what there is to tell, asks
// for a sealed database's passphrase, then merges the sync folder when one is set. The exit code when the
// program ends here: 1 when the database is in use elsewhere, 0 when the passphrase was cancelled (nothing
// written).
std::optional<int> completeStart(Workspace& workspace, Startup start);

class PassphraseDialog : public ui::Dialog {
public:
    PassphraseDialog(Workspace& workspace, ui::Owner owner = nullptr);
    static constexpr int kOpened = 1;

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
};

} // namespace qm
