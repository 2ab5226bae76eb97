// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three dialogs that work with the list of profiles by display name: Manage Profiles (delete, and Add
// Profile from it) and Select Profile. Every change is saved at once.
#include "workspace/Workspace.h"
#include "ui/Dialog.h"
#include "views/ProfileSheet.h"

namespace qm {

// Fills a list with the display name of every used slot, each entry carrying its slot, in list order
// (model/ListOrder.h).
void fillNameList(ui::Dialog& dialog, int listId, const ProfileTable& table);

class ManageProfilesDialog : public ui::Dialog {
public:
    ManageProfilesDialog(Workspace& workspace, ui::Owner owner);
    // Fills the list anew: after a delete, and after an add.
    void refill();

protected:
    void onInit() override { refill(); }
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
};

class AddProfileDialog : public ui::Dialog {
public:
    AddProfileDialog(Workspace& workspace, ManageProfilesDialog& manage);

protected:
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
    ManageProfilesDialog& manage_;
};

class SelectProfileDialog : public ui::Dialog {
public:
    SelectProfileDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
    ProfileSheet& sheet_;
};

} // namespace qm
