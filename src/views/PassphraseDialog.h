// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asked at start when the database is sealed: its passphrase opens it. A wrong one says so and asks again;
// Cancel (or the close box) ends the program with nothing written.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"

namespace qm {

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
