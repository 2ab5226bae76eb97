// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's side of meetings: a history read back only as far as it is needed, and every profile's newest
// meeting found without reading every entry.
#include "journal/Journal.h"
#include "journal/Meetings.h"

#include <sqlite3.h>

#include <unordered_map>

namespace qm {

using sqlite::Statement;

Expected<bool> Journal::readEntriesOf(std::int32_t slot, std::string_view firstNames, std::string_view lastName,
                                      std::string_view record, const std::function<bool(const JournalEntry&)>& each) {
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return false;
        return opened;
    }
    Identity current;
    Expected<bool> known = findIdentity(slot, firstNames, lastName, record, current);
    if (!known.ok() || !*known) return known;
    Statement q(db_.handle(), (std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC").c_str());
    if (!q.ok()) return db_.failed("read");
    q.bind(1, current.id);
    std::int64_t read = 0;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Expected<JournalEntry> e = readEntry(q.handle(), current.id);
        if (!e.ok()) return e.status();
        ++read;
        e->slot = slot;
        e->firstNames = current.firstNames;
        e->lastName = current.lastName;
        if (!each(*e)) return true;
    }
    if (rc != SQLITE_DONE) return db_.failed("read");
    // An imported profile's first entry may be in a large import's bulk row: the oldest, so the last read.
    Expected<std::optional<JournalEntry>> first = bulkEntryOf(current.id);
    if (!first.ok()) return first.status();
    if (*first) {
        JournalEntry& e = **first;
        ++read;
        e.slot = slot;
        e.firstNames = current.firstNames;
        e.lastName = current.lastName;
        if (!each(e)) return true;
    }
    // Read whole, a sealed identity's count of entries tells one deleted or added from outside, as entriesOf does.
    if (form_.sealed() && read != current.entries) return notAsWritten(file_);
    return true;
}

Expected<std::vector<std::string>> Journal::lastMeetings(const std::vector<ProfileNow>& profiles) {
    std::vector<std::string> out(profiles.size());
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    // One read transaction for all the queries below: otherwise each takes and lets go of the file's lock (a
    // lock call and a look for a hot journal each time), which cost more than the reads themselves. Each
    // history's newest entries are a page of their own, read once: a small cache reuses its pages, where the
    // large one a write wants would grow the heap by each.
    std::int64_t cachePages = 0;
    {
        Statement size(db_.handle(), "PRAGMA cache_size");
        if (size.step() != SQLITE_ROW) return db_.failed("read");
        cachePages = size.integer(0);
    }
    struct ReadTogether {
        sqlite3* db;
        bool began;
        std::string cacheBack;
        ~ReadTogether() {
            if (began && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); // nothing was written: nothing is lost
            sqlite3_exec(db, cacheBack.c_str(), nullptr, nullptr, nullptr);
        }
    } together{db_.handle(), sqlite3_get_autocommit(db_.handle()) != 0 && db_.exec("BEGIN"),
               "PRAGMA cache_size = " + std::to_string(cachePages)};
    (void)db_.exec("PRAGMA cache_size = 256");
    // Every current identity at once, newest first, by slot and by names: findIdentity's two passes made in
    // memory, rather than two queries for each profile.
    std::vector<Identity> identities;
    {
        Statement q(db_.handle(), (std::string(kIdentityColumns) + " WHERE ended = 0 ORDER BY id DESC").c_str());
        if (!q.ok()) return db_.failed("read");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            Expected<Identity> found = readIdentity(q.handle());
            if (!found.ok()) return found.status();
            identities.push_back(std::move(*found));
        }
        if (rc != SQLITE_DONE) return db_.failed("read");
    }
    std::unordered_map<std::int32_t, std::vector<const Identity*>> bySlot;
    std::unordered_map<std::string, std::vector<const Identity*>> byNames;
    bySlot.reserve(identities.size());
    byNames.reserve(identities.size());
    for (const Identity& i : identities) {
        bySlot[i.slot].push_back(&i);
        byNames[namesBytes(i.firstNames, i.lastName)].push_back(&i);
    }
    Statement entries(db_.handle(), (std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC").c_str());
    if (!entries.ok()) return db_.failed("read");
    for (std::size_t n = 0; n < profiles.size(); ++n) {
        const ProfileNow& p = profiles[n];
        auto matches = [&p](const Identity* i) {
            return i->firstNames == p.firstNames && i->lastName == p.lastName &&
                   (p.record.empty() || i->record.empty() || i->record == p.record);
        };
        const Identity* found = nullptr;
        if (auto at = bySlot.find(p.slot); at != bySlot.end()) {
            // A plain journal's slot has one current identity; a sealed one's rows are found by a keyed hash.
            for (const Identity* i : at->second) {
                if (matches(i)) found = i;
                if (found || !form_.sealed()) break;
            }
        }
        if (!found)
            if (auto at = byNames.find(namesBytes(p.firstNames, p.lastName)); at != byNames.end())
                for (const Identity* i : at->second)
                    if (matches(i)) {
                        found = i;
                        break;
                    }
        if (!found) continue;
        entries.bind(1, found->id);
        int rc;
        while ((rc = entries.step()) == SQLITE_ROW) {
            Expected<JournalEntry> e = readEntry(entries.handle(), found->id);
            if (!e.ok()) return e.status();
            if (makesMeeting(*e)) {
                out[n] = std::move(e->time);
                break;
            }
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db_.failed("read");
        entries.reset();
    }
    return out;
}

} // namespace qm
