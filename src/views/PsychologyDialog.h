// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Update Profile Psychology: each "Score (+)" adds one to a counter of the current profile at once, "Reset"
// sets a group of counters back to 0. Closing after any click stamps today's date, shows the sheet anew
// and saves; closing without one writes nothing.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"

namespace qm {

class PsychologyDialog : public ui::Dialog {
public:
    PsychologyDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);

protected:
    void onInit() override { initialise(); }
    void onCommand(int id, int code) override;
    void onClose() override;

private:
    void initialise();
    void fillRow(std::size_t index, int selection);
    void scoreRow(std::size_t index);
    void scoreSensory(int button);
    void reset();

    Workspace& workspace_;
    ProfileSheet& sheet_;
    bool changed_ = false;
};

} // namespace qm
