// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ProfileListDialogs.h"

#include "model/ListOrder.h"
#include "views/Outcomes.h"

#include "workspace/Messages.h"

namespace qm {

void fillNameList(ui::Dialog& dialog, int listId, const ProfileTable& table) {
    std::vector<ui::Dialog::ListEntry> entries;
    for (ProfileTable::NameEntry& e : table.nameList())
        entries.push_back({std::move(e.name), e.slot});
    // Sorted here, the same on every platform; equal names stay in slot order.
    sortForList(entries, [](const ui::Dialog::ListEntry& e) -> std::string_view { return e.text; });
    dialog.listFill(listId, std::move(entries));
}

// ---- Manage Profiles ----

ManageProfilesDialog::ManageProfilesDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(ids::ManageProfiles::kTemplate, owner), workspace_(workspace) {}

void ManageProfilesDialog::refill() {
    fillNameList(*this, ids::ManageProfiles::kProfileList, workspace_.table());
}

void ManageProfilesDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::ManageProfiles;
    switch (id) {
    case c::kAdd: {
        AddProfileDialog add(workspace_, *this);
        add.runModal(); // it refills this list itself when it added a profile
        break;
    }
    case c::kDelete: {
        // The entry chosen, by the slot it carries: also a last name with a blank, or one of two equal names.
        // With nothing chosen nothing is deleted; the file is still rewritten and the list refilled.
        const int chosen = listSelection(c::kProfileList);
        if (chosen >= 0) workspace_.deleteProfile(listSlot(c::kProfileList, chosen));
        saveOrTell(workspace_);
        refill();
        break;
    }
    case c::kClose:
        endDialog();
        break;
    default: // a double click in the list among them
        break;
    }
}

// ---- Add Profile ----

AddProfileDialog::AddProfileDialog(Workspace& workspace, ManageProfilesDialog& manage)
    : ui::Dialog(ids::AddProfile::kTemplate, &manage), workspace_(workspace), manage_(manage) {}

void AddProfileDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::AddProfile;
    switch (id) {
    case c::kAddProfile: {
        const std::string first = itemText(c::kFirstNames, 256);
        if (first.empty()) return;
        const std::string last = itemText(c::kLastName, 256);
        if (last.empty()) return;
        Expected<std::int32_t> added = workspace_.addProfile(first, last);
        if (added.kind() == Fault::Duplicate) {
            ui::messageBox(this, kDuplicateNameMessage, captionFor(added.kind()));
            return; // the dialog stays open with its texts
        }
        if (added.kind() == Fault::Full) ui::messageBox(this, kTableFullMessage, captionFor(added.kind()));
        saveOrTell(workspace_);
        manage_.refill();
        endDialog();
        break;
    }
    case c::kCancel:
        endDialog();
        break;
    default:
        break;
    }
}

// ---- Select Profile ----

SelectProfileDialog::SelectProfileDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(ids::SelectProfile::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void SelectProfileDialog::onInit() {
    fillNameList(*this, ids::SelectProfile::kProfileList, workspace_.table());
}

void SelectProfileDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::SelectProfile;
    switch (id) {
    case c::kSelect: {
        const int chosen = listSelection(c::kProfileList);
        if (chosen >= 0) {
            // The entry chosen, by the slot it carries.
            workspace_.select(listSlot(c::kProfileList, chosen));
            sheet_.showProfile(workspace_.currentIndex());
        } else {
            // Nothing chosen: the empty name is looked up (a free slot, else slot 0).
            workspace_.select(sheet_.showByDisplayName(""));
        }
        endDialog();
        break;
    }
    case c::kClose:
        endDialog();
        break;
    default:
        break;
    }
}

} // namespace qm
