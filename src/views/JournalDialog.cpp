// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JournalDialog.h"

#include "model/ProfileTable.h"
#include "model/TextUtil.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

#include <optional>
#include <string_view>

namespace qm {

std::optional<std::string> dateAndClock(std::string_view time) {
    constexpr std::string_view form = "dddd-dd-ddTdd:dd";
    if (time.size() < form.size()) return std::nullopt;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? (time[i] < '0' || time[i] > '9') : time[i] != form[i]) return std::nullopt;
    auto number = [&](std::size_t at) { return (time[at] - '0') * 10 + (time[at + 1] - '0'); };
    const int month = number(5), day = number(8), hour = number(11), minute = number(14);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return std::nullopt;
    return std::string(time.substr(0, 10)) + " " + std::string(time.substr(11, 5));
}

std::string journalLine(const JournalEntry& e, std::string_view label) {
    const std::optional<std::string> when = dateAndClock(e.time);
    // Of a damaged entry nothing is read but a time in its form: which field failed is not known here.
    if (e.damaged) return (when ? *when + "  " : std::string()) + std::string(label);
    return when.value_or("(unreadable time)") + "  " + std::string(label);
}

std::vector<ui::Dialog::ListEntry> journalLines(const std::vector<JournalEntry>& newestFirst) {
    const std::vector<std::string> labels = entryLabels(newestFirst);
    std::vector<ui::Dialog::ListEntry> lines;
    lines.reserve(newestFirst.size());
    std::int64_t lastReset = 0;
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        const JournalEntry& e = newestFirst[i];
        // A batch's entries are written together, so they come together.
        if (!e.damaged && e.kind == EntryKind::Reset && e.batch != 0) {
            if (e.batch == lastReset) continue;
            lastReset = e.batch;
        } else {
            lastReset = 0;
        }
        lines.push_back({journalLine(e, labels[i]), static_cast<std::int32_t>(i)});
    }
    return lines;
}

ProfileJournalDialog::ProfileJournalDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(ids::ProfileJournal::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void ProfileJournalDialog::onInit() {
    limitText(ids::ProfileJournal::kNoteText, kMaxNoteBytes); // a stored note is shown whole there
    refill();
    if (entryToSelect_ != 0) selectEntry();
}

void ProfileJournalDialog::selectEntry() {
    namespace c = ids::ProfileJournal;
    std::size_t index = 0;
    while (index < entries_.size() && entries_[index].id != entryToSelect_)
        ++index;
    if (index == entries_.size()) return;
    // The line that shows it: its own, or its Reset's, which stands at the batch's first entry.
    int line = -1;
    for (int i = 0; i < listCount(c::kEntries) && listSlot(c::kEntries, i) <= static_cast<std::int32_t>(index); ++i)
        line = i;
    if (line < 0) return;
    listSelect(c::kEntries, line);
    focusItem(c::kEntries);
    showSelectedNote();
}

void ProfileJournalDialog::refill() {
    namespace c = ids::ProfileJournal;
    // A note shown for an entry goes with the list it was selected in; one being typed stays.
    if (!shownNote_.empty() && itemText(c::kNoteText, kMaxNoteBytes + 1) == shownNote_) setItemText(c::kNoteText, "");
    shownNote_.clear();
    Expected<std::vector<JournalEntry>> entries = workspace_.journalOfCurrent();
    showEntries(entries.ok() ? std::move(*entries) : std::vector<JournalEntry>());
    const bool keeps = entries.ok();
    for (int id : {c::kAddNote, c::kNoteEntry, c::kUndo})
        enableItem(id, keeps && !isFree(workspace_.currentProfile()));
    if (!entries.ok() && entries.kind() != Fault::Refused) ui::messageBox(this, entries.message(), kErrorCaption);
}

void ProfileJournalDialog::showEntries(std::vector<JournalEntry> newestFirst) {
    entries_ = std::move(newestFirst);
    listFill(ids::ProfileJournal::kEntries, journalLines(entries_));
    updatePainting();
}

void ProfileJournalDialog::showSelectedNote() {
    namespace c = ids::ProfileJournal;
    const int chosen = listSelection(c::kEntries);
    if (chosen < 0) return;
    const std::size_t index = static_cast<std::size_t>(listSlot(c::kEntries, chosen));
    if (index >= entries_.size() || itemText(c::kNoteText, kMaxNoteBytes + 1) != shownNote_) return;
    // The note as it is stored, whole: a line shows it cut, and "Note on Entry" then edits it.
    shownNote_ = entries_[index].note;
    setItemText(c::kNoteText, shownNote_);
}

void ProfileJournalDialog::onCommand(int id, int code) {
    namespace c = ids::ProfileJournal;
    auto tell = [this](const Status& s) {
        if (!s.ok()) ui::messageBox(this, s.message(), captionFor(s.kind()));
    };
    switch (id) {
    case c::kEntries:
        if (code == ui::kSelectionChanged) showSelectedNote();
        break;
    case c::kAddNote: {
        const std::string note = itemText(c::kNoteText, kMaxNoteBytes + 1);
        if (note.empty()) break;
        tell(workspace_.addNote(note));
        setItemText(c::kNoteText, "");
        shownNote_.clear();
        refill();
        break;
    }
    case c::kNoteEntry: {
        const int chosen = listSelection(c::kEntries);
        if (chosen < 0) break;
        const JournalEntry& e = entries_[static_cast<std::size_t>(listSlot(c::kEntries, chosen))];
        tell(workspace_.setNote(e.id, itemText(c::kNoteText, kMaxNoteBytes + 1)));
        setItemText(c::kNoteText, "");
        shownNote_.clear();
        refill();
        break;
    }
    case c::kUndo: {
        const ChangeResult undone = workspace_.undoLastChange();
        if (!undone.refused.ok())
            ui::messageBox(this, "Nothing was undone: " + undone.refused.message() + ".",
                           captionFor(undone.refused.kind()));
        else if (tellSaved(undone.saved))
            tellUnpublished(workspace_);
        sheet_.showProfile(workspace_.currentIndex());
        refill();
        break;
    }
    case c::kRestore: {
        DeletedProfilesDialog deleted(workspace_, this);
        deleted.runModal();
        if (deleted.restored()) {
            sheet_.showProfile(workspace_.currentIndex());
            refill();
        }
        break;
    }
    case c::kSavePicture: {
        const std::string file = askPictureFile();
        if (!file.empty() && !savePicture(file))
            ui::messageBox(this, "The picture could not be written to " + file + ".", kErrorCaption);
        break;
    }
    case c::kClose:
        endDialog();
        break;
    default:
        break;
    }
}

DeletedProfilesDialog::DeletedProfilesDialog(Workspace& workspace, ui::Owner owner)
    : ui::Dialog(ids::DeletedProfiles::kTemplate, owner), workspace_(workspace) {}

void DeletedProfilesDialog::onInit() {
    namespace c = ids::DeletedProfiles;
    Expected<std::vector<JournalEntry>> deleted = workspace_.deletedProfiles();
    if (!deleted.ok()) {
        ui::messageBox(this, "The deleted profiles could not be read: " + deleted.message() + ".", kErrorCaption);
        enableItem(c::kRestore, false);
        return;
    }
    deleted_ = std::move(*deleted);
    std::vector<ListEntry> lines;
    for (std::size_t i = 0; i < deleted_.size(); ++i) {
        const JournalEntry& e = deleted_[i];
        std::string line = shownNameOf(e.firstNames, e.lastName) + "  (deleted " +
                           dateAndClock(e.time).value_or("at an unreadable time") + ")";
        if (e.before.empty()) line += "  not restorable";
        lines.push_back({oneLine(std::move(line)), static_cast<std::int32_t>(i)});
    }
    listFill(c::kDeletedList, std::move(lines)); // newest deletion first, as the journal gives them
    enableItem(c::kRestore, !deleted_.empty());
}

void DeletedProfilesDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::DeletedProfiles;
    switch (id) {
    case c::kRestore: {
        const int chosen = listSelection(c::kDeletedList);
        if (chosen < 0) break;
        const JournalEntry& e = deleted_[static_cast<std::size_t>(listSlot(c::kDeletedList, chosen))];
        const ChangeResult restored = workspace_.restoreProfile(e.id);
        const Fault refused = restored.refused.kind();
        if (refused == Fault::Duplicate)
            ui::messageBox(this, kDuplicateNameMessage, captionFor(refused));
        else if (refused == Fault::Full)
            ui::messageBox(this, kTableFullMessage, captionFor(refused));
        else if (!restored.refused.ok())
            ui::messageBox(this, "The profile was not restored: " + restored.refused.message() + ".",
                           captionFor(refused));
        if (!restored.refused.ok()) break; // the list stays, to choose another
        restored_ = true;
        if (tellSaved(restored.saved)) tellUnpublished(workspace_);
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
