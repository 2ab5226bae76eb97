#pragma once
// The three dialogs that work with the list of profiles by display name: Manage Profiles (delete, and Add
// Profile from it) and Select Profile. Every change is saved at once.
#include "AppState.h"
#include "Dialog.h"
#include "ProfileSheet.h"

namespace qm {

// Fills a list with the display name of every used slot, each entry carrying its slot.
void fillNameList(ui::Dialog& dialog, int listId, const ProfileTable& table);

class ManageProfilesDialog : public ui::Dialog {
public:
    ManageProfilesDialog(AppState& state, QWidget* owner);
    // Fills the list anew: after a delete, and after an add.
    void refill();

protected:
    void onInit() override { refill(); }
    void onCommand(int id, int code) override;

private:
    AppState& state_;
};

class AddProfileDialog : public ui::Dialog {
public:
    AddProfileDialog(AppState& state, ManageProfilesDialog& manage);

protected:
    void onCommand(int id, int code) override;

private:
    AppState& state_;
    ManageProfilesDialog& manage_;
};

class SelectProfileDialog : public ui::Dialog {
public:
    SelectProfileDialog(AppState& state, ProfileSheet& sheet, QWidget* owner);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    AppState& state_;
    ProfileSheet& sheet_;
};

} // namespace qm
