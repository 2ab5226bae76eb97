// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Options > Profile Journal: the shown profile's journal, newest first, with notes, Undo of the newest
// change, the deleted profiles to restore, and a picture of the profile: the ten dimensions as diverging bars, the
// sensory shares, and each dimension's lean over time from the journal.
#include "journal/Journal.h"
#include "journal/JournalLabel.h"
#include "ui/Dialog.h"
#include "views/ProfilePicture.h"
#include "views/ProfileSheet.h"
#include "workspace/Workspace.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The date and clock of a time as the journal writes it ("2026-12-13T09:30..." gives "2026-12-13 09:30"); none
// for any other text.
std::optional<std::string> dateAndClock(std::string_view time);
// One line of the entry list: the date and clock, then the entry's label (journal/JournalLabel.h):
// "2026-12-13 09:30  Goal Pattern: Away from Pain 1 → 2 (Note: at lunch)"; "(unreadable time)" for a time out
// of form (of a damaged entry, nothing).
std::string journalLine(const JournalEntry& entry, std::string_view label);
// The list's lines for these entries (newest first), each with the index of its entry as its slot: one per
// entry, but one for a Reset's batch (at its first entry), as it was one action.
std::vector<ui::Dialog::ListEntry> journalLines(const std::vector<JournalEntry>& newestFirst);

class ProfileJournalDialog : public ui::Dialog {
public:
    ProfileJournalDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner);
    // The picture alone, as "Save Picture" writes it: SVG when the name ends in ".svg", else PNG (on Windows
    // a bitmap file); false when it could not be written.
    bool savePicture(const std::string& file) const;
    const std::vector<JournalEntry>& entries() const { return entries_; }
    // Lists these entries (newest first) and draws the picture from them; the journal's own are shown this way.
    void showEntries(std::vector<JournalEntry> newestFirst);
    // Opens with the line of the entry with this id selected (a Reset's for an entry of its batch), and the
    // focus on the list; none when the shown journal has no such entry.
    void openAtEntry(std::int64_t id) { entryToSelect_ = id; }

protected:
    void onInit() override;
    void onCommand(int id, int code) override;
    void onPaint(ui::Painter& painter) override;

private:
    void refill();
    void selectEntry(); // entryToSelect_'s line
    // Shows the selected entry's note whole in the note field, unless the field holds a note being typed.
    void showSelectedNote();
    PictureBox pictureArea() const;
    // Asks where to save the picture; empty when the user cancelled.
    std::string askPictureFile();

    Workspace& workspace_;
    ProfileSheet& sheet_;
    std::vector<JournalEntry> entries_;
    std::int64_t entryToSelect_ = 0;
    std::string shownNote_; // the selected entry's note as put in the note field, until the user changes it
};

// "Restore..." in the journal window: the profiles deleted, newest deletion first; "Restore" brings the one
// chosen back, with its history, shows it on the sheet and closes.
class DeletedProfilesDialog : public ui::Dialog {
public:
    DeletedProfilesDialog(Workspace& workspace, ui::Owner owner);
    // Whether a profile was restored (it is then the current one).
    bool restored() const { return restored_; }

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    Workspace& workspace_;
    std::vector<JournalEntry> deleted_;
    bool restored_ = false;
};

} // namespace qm
