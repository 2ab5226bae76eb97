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
    // The title bar counts the people due (no meeting for kDueDays days): "Quillmark - 3 due", nothing while
    // none is, or while the count cannot be had. Asked first on the tick after the first paint, so that the start
    // never waits for the journal, and again after every command.
    void showDue();
    static constexpr int kDueDays = 30;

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
        painted_ = true;
    }
    void onTick() override {
        if (painted_ && !dueAsked_) showDue();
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
    bool painted_ = false, dueAsked_ = false;
    std::string caption_; // the template's, before a count was added
};

} // namespace qm
