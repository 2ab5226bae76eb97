// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Sync Folder...: the folder that carries every machine's changes (the setting SyncFolder; empty is
// off). OK stores the folder typed (or chosen with Browse...) and merges at once; Sync Now merges and says what
// came in one line; Turn Off stores none. Between, the main window merges whenever the folder changes.
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

namespace qm {

class SyncFolderDialog : public ui::Dialog {
public:
    SyncFolderDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    // The state line and the buttons that need a folder, as the stored setting is now.
    void showState(const std::string& line);
    // Turns the sync folder off; tells why when the setting cannot be stored.
    bool turnOff();
    // Why a typed folder was not taken: not a folder, a path a setting cannot hold, or the setting not stored.
    void tellNotTaken(const SyncFolderOutcome& set, const std::string& typed);
    // Merges, shows the sheet anew and tells any trouble; true when the merge was done.
    bool merge(SyncReport& report);
    // The platform's folder chooser, opened at `start`: the folder chosen, or nothing when it was cancelled
    // (SyncFolderDialog_qt.cpp, SyncFolderDialog_win.cpp).
    std::string askFolder(const std::string& start);

    Workspace& workspace_;
    ProfileSheet& sheet_;
};

} // namespace qm
