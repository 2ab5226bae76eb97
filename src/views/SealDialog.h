// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Seal Database...: seals the database under a passphrase typed twice, as the tool's seal does.
// Once sealed, the same entry reads "Unseal Database..." and takes the seal off after a question
// (unsealOrTell). The Settings dialog's scrambling is another thing and stays as it is.
#include "ui/Dialog.h"
#include "workspace/Workspace.h"

#include <string>

namespace qm {

class SealDialog : public ui::Dialog {
public:
    SealDialog(Workspace& workspace, ui::Owner owner);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
};

// Asks whether to take the seal off, and does; tells what came of it. True when the database was unsealed.
bool unsealOrTell(Workspace& workspace, ui::Owner owner);

// The words of the menu entry: what it would do to the database as it is now.
std::string sealMenuText(const Workspace& workspace);

} // namespace qm
