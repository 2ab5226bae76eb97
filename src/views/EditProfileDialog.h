// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Edit Profile: the facts of the current profile (names, gender, date of birth, places, work, education,
// goals, the photograph's name). Save stores them, shows the sheet anew and saves the database; a field the
// user did not change keeps its stored value exactly, even where the dialog can show it only lossily.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"

namespace qm {

class EditProfileDialog : public ui::Dialog {
public:
    EditProfileDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);

    // The name edit 1036 shows for a stored photograph path: the part after the first "/" (not at the very
    // start), cut at the first "." after another character; empty for "N/A" or a path without such a "/".
    static std::string photoNameOf(std::string_view path);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    void save();

    Workspace& workspace_;
    ProfileSheet& sheet_;
    // What the lossy controls showed at opening: unchanged, their fields keep the stored values.
    int genderShown_ = -1;
    int yearShown_ = -1;
    std::string photoShown_;
};

} // namespace qm
