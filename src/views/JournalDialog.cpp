// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JournalDialog.h"

#include "model/TextUtil.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

namespace qm {

std::string journalLine(const JournalEntry& e) {
    std::string line = e.time.substr(0, 10) + " " + e.time.substr(11, 5) + "  " + std::string(kindName(e.kind));
    if (!e.what.empty()) line += " " + e.what;
    if (!e.before.empty() || !e.after.empty()) line += " " + e.before + " > " + e.after;
    if (!e.note.empty()) line += "  (" + e.note + ")";
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

ProfileJournalDialog::ProfileJournalDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(ids::ProfileJournal::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void ProfileJournalDialog::refill() {
    namespace c = ids::ProfileJournal;
    Expected<std::vector<JournalEntry>> entries = workspace_.journalOfCurrent();
    entries_ = entries.ok() ? *entries : std::vector<JournalEntry>();
    std::vector<ListEntry> lines;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        lines.push_back({journalLine(entries_[i]), static_cast<std::int32_t>(i)});
    listFill(c::kEntries, std::move(lines));
    const bool keeps = entries.ok();
    for (int id : {c::kAddNote, c::kNoteEntry, c::kUndo})
        enableItem(id, keeps && !isFree(workspace_.currentProfile()));
    if (!entries.ok() && entries.kind() != Fault::Refused)
        ui::messageBox(this, entries.message(), kErrorCaption);
    updatePainting();
}

void ProfileJournalDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::ProfileJournal;
    auto tell = [this](const Status& s) {
        if (!s.ok()) ui::messageBox(this, s.message(), captionFor(s.kind()));
    };
    switch (id) {
    case c::kAddNote: {
        const std::string note = itemText(c::kNoteText, 1024);
        if (note.empty()) break;
        tell(workspace_.addNote(note));
        setItemText(c::kNoteText, "");
        refill();
        break;
    }
    case c::kNoteEntry: {
        const int chosen = listSelection(c::kEntries);
        if (chosen < 0) break;
        const JournalEntry& e = entries_[static_cast<std::size_t>(listSlot(c::kEntries, chosen))];
        tell(workspace_.setNote(e.id, itemText(c::kNoteText, 1024)));
        setItemText(c::kNoteText, "");
        refill();
        break;
    }
    case c::kUndo: {
        SaveResult undone = workspace_.undoLastObservation();
        if (!undone.ok()) tell(undone.status);
        else if (!undone.journal.ok()) tellJournalFailure(undone.journal);
        sheet_.showProfile(workspace_.currentIndex());
        refill();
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

} // namespace qm
