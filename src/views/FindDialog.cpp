// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/FindDialog.h"

#include "model/ProfileTable.h"
#include "model/TextUtil.h"
#include "views/JournalDialog.h"

#include <chrono>
#include <cstdint>

namespace qm {

namespace {

// The columns' starts from the list's left edge, in dialog units, as the template's headings stand over them.
const std::vector<int> kColumnStarts = {72, 140, 212};
// The characters a name or a "what" shows in its column of 68 dialog units, an average character being four:
// the Windows list box draws a longer field on over the next column.
constexpr std::size_t kNarrowColumn = 17;
// More would make each keystroke in a large journal wait for a list nobody reads to the end.
constexpr std::size_t kMostShown = 1000;
constexpr std::size_t kMaxQueryBytes = 200;
// A first search that makes the journal's index tells how far it is only once it takes this long.
constexpr std::chrono::seconds kProgressAfter{1};

// The text cut to `characters` characters of UTF-8, the last of them an ellipsis when it was longer.
std::string cutTo(std::string text, std::size_t characters) {
    std::size_t count = 0, keep = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue; // inside a character
        if (count == characters - 1) keep = i;
        if (++count > characters) {
            text.resize(keep);
            return text + "\u2026";
        }
    }
    return text;
}

// A field of a line: one line, no tab that would move the columns after it.
std::string fieldOf(std::string text) {
    return oneLine(std::move(text));
}

} // namespace

std::string findLine(const SearchHit& hit) {
    std::string line = cutTo(fieldOf(shownNameOf(hit.firstNames, hit.lastName)), kNarrowColumn);
    line += '\t';
    if (!hit.time.empty()) line += dateAndClock(hit.time).value_or("(unreadable time)");
    line += '\t';
    line += cutTo(fieldOf(hit.what), kNarrowColumn);
    line += '\t';
    line += fieldOf(hit.snippet);
    return line;
}

FindDialog::FindDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(ids::Find::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void FindDialog::onInit() {
    namespace c = ids::Find;
    limitText(c::kWords, kMaxQueryBytes);
    listColumns(c::kResults, kColumnStarts);
    enableItem(c::kShow, false);
}

void FindDialog::search() {
    namespace c = ids::Find;
    const std::string words = itemText(c::kWords, kMaxQueryBytes + 1);
    SearchOptions options; // the profiles in the table only: a deleted one could not be shown
    options.limit = kMostShown;
    const auto started = std::chrono::steady_clock::now();
    options.progress = [this, started](std::int64_t done, std::int64_t total) {
        if (std::chrono::steady_clock::now() - started < kProgressAfter) return;
        setItemText(c::kStatus, "Indexing the journal: " + std::to_string(done) + " of " + std::to_string(total));
        paintNow(c::kStatus); // no events are handled until the search returns
    };
    Expected<std::vector<SearchHit>> found = workspace_.search(words, options);
    hits_.clear();
    std::string status;
    if (found.ok()) {
        hits_ = std::move(*found); // without `all`, every hit's profile is in the table
        if (hits_.empty())
            status = "Nothing found";
        else if (hits_.size() >= kMostShown)
            status = "The first " + std::to_string(hits_.size()) + " shown: more words find fewer";
        else
            status = std::to_string(hits_.size()) + " found";
    } else if (found.kind() != Fault::Invalid) {
        // A text with no word in it is not a search, and says nothing; anything else is told.
        status = "The search failed: " + found.message();
    }
    std::vector<ListEntry> lines;
    lines.reserve(hits_.size());
    for (std::size_t i = 0; i < hits_.size(); ++i)
        lines.push_back({findLine(hits_[i]), static_cast<std::int32_t>(i)});
    listFill(c::kResults, std::move(lines));
    listSelect(c::kResults, hits_.empty() ? -1 : 0); // so that Enter in the text shows the first
    setItemText(c::kStatus, status);
    enableItem(c::kShow, !hits_.empty());
}

void FindDialog::showChosen() {
    namespace c = ids::Find;
    const int chosen = listSelection(c::kResults);
    if (chosen < 0) return;
    const auto index = static_cast<std::size_t>(listSlot(c::kResults, chosen));
    if (index >= hits_.size()) return;
    const SearchHit hit = hits_[index];
    workspace_.select(hit.slot);
    sheet_.showProfile(hit.slot);
    if (hit.entry == 0) { // a fact: the sheet shows it
        endDialog();
        return;
    }
    ProfileJournalDialog journal(workspace_, sheet_, this);
    journal.openAtEntry(hit.entry);
    journal.runModal();
    // The journal may have changed there (a note, an undo): the results are found again, the same one chosen.
    search();
    listSelect(c::kResults, chosen);
    focusItem(c::kResults);
}

void FindDialog::onCommand(int id, int code) {
    namespace c = ids::Find;
    switch (id) {
    case c::kWords:
        if (code == ui::kTextChanged) search();
        if (code == ui::kEntered) showChosen();
        break;
    case c::kResults:
        if (code == ui::kDoubleClicked || code == ui::kEntered) showChosen();
        break;
    case c::kShow:
        showChosen();
        break;
    case c::kClose:
        endDialog();
        break;
    default: // Escape among them
        break;
    }
}

} // namespace qm
