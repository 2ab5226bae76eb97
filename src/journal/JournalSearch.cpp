// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's side of the search: its index made, asked and kept exact as entries are written.
#include "journal/Journal.h"
#include "journal/JournalLabel.h"
#include "journal/SearchIndex.h"
#include "model/SearchText.h"
#include "model/TextUtil.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qm {

namespace {

using sqlite::Statement;

// How often making the index tells how far it came.
constexpr std::int64_t kProgressStep = 4096;

// The entries without their notes: a label then holds only the words the window shows before the note.
std::vector<JournalEntry> withoutNotes(std::vector<JournalEntry> entries) {
    for (JournalEntry& e : entries)
        e.note.clear();
    return entries;
}

// The words an entry is indexed by: its label's, a note given to it saying "Note" as the label does.
std::string indexedWords(std::string words, const JournalEntry& e) {
    if (!e.damaged && e.kind != EntryKind::Note && !e.note.empty()) words += " (Note)";
    return words;
}

} // namespace

Expected<std::vector<std::string>> Journal::wordsOf(const std::vector<JournalEntry>& entries) {
    // A deletion that took back a restore says so: the restore is its batch's first entry, whose id the batch is.
    std::vector<JournalEntry> context = withoutNotes(entries);
    std::unordered_set<std::int64_t> present;
    for (const JournalEntry& e : entries)
        present.insert(e.id);
    for (const JournalEntry& e : entries) {
        if (e.damaged || e.kind != EntryKind::Deleted || e.undoes == 0 || !present.insert(e.undoes).second) continue;
        Expected<std::optional<std::pair<JournalEntry, std::int64_t>>> undone = entryById(e.undoes);
        if (!undone.ok()) return undone.status();
        if (*undone) {
            (*undone)->first.note.clear();
            context.push_back(std::move((*undone)->first));
        }
    }
    std::vector<std::string> labels = entryLabels(context);
    labels.resize(entries.size());
    return labels;
}

// A Reset's label names the group of all its batch's counters: the entry is read with them.
Expected<std::vector<std::string>> Journal::wordsOf(const JournalEntry& e, std::int64_t profile) {
    std::vector<JournalEntry> context{e};
    if (!e.damaged && e.kind == EntryKind::Reset) {
        Statement mates(
            db_.handle(),
            (std::string(kEntryColumns) + " WHERE profile = ? AND id >= ? AND batch = ? AND id != ?").c_str());
        mates.bind(1, profile).bind(2, e.batch).bind(3, e.batch).bind(4, e.id);
        int step;
        while ((step = mates.step()) == SQLITE_ROW) {
            Expected<JournalEntry> mate = readEntry(mates.handle(), profile);
            if (!mate.ok()) return mate.status();
            context.push_back(std::move(*mate));
        }
        if (step != SQLITE_DONE) return db_.failed("read");
    }
    return wordsOf(context);
}

Status Journal::indexWritten(const std::vector<JournalEntry>& entries) {
    if (form_.sealed() || entries.empty()) return {}; // a sealed journal's index is in memory only
    // Only an index that holds every entry before these goes on: any other is made anew at the next search.
    Expected<std::optional<std::int64_t>> upTo = searchindex::indexedUpTo(db_);
    if (!upTo.ok()) return upTo.status();
    const auto [first, last] = std::minmax_element(
        entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) { return a.id < b.id; });
    if (!*upTo || **upTo != first->id - 1) return {};
    Expected<std::vector<std::string>> words = wordsOf(entries);
    if (!words.ok()) return words.status();
    searchindex::Rows rows(db_);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (Status added = rows.add(entries[i].id, indexedWords((*words)[i], entries[i]), displayUtf8(entries[i].note));
            !added.ok())
            return added;
    return searchindex::markUpTo(db_, last->id);
}

Status Journal::indexNote(std::int64_t entryId, std::string_view note) {
    Expected<std::optional<std::int64_t>> upTo = searchindex::indexedUpTo(db_);
    if (!upTo.ok()) return upTo.status();
    if (!*upTo || entryId > **upTo) return {};
    Expected<std::optional<std::pair<JournalEntry, std::int64_t>>> found = entryById(entryId);
    if (!found.ok()) return found.status();
    if (!*found) return {};
    const std::int64_t profile = (*found)->second;
    const JournalEntry* before = &(*found)->first;
    Expected<std::vector<std::string>> words = wordsOf(*before, profile);
    if (!words.ok()) return words.status();
    JournalEntry after = *before;
    after.note = std::string(note);
    searchindex::Rows rows(db_);
    if (Status removed = rows.remove(entryId, indexedWords(words->front(), *before), displayUtf8(before->note));
        !removed.ok())
        return removed;
    return rows.add(entryId, indexedWords(words->front(), after), displayUtf8(note));
}

// Every identity's history at once, so that each entry's words are those the window shows in it.
Status Journal::fillIndex(sqlite::Connection& into, const SearchProgress& progress) {
    std::int64_t total = 0, done = 0;
    {
        Statement count(db_.handle(),
                        "SELECT (SELECT COUNT(*) FROM entry) + (SELECT IFNULL(SUM(last - id + 1), 0) FROM bulk)");
        if (count.step() != SQLITE_ROW) return db_.failed("read");
        total = count.integer(0);
    }
    Statement identities(db_.handle(), kIdentityColumns);
    Statement history(db_.handle(), (std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC").c_str());
    if (!identities.ok() || !history.ok()) return db_.failed("read");
    Expected<const std::vector<Bulk>*> bulk = bulks();
    if (!bulk.ok()) return bulk.status();
    searchindex::Rows rows(into);
    int rc;
    while ((rc = identities.step()) == SQLITE_ROW) {
        Expected<Identity> identity = readIdentity(identities.handle());
        if (!identity.ok()) return identity.status();
        std::vector<JournalEntry> entries;
        history.bind(1, identity->id);
        int step;
        while ((step = history.step()) == SQLITE_ROW) {
            Expected<JournalEntry> e = readEntry(history.handle(), identity->id);
            if (!e.ok()) return e.status();
            entries.push_back(std::move(*e));
        }
        history.reset();
        if (step != SQLITE_DONE) return db_.failed("read");
        for (const Bulk& b : **bulk) // an imported profile's first entry
            if (identity->id >= b.profile && identity->id - b.profile <= b.last - b.first)
                entries.push_back(bulkEntry(b, static_cast<std::size_t>(identity->id - b.profile)));
        const std::vector<std::string> words = entryLabels(withoutNotes(entries));
        // Oldest first: FTS5 writes out what it holds in memory whenever a row's id is below the last one's, so
        // rows given newest first made a segment of each and a million entries took half a minute.
        for (std::size_t i = entries.size(); i-- > 0;) {
            if (Status added =
                    rows.add(entries[i].id, indexedWords(words[i], entries[i]), displayUtf8(entries[i].note));
                !added.ok())
                return added;
            ++done;
            if (progress && done % kProgressStep == 0) progress(done, total);
        }
    }
    if (rc != SQLITE_DONE) return db_.failed("read");
    if (progress) progress(total, total);
    return {};
}

Expected<sqlite::Connection*> Journal::searchIndex(const SearchProgress& progress, bool remake) {
    if (!form_.sealed()) {
        Expected<bool> current = remake ? Expected<bool>(false) : searchindex::isCurrent(db_);
        if (!current.ok()) return current.status();
        if (*current) return &db_;
        Status made = db_.begin("indexed");
        std::int64_t last = 0;
        if (made.ok()) {
            Statement q(db_.handle(), kLastEntrySql);
            if (q.step() == SQLITE_ROW)
                last = q.integer(0);
            else
                made = db_.failed("read");
        }
        if (made.ok()) made = searchindex::create(db_);
        if (made.ok()) made = fillIndex(db_, progress);
        if (made.ok()) made = searchindex::markUpTo(db_, last);
        made = made.ok() ? db_.commit("indexed") : db_.rollback(made);
        if (made.ok()) return &db_;
        // A journal that cannot be written now (another program holds it, a full disk, a read-only file, an
        // index damaged past dropping) is searched all the same, through an index in memory.
    }
    Statement version(db_.handle(), "PRAGMA data_version");
    if (version.step() != SQLITE_ROW) return db_.failed("read");
    const std::pair<std::int64_t, std::int64_t> now{version.integer(0), sqlite3_total_changes64(db_.handle())};
    if (memoryIndex_.isOpen() && memoryIndexOf_ == now && !remake) return &memoryIndex_;
    memoryIndexOf_ = {-1, -1};
    if (Status opened = memoryIndex_.openInMemory(); !opened.ok()) return opened;
    Status made = searchindex::addTokenizer(memoryIndex_);
    if (made.ok()) made = memoryIndex_.begin("indexed");
    if (made.ok()) made = searchindex::create(memoryIndex_);
    if (made.ok()) made = fillIndex(memoryIndex_, progress);
    if (made.ok()) made = memoryIndex_.commit("indexed");
    if (!made.ok()) {
        memoryIndex_.close();
        return made;
    }
    memoryIndexOf_ = now;
    return &memoryIndex_;
}

Status Journal::search(const search::Query& query, const std::function<bool(const JournalHit&)>& each,
                       const SearchProgress& progress) {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    Statement identityRow(db_.handle(), (std::string(kIdentityColumns) + " WHERE id = ?").c_str());
    std::unordered_map<std::int64_t, Identity> identities;
    bool told = false; // a hit was given
    auto ask = [&](sqlite::Connection& index) {
        return searchindex::matching(index, search::matchExpression(query), [&](std::int64_t id) -> Expected<bool> {
            Expected<std::optional<std::pair<JournalEntry, std::int64_t>>> e = entryById(id);
            if (!e.ok()) return e.status();
            if (!*e) return true; // none: an index in memory made before another program's change
            JournalHit hit;
            hit.profile = (*e)->second;
            Expected<const Identity*> known = identityById(identityRow, identities, hit.profile);
            if (!known.ok()) return known.status();
            hit.entry = std::move((*e)->first);
            hit.entry.slot = (*known)->slot;
            hit.entry.firstNames = (*known)->firstNames;
            hit.entry.lastName = (*known)->lastName;
            hit.ended = (*known)->ended;
            Expected<std::vector<std::string>> words = wordsOf(hit.entry, hit.profile);
            if (!words.ok()) return words.status();
            hit.words = std::move(words->front());
            told = true;
            return each(hit);
        });
    };
    Expected<sqlite::Connection*> index = searchIndex(progress, false);
    if (!index.ok()) return index.status();
    Status asked = ask(**index);
    // An index that cannot be read (damaged, or changed from outside) is made anew once, rather than fail every
    // search from now on.
    if (asked.ok() || told || asked.kind() == Fault::Busy) return asked;
    index = searchIndex(progress, true);
    if (!index.ok()) return index.status();
    return ask(**index);
}

Expected<std::int64_t> Journal::identityOf(std::int32_t slot, std::string_view firstNames, std::string_view lastName,
                                           std::string_view record) {
    // Asked for each hit of a search, which opened the journal and settled what a stopped save left: not again.
    if (!db_.isOpen())
        if (Status opened = open(false); !opened.ok()) {
            if (opened.kind() == Fault::NotFound) return std::int64_t{0};
            return opened;
        }
    Identity found;
    Expected<bool> known = findIdentity(slot, firstNames, lastName, record, found);
    if (!known.ok()) return known.status();
    return *known ? found.id : std::int64_t{0};
}

} // namespace qm
