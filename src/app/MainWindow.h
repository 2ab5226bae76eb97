// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the profile sheet with the menu from which every other window opens.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"
#include "views/SealDialog.h"

namespace qm {

class MainWindow : public ui::Dialog {
#ifndef _WIN32
    Q_OBJECT
#endif
public:
    explicit MainWindow(Workspace& workspace);

    ProfileSheet& sheet() {
        return sheet_;
    }
    // One page of the shown sheet on the print target (the default printer); tells why when it was not printed.
    void printProfile(std::int32_t index);
    Workspace& workspace() {
        return workspace_;
    }
    // Merges the sync folder when it holds something the last merge did not see, unless another window runs
    // above this one (it waits for that window to end), and shows the sheet anew. A trouble is told once, until
    // a merge goes well again. The window's timer asks every kSyncCheckMilliseconds.
    void mergeIfFolderChanged();
    static constexpr int kSyncCheckMilliseconds = 2000;

protected:
    // The menu's words follow the database's state (on Windows the menu exists from here on). The commands act
    // on the current profile from the start: the sheet shows it when it is there, rather than a blank sheet
    // that Edit Profile and the scoring window act on unnamed.
    void onInit() override {
        setMenuText(ids::MainMenu::kSealDatabase, sealMenuText(workspace_));
        if (!workspace_.table().isFreeSlot(workspace_.currentIndex())) sheet_.showProfile(workspace_.currentIndex());
    }
    void onCommand(int id, int code) override;
    void onClose() override {
        endProcess();
    }
    void onPaint(ui::Painter& painter) override {
        sheet_.paintPhoto(painter);
    }
    void onTick() override {
        mergeIfFolderChanged();
    }

private:
    // Exit and the close box end the program at once; every confirmed change is already saved.
    void endProcess() {
        endDialog();
    }

    Workspace& workspace_;
    ProfileSheet sheet_;
    bool merging_ = false;    // a merge runs (its message box, say): the next tick waits
    std::string lastTrouble_; // what the last merge left to tell, told once
};

} // namespace qm
