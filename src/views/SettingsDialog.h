// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings: the five settings shown and written back; Save also rewrites the whole database under them.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"

namespace qm {

class SettingsDialog : public ui::Dialog {
public:
    SettingsDialog(Workspace& workspace, ui::Owner owner);

    // The capacity edit's text as Save stores it: an unsigned decimal number (0 when it is none, the
    // largest unsigned 32-bit value when it is more), passed on as a 32-bit value.
    static std::int32_t capacityOf(const std::string& text);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;
    void onClose() override { endDialog(); } // the close box writes nothing

private:
    Workspace& workspace_;
};

} // namespace qm
