#include "ProfileListDialogs.h"

#include "Messages.h"

namespace qm {

void fillNameList(ui::Dialog& dialog, int listId, const ProfileTable& table) {
    std::vector<ui::Dialog::ListEntry> entries;
    for (ProfileTable::NameEntry& e : table.nameList())
        entries.push_back({std::move(e.name), e.slot});
    dialog.listFill(listId, std::move(entries));
}

// ---- Manage Profiles ----

ManageProfilesDialog::ManageProfilesDialog(AppState& state, QWidget* owner)
    : ui::Dialog(ids::ManageProfiles::kTemplate, owner), state_(state) {}

void ManageProfilesDialog::refill() {
    fillNameList(*this, ids::ManageProfiles::kProfileList, state_.table);
}

void ManageProfilesDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::ManageProfiles;
    switch (id) {
    case c::kAdd: {
        AddProfileDialog add(state_, *this);
        add.runModal(); // it refills this list itself when it added a profile
        break;
    }
    case c::kDelete: {
        // The entry chosen, by the slot it carries: also a last name with a blank, or one of two equal names.
        // With nothing chosen nothing is deleted; the file is still rewritten and the list refilled.
        const int chosen = listSelection(c::kProfileList);
        if (chosen >= 0) state_.table.clearProfile(listSlot(c::kProfileList, chosen));
        state_.saveDatabase();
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

AddProfileDialog::AddProfileDialog(AppState& state, ManageProfilesDialog& manage)
    : ui::Dialog(ids::AddProfile::kTemplate, &manage), state_(state), manage_(manage) {}

void AddProfileDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::AddProfile;
    switch (id) {
    case c::kAddProfile: {
        const std::string first = itemText(c::kFirstNames, 256);
        if (first.empty()) return;
        const std::string last = itemText(c::kLastName, 256);
        if (last.empty()) return;
        ProfileRecord record{}; // every byte zero but the names
        copyText(record.firstNames, first);
        copyText(record.lastName, last);
        AddResult added = addNamedProfile(state_.table, record);
        if (added.outcome == AddOutcome::Duplicate) {
            ui::messageBox(this, kDuplicateNameMessage, kHaltCaption);
            return; // the dialog stays open with its texts
        }
        if (added.outcome == AddOutcome::TableFull) ui::messageBox(this, kTableFullMessage, kErrorCaption);
        state_.saveDatabase();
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

SelectProfileDialog::SelectProfileDialog(AppState& state, ProfileSheet& sheet, QWidget* owner)
    : ui::Dialog(ids::SelectProfile::kTemplate, owner), state_(state), sheet_(sheet) {}

void SelectProfileDialog::onInit() {
    fillNameList(*this, ids::SelectProfile::kProfileList, state_.table);
}

void SelectProfileDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::SelectProfile;
    switch (id) {
    case c::kSelect: {
        const int chosen = listSelection(c::kProfileList);
        if (chosen >= 0) {
            // The entry chosen, by the slot it carries.
            state_.currentIndex = listSlot(c::kProfileList, chosen);
            sheet_.showProfile(state_.currentIndex);
        } else {
            // Nothing chosen: the empty name is looked up (a free slot, else slot 0).
            state_.currentIndex = sheet_.showByDisplayName("");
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
