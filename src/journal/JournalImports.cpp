// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's side of an import: the marks of the cards imports brought in (whose uids tell a card seen before),
// and an import's entries with what came after them, so that it can be taken back whole.
#include "journal/Journal.h"

#include <sqlite3.h>

#include <algorithm>

namespace qm {

using sqlite::Statement;

namespace {
// The entry columns readEntry reads, and its identity's.
constexpr const char* kEntryWithProfile =
    "SELECT id, time, kind, what, before, after, note, batch, undoes, sealed, profile FROM entry";
} // namespace

Expected<const Journal::Identity*>
Journal::identityById(Statement& byId, std::unordered_map<std::int64_t, Identity>& known, std::int64_t id) {
    auto at = known.find(id);
    if (at != known.end()) return &at->second;
    const int found = byId.bind(1, id).step();
    if (found != SQLITE_ROW) {
        byId.reset();
        return found == SQLITE_DONE ? notAsWritten(file_) : db_.failed("read");
    }
    Expected<Identity> identity = readIdentity(byId.handle());
    byId.reset();
    if (!identity.ok()) return identity.status();
    return &known.emplace(id, std::move(*identity)).first->second;
}

namespace {

// Reads the rows of `rows` (kEntryWithProfile) as hits, each with its identity.
template <class ReadEntry, class IdentityOf>
Status readHits(Statement& rows, ReadEntry readEntry, IdentityOf identityOf, std::vector<JournalHit>& out,
                bool marksOnly, const std::function<Status()>& failed) {
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        JournalHit hit;
        hit.profile = rows.integer(10);
        auto e = readEntry(rows.handle(), hit.profile);
        if (!e.ok()) return e.status();
        if (marksOnly && (e->damaged || !isImportMark(*e))) continue;
        auto identity = identityOf(hit.profile);
        if (!identity.ok()) return identity.status();
        hit.entry = std::move(*e);
        hit.entry.slot = (*identity)->slot;
        hit.entry.firstNames = (*identity)->firstNames;
        hit.entry.lastName = (*identity)->lastName;
        hit.ended = (*identity)->ended;
        out.push_back(std::move(hit));
    }
    return rc == SQLITE_DONE ? Status() : failed();
}

} // namespace

Expected<std::vector<JournalHit>> Journal::importMarks() {
    std::vector<JournalHit> out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    // A sealed entry's `what` is sealed with it: there every entry is opened and looked at.
    const std::string query =
        std::string(kEntryWithProfile) + (form_.sealed() ? "" : " WHERE what = 'import'") + " ORDER BY id DESC";
    Statement rows(db_.handle(), query.c_str());
    Statement identityRow(db_.handle(), (std::string(kIdentityColumns) + " WHERE id = ?").c_str());
    if (!rows.ok() || !identityRow.ok()) return db_.failed("read");
    std::unordered_map<std::int64_t, Identity> identities;
    Status read = readHits(
        rows, [this](sqlite3_stmt* s, std::int64_t profile) { return readEntry(s, profile); },
        [&](std::int64_t id) { return identityById(identityRow, identities, id); }, out, true,
        [this] { return db_.failed("read"); });
    if (!read.ok()) return read;
    Expected<const std::vector<Bulk>*> bulk = bulks();
    if (!bulk.ok()) return bulk.status();
    if ((*bulk)->empty()) return out;
    for (const Bulk& b : **bulk)
        for (std::size_t i = 0; i < b.at.size(); ++i) {
            JournalHit hit;
            hit.entry = bulkEntry(b, i);
            if (hit.entry.damaged || !isImportMark(hit.entry)) continue;
            hit.profile = b.profile + static_cast<std::int64_t>(i);
            if (Status named = nameHit(identityRow, identities, hit); !named.ok()) return named;
            out.push_back(std::move(hit));
        }
    std::sort(out.begin(), out.end(), [](const JournalHit& a, const JournalHit& b) { return a.entry.id > b.entry.id; });
    return out;
}

// The hit's slot and names as its identity has them now.
Status Journal::nameHit(Statement& identityRow, std::unordered_map<std::int64_t, Identity>& identities,
                        JournalHit& hit) {
    Expected<const Identity*> identity = identityById(identityRow, identities, hit.profile);
    if (!identity.ok()) return identity.status();
    hit.entry.slot = (*identity)->slot;
    hit.entry.firstNames = (*identity)->firstNames;
    hit.entry.lastName = (*identity)->lastName;
    hit.ended = (*identity)->ended;
    return {};
}

Expected<Journal::BatchEntries> Journal::batchEntries(std::int64_t batch) {
    BatchEntries out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    Statement rows(db_.handle(), (std::string(kEntryWithProfile) + " WHERE batch = ? ORDER BY id").c_str());
    Statement identityRow(db_.handle(), (std::string(kIdentityColumns) + " WHERE id = ?").c_str());
    Statement next(db_.handle(), (std::string(kEntryColumns) + " WHERE profile = ? AND id > ? ORDER BY id").c_str());
    if (!rows.ok() || !identityRow.ok() || !next.ok()) return db_.failed("read");
    rows.bind(1, batch);
    std::unordered_map<std::int64_t, Identity> identities;
    Status read = readHits(
        rows, [this](sqlite3_stmt* s, std::int64_t profile) { return readEntry(s, profile); },
        [&](std::int64_t id) { return identityById(identityRow, identities, id); }, out.entries, false,
        [this] { return db_.failed("read"); });
    if (!read.ok()) return read;
    Expected<const std::vector<Bulk>*> bulk = bulks();
    if (!bulk.ok()) return bulk.status();
    bool fromBulk = false;
    for (const Bulk& b : **bulk) {
        if (b.batch != batch) continue;
        fromBulk = true;
        for (std::size_t i = 0; i < b.at.size(); ++i) {
            JournalHit hit;
            hit.entry = bulkEntry(b, i);
            hit.profile = b.profile + static_cast<std::int64_t>(i);
            if (Status named = nameHit(identityRow, identities, hit); !named.ok()) return named;
            out.entries.push_back(std::move(hit));
        }
    }
    if (fromBulk)
        std::sort(out.entries.begin(), out.entries.end(),
                  [](const JournalHit& a, const JournalHit& b) { return a.entry.id < b.entry.id; });
    if (out.entries.empty()) return out;
    const std::int64_t last = out.entries.back().entry.id;
    for (const JournalHit& hit : out.entries) {
        if (out.nextOf.contains(hit.profile)) continue;
        next.bind(1, hit.profile).bind(2, last);
        int rc;
        while ((rc = next.step()) == SQLITE_ROW) {
            Expected<JournalEntry> e = readEntry(next.handle(), hit.profile);
            if (!e.ok()) return e.status();
            if (!e->damaged && e->kind == EntryKind::Note) continue; // a note changes no fact
            out.nextOf.emplace(hit.profile, std::move(*e));
            break;
        }
        next.reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db_.failed("read");
    }
    return out;
}

} // namespace qm
