// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include "io/FileIo.h"
#include "journal/Packed.h"
#include "journal/SearchIndex.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace qm {
namespace {

using sqlite::ChunkedInsert;
using sqlite::Statement;

// The queries prepared once per connection: every entry written asks the first two, and every look at a
// history the other two.
enum ReusedQuery : std::size_t {
    kIdentityBySlot,
    kIdentityByNames,
    kEntriesOfIdentity,
    kIntents,
    kBulkOfIdentity,
    kEntryById,
    kBulkById
};

// The bulk rows' values of each entry, in their order: time, what, after, note (an added entry's kind, empty
// before and no undoes are the row's).
constexpr std::size_t kBulkFields = 4;

std::atomic<std::size_t> bulkFrom{Journal::kBulkFrom};

// The largest body a bulk row is written with: far below SQLite's limit on one value, which rows of their own
// never reach.
constexpr std::size_t kMaxBulkBytes = std::size_t{256} << 20;

// Whether a write's entries may go in one bulk row: all added profiles of one batch, each in a slot of its own (so
// each starts an identity, in order).
bool fitsBulk(const std::vector<JournalEntry>& entries) {
    const std::size_t from = bulkFrom.load();
    if (from == 0 || entries.size() < from || entries.front().batch == 0) return false;
    std::vector<std::int32_t> slots;
    slots.reserve(entries.size());
    std::size_t bytes = 0;
    for (const JournalEntry& e : entries) {
        if (e.kind != EntryKind::Added || e.batch != entries.front().batch || e.undoes != 0 || !e.before.empty())
            return false;
        bytes += 4 * kBulkFields + e.time.size() + e.what.size() + e.after.size() + e.note.size();
        slots.push_back(e.slot);
    }
    if (bytes > kMaxBulkBytes) return false;
    std::sort(slots.begin(), slots.end());
    return std::adjacent_find(slots.begin(), slots.end()) == slots.end();
}

// The indexes of the identities, as the schema makes them: rebuilt rather than kept up row by row when a write
// adds more identities than the journal holds (a first import), since building one from sorted rows takes a
// fraction of the time of as many inserts at places all over it.
constexpr const char* kIdentityIndexes[][2] = {
    {"profile_slot", "CREATE INDEX profile_slot ON profile (slot, ended)"},
    {"profile_names", "CREATE INDEX profile_names ON profile (names, ended)"},
};

} // namespace

// The identities a write changes, stored at its end in id order: those the journal had, and those it makes
// (ids from `largest` + 1 up, in order; an import makes hundreds of thousands).
struct Journal::Identities {
    std::int64_t largest = 0; // the largest id the journal had
    std::map<std::int64_t, Identity> touched;
    std::vector<Identity> made;
    Identity& operator[](std::int64_t id) {
        return id > largest ? made[static_cast<std::size_t>(id - largest - 1)] : touched[id];
    }
};

Journal::~Journal() {
    close();
}

void Journal::setBulkFrom(std::size_t entries) {
    bulkFrom.store(entries);
}

void Journal::setFile(std::string file) {
    if (file == file_) return;
    close();
    file_ = std::move(file);
}

void Journal::close() {
    if (db_.transactionKeptOpen()) (void)endSealing(false); // what it cannot take back, closing does
    db_.close();
    memoryIndex_.close();
    memoryIndexOf_ = {-1, -1};
    bulks_.clear();
    bulksOf_ = {-1, -1};
    form_.forgetFile();
}

bool Journal::exists() const {
    return fileKindOf(file_) != FileKind::Missing || fileKindOf(pendingFile()) != FileKind::Missing;
}

void Journal::setDatabaseKey(std::shared_ptr<const JournalKey> key) {
    form_.setDatabaseKey(std::move(key));
}

Status Journal::open(bool create) {
    if (!db_.isOpen()) {
        if (file_.empty()) return Status::failure(Fault::Invalid, "no journal file is set");
        // Entries waiting for the journal make one, so that they get written.
        create = create || fileKindOf(pendingFile()) == FileKind::Regular;
        bool fresh = false;
        if (Status checked = checkJournalFile(file_, create, fresh); !checked.ok()) return checked;
        if (Status opened = db_.open(file_, busyWait_); !opened.ok()) return opened;
        if (Status tokenizer = searchindex::addTokenizer(db_); !tokenizer.ok()) {
            close();
            return tokenizer;
        }
        form_.setSealed(false);
        if (Status ready = prepareSchema(db_, form_, fresh); !ready.ok()) {
            close();
            return ready;
        }
        // Known to be a journal now: owner-only, as one of an earlier form or one loosened since may not be.
        if (Status own = makeOwnerOnly(file_); !own.ok()) {
            close();
            return Status::failure(Fault::WriteFailed,
                                   "the journal " + file_ + " could not be made private: " + own.message());
        }
    }
    if (Status formed = matchDatabaseForm(); !formed.ok()) return formed;
    if (Status resolved = resolveIntents(); !resolved.ok()) return resolved;
    return mergePending();
}

Status Journal::matchDatabaseForm() {
    if (form_.databaseKey()) {
        if (Status unwrapped = form_.unwrapKey(db_); !unwrapped.ok()) return unwrapped;
        if (form_.sealed()) return {};
    } else {
        if (!form_.sealed()) return {};
        if (!form_.hasKey())
            return Status::failure(Fault::Refused, "the journal " + file_ + " is sealed, and its database is not");
    }
    // A sealed journal of an earlier form that waited for its key.
    Expected<int> version = formOf(db_);
    if (!version.ok()) return version.status();
    if (*version < kVersion) {
        if (Status migrated = migrate(db_, form_, *version); !migrated.ok()) return migrated;
        if (form_.databaseKey()) return {};
    }
    if (Status began = db_.begin("rewritten"); !began.ok()) return began;
    if (Status rewritten = form_.rewriteRows(db_, form_.databaseKey() != nullptr); !rewritten.ok())
        return db_.rollback(rewritten);
    return db_.commit("rewritten");
}

Status Journal::addDatabaseKey(const JournalKey& next) {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    return form_.wrapKeyUnder(db_, next);
}

Status Journal::beginSealing() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    if (form_.sealed()) return {};
    if (Status began = db_.begin("sealed"); !began.ok()) return began;
    if (Status rewritten = form_.rewriteRows(db_, true); !rewritten.ok()) {
        Status told = db_.rollback(rewritten);
        form_.setSealed(false);
        return told;
    }
    db_.keepTransactionOpen(true);
    return {};
}

Status Journal::endSealing(bool commit) {
    if (!db_.transactionKeptOpen()) return {};
    db_.keepTransactionOpen(false);
    if (commit) {
        if (db_.exec("COMMIT")) return {};
        Status cannot = db_.failed("sealed");
        form_.setSealed(false); // still plain, its key wrapped under the database's: the next use seals it
        return db_.rollback(cannot);
    }
    form_.setSealed(false);
    return db_.rollback({}).ok() ? Status{} : db_.failed("taken back");
}

Status Journal::prepareUnsealed() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    if (!form_.sealed()) return {};
    if (Status began = db_.begin("unsealed"); !began.ok()) return began;
    if (Status rewritten = form_.rewriteRows(db_, false); !rewritten.ok()) {
        Status told = db_.rollback(rewritten);
        form_.setSealed(true);
        return told;
    }
    return db_.commit("unsealed");
}

Status Journal::wrapUnderDatabaseKeyOnly() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    return form_.dropOtherWraps(db_);
}

// One identity row, read and, in a sealed journal, opened and checked against its plain columns.
Expected<Journal::Identity> Journal::readIdentity(sqlite3_stmt* statement) {
    Statement q(statement, false);
    Identity found;
    found.id = q.integer(0);
    found.ended = q.integer(3) != 0;
    if (q.isNull(4) == form_.sealed()) return notAsWritten(file_); // a row of the other form, put there from outside
    if (!form_.sealed()) {
        found.slot = static_cast<std::int32_t>(q.integer(7));
        found.firstNames = q.bytes(1);
        found.lastName = q.bytes(2);
        found.entries = q.integer(5);
        found.record = q.bytes(6);
        return found;
    }
    const JournalKey& key = form_.key();
    std::optional<std::vector<std::string>> v = openPacked(key, q.bytes(4), profileContext(found.id), 6);
    const std::optional<std::int64_t> slot = v ? number64((*v)[0]) : std::nullopt;
    const std::optional<std::int64_t> entries = v ? number64((*v)[4]) : std::nullopt;
    if (!slot || !entries || *slot < 0 || *slot > INT32_MAX || ((*v)[3] == "1") != found.ended ||
        q.integer(7) != key.tag(*slot) || q.integer(8) != form_.namesKey((*v)[1], (*v)[2]))
        return notAsWritten(file_);
    found.slot = static_cast<std::int32_t>(*slot);
    found.firstNames = std::move((*v)[1]);
    found.lastName = std::move((*v)[2]);
    found.entries = *entries;
    found.record = std::move((*v)[5]);
    return found;
}

// The identity of the profile that is now in `slot` under these names, with this record (a profileDigest;
// empty: not told): the slot's own, or, as slots move up when a profile before them is deleted, one of these
// names that is still in the table elsewhere. A record that is not the one the journal last saw is another
// profile's (changed outside Quillmark, or another database's). In a sealed journal every row looked at is
// opened, so that one changed from outside is noticed.
Expected<bool> Journal::findIdentity(std::int32_t slot, std::string_view first, std::string_view last,
                                     std::string_view record, Identity& out) {
    auto matches = [&](const Identity& i) {
        return !i.ended && i.firstNames == first && i.lastName == last &&
               (record.empty() || i.record.empty() || i.record == record);
    };
    for (int pass = 0; pass < 2; ++pass) {
        sqlite3_stmt* statement =
            pass == 0 ? db_.reusedStatement(kIdentityBySlot,
                                            "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, "
                                            "names FROM profile WHERE slot = ? ORDER BY id DESC")
                      : db_.reusedStatement(kIdentityByNames,
                                            "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, "
                                            "names FROM profile WHERE names = ? AND ended = 0 ORDER BY id DESC");
        if (!statement) return db_.failed("read");
        Statement q(statement);
        q.bind(1, pass == 0 ? form_.slotKey(slot) : form_.namesKey(first, last));
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            Expected<Identity> found = readIdentity(statement);
            if (!found.ok()) return found.status();
            if (pass == 0 && found->slot != slot) return notAsWritten(file_);
            if (matches(*found)) {
                out = std::move(*found);
                return true;
            }
            if (pass == 0 && !form_.sealed() && !found->ended) break; // a plain journal's slot has one current identity
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db_.failed("read");
    }
    return false;
}

// A history taken from outside (a sealed identity whose rows are not the ones it counts) must not go on as if
// it were whole.
Status Journal::checkEntryCount(const Identity& identity) {
    if (!form_.sealed()) return {};
    Statement count(db_.handle(), "SELECT (SELECT COUNT(*) FROM entry WHERE profile = ?1) + (SELECT COUNT(*) FROM bulk "
                                  "WHERE profile <= ?1 AND profile + (last - id) >= ?1)");
    if (count.bind(1, identity.id).step() != SQLITE_ROW) return db_.failed("read");
    if (count.integer(0) != identity.entries) return notAsWritten(file_);
    return {};
}

// The identity whose history the deletion entry `deletion` ended; none when there is no such entry or its
// profile was restored since.
Expected<std::optional<Journal::Identity>> Journal::identityDeletedBy(std::int64_t deletion) {
    Statement owner(db_.handle(), "SELECT profile FROM entry WHERE id = ?");
    const int rc = owner.bind(1, deletion).step();
    if (rc == SQLITE_DONE) return std::optional<Identity>();
    if (rc != SQLITE_ROW) return db_.failed("read");
    Statement q(db_.handle(), "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, names FROM "
                              "profile WHERE id = ?");
    const int found = q.bind(1, owner.integer(0)).step();
    if (found == SQLITE_DONE) return std::optional<Identity>();
    if (found != SQLITE_ROW) return db_.failed("read");
    Expected<Identity> identity = readIdentity(q.handle());
    if (!identity.ok()) return identity.status();
    if (!identity->ended) return std::optional<Identity>();
    return std::optional<Identity>(std::move(*identity));
}

Status Journal::write(std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    if (Status notes = checkNotes(entries); !notes.ok()) return notes;
    if (Status opened = open(true); !opened.ok()) return opened;
    if (Status began = db_.begin("written"); !began.ok()) return began;
    if (Status written = writeRows(entries); !written.ok()) {
        for (JournalEntry& e : entries)
            e.id = 0;
        return db_.rollback(written);
    }
    if (Status committed = db_.commit("written"); !committed.ok()) {
        for (JournalEntry& e : entries)
            e.id = 0;
        return committed;
    }
    return {};
}

Status Journal::writeRows(std::vector<JournalEntry>& entries) {
    // Bulk rows read inside this transaction may be taken back with it.
    bulksOf_ = {-1, -1};
    Identities identities;
    if (Status written = writeEntryRows(entries, identities); !written.ok()) return written;
    if (Status written = writeIdentityRows(identities); !written.ok()) return written;
    if (Status indexed = indexWritten(entries); !indexed.ok()) return indexed;
    if (form_.sealed())
        return form_.storeTotals(db_, std::pair{static_cast<std::int64_t>(identities.made.size()),
                                                static_cast<std::int64_t>(entries.size())});
    return {};
}

// The entries' rows, each with its identity: one the journal has, or one it makes (left in `identities`).
Status Journal::writeEntryRows(std::vector<JournalEntry>& entries, Identities& identities) {
    // Ids are given here (the transaction holds the file), so that an entry is written once with its batch.
    auto largest = [this](const char* sql) -> std::optional<std::int64_t> {
        Statement q(db_.handle(), sql);
        if (q.step() != SQLITE_ROW) return std::nullopt;
        return q.integer(0);
    };
    const std::optional<std::int64_t> maxIdentity = largest("SELECT IFNULL(MAX(id), 0) FROM profile");
    const std::optional<std::int64_t> maxEntry = largest(kLastEntrySql);
    if (!maxIdentity || !maxEntry) return db_.failed("read");
    identities.largest = *maxIdentity;
    std::int64_t lastIdentity = *maxIdentity, lastEntry = *maxEntry;
    identities.made.reserve(entries.size());
    // Hashed, and made as large as a write of one entry per profile needs.
    std::unordered_map<std::int32_t, std::int64_t> current; // slot → its identity now (0: none), once touched
    std::unordered_map<std::int64_t, std::int64_t> batches; // the caller's batch → the id of its first entry
    current.reserve(entries.size());
    // Each entry's identity, and its sealed values (a sealed journal), by the entry's place in `entries`.
    const bool sealed = form_.sealed();
    // An import's added profiles go in one row: most of an import's time was its rows.
    const bool bulk = fitsBulk(entries);
    std::vector<std::int64_t> profileOf(entries.size());
    std::vector<std::optional<std::string>> sealedOf(sealed && !bulk ? entries.size() : 0);
    ChunkedInsert insert(
        db_.handle(), "INSERT INTO entry (id, profile, time, kind, what, before, after, note, batch, undoes, sealed)",
        11, [&](Statement& q, int at, std::size_t i) {
            const JournalEntry& e = entries[i];
            if (sealed)
                q.bindText(at + 2, "")
                    .bindText(at + 3, "")
                    .bindText(at + 4, "")
                    .bind(at + 5, "")
                    .bind(at + 6, "")
                    .bind(at + 7, "");
            else
                q.bindText(at + 2, e.time)
                    .bindText(at + 3, kindName(e.kind))
                    .bindText(at + 4, e.what)
                    .bind(at + 5, e.before)
                    .bind(at + 6, e.after)
                    .bind(at + 7, e.note);
            q.bind(at, e.id)
                .bind(at + 1, profileOf[i])
                .bind(at + 8, e.batch)
                .bind(at + 9, e.undoes)
                .bindSealed(at + 10, sealed ? sealedOf[i] : std::nullopt);
            if (sealed) sealedOf[i].reset(); // bound as a copy
        });
    if (!insert.ok()) return db_.failed("written");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        JournalEntry& e = entries[i];
        Identity* now = nullptr;
        // The identity this write already gave the slot, if the entry is still about it.
        if (auto it = current.find(e.slot); it != current.end() && it->second) {
            Identity& t = identities[it->second];
            if (t.firstNames == e.firstNames && t.lastName == e.lastName) now = &t;
        }
        if (!now && e.kind != EntryKind::Added) {
            // The queries below may read the rows of this write: those waiting for their chunk go in first.
            if (!insert.flush()) return db_.failed("written");
            Expected<Identity*> goingOn = identityGoingOn(e, identities);
            if (!goingOn.ok()) return goingOn.status();
            now = *goingOn;
        }
        if (!now) {
            Identity fresh;
            fresh.id = ++lastIdentity;
            fresh.slot = e.slot;
            fresh.firstNames = e.firstNames;
            fresh.lastName = e.lastName;
            identities.made.push_back(std::move(fresh));
            now = &identities.made.back();
        }
        current[e.slot] = now->id;
        e.id = ++lastEntry;
        e.batch = e.batch ? batches.emplace(e.batch, e.id).first->second : e.id; // none: a batch of its own
        profileOf[i] = now->id;
        if (sealed && !bulk)
            sealedOf[i] = sealPacked(form_.key(), {e.time, kindName(e.kind), e.what, e.before, e.after, e.note},
                                     entryContext(e.id, now->id, e.batch, e.undoes));
        if (!bulk && !insert.add(i)) return db_.failed("written");
        ++now->entries;
        if (!e.recordSaved.empty()) now->record = e.recordSaved;
        if (renames(e)) (e.what == "firstNames" ? now->firstNames : now->lastName) = e.after;
        if (e.kind == EntryKind::Deleted) {
            now->ended = true;
            current[e.slot] = 0;
        }
    }
    if (!insert.flush()) return db_.failed("written");
    if (bulk) return writeBulkRow(entries, profileOf.front());
    return {};
}

// One row of `bulk` for entries that fitsBulk(), whose ids and identities were given in order from the first.
Status Journal::writeBulkRow(const std::vector<JournalEntry>& entries, std::int64_t firstProfile) {
    const JournalEntry& first = entries.front();
    const std::int64_t last = entries.back().id;
    std::size_t size = 0;
    for (const JournalEntry& e : entries)
        size += 4 * kBulkFields + e.time.size() + e.what.size() + e.after.size() + e.note.size();
    std::string body;
    body.reserve(size);
    for (const JournalEntry& e : entries) {
        appendPacked(body, e.time);
        appendPacked(body, e.what);
        appendPacked(body, e.after);
        appendPacked(body, e.note);
    }
    Statement insert(db_.handle(),
                     "INSERT INTO bulk (id, last, profile, batch, body, sealed) VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, first.id).bind(2, last).bind(3, firstProfile).bind(4, first.batch);
    if (form_.sealed())
        insert.bind(5, "").bindSealed(
            6, sealPacked(form_.key(), {body}, bulkContext(first.id, last, firstProfile, first.batch)));
    else
        insert.bind(5, body).bindSealed(6, std::nullopt);
    const bool done = insert.run();
    sodium_memzero(body.data(), body.size());
    return done ? Status{} : db_.failed("written");
}

Expected<const std::vector<Journal::Bulk>*> Journal::bulks() {
    Statement version(db_.handle(), "PRAGMA data_version");
    if (version.step() != SQLITE_ROW) return db_.failed("read");
    const std::pair<std::int64_t, std::int64_t> now{version.integer(0), sqlite3_total_changes64(db_.handle())};
    if (bulksOf_ == now) return &bulks_;
    bulks_.clear();
    bulksOf_ = {-1, -1};
    Statement rows(db_.handle(), "SELECT id, last, profile, batch, body, sealed FROM bulk ORDER BY id");
    if (!rows.ok()) return db_.failed("read");
    std::vector<Bulk> read;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        Bulk b;
        b.first = rows.integer(0);
        b.last = rows.integer(1);
        b.profile = rows.integer(2);
        b.batch = rows.integer(3);
        if (rows.isNull(5) == form_.sealed() || b.first < 1 || b.last < b.first || b.profile < 1)
            return notAsWritten(file_);
        if (form_.sealed()) {
            std::optional<std::vector<std::string>> v =
                openPacked(form_.key(), rows.bytes(5), bulkContext(b.first, b.last, b.profile, b.batch), 1);
            if (!v) return notAsWritten(file_);
            b.body = std::move(v->front());
        } else {
            b.body = rows.bytes(4);
        }
        std::optional<std::vector<std::size_t>> at = packedRecords(b.body, kBulkFields, b.last - b.first + 1);
        if (!at) return notAsWritten(file_);
        b.at = std::move(*at);
        read.push_back(std::move(b));
    }
    if (rc != SQLITE_DONE) return db_.failed("read");
    bulks_ = std::move(read);
    bulksOf_ = now;
    return &bulks_;
}

JournalEntry Journal::bulkEntry(const Bulk& bulk, std::size_t i) const {
    JournalEntry e;
    e.id = bulk.first + static_cast<std::int64_t>(i);
    e.batch = bulk.batch;
    // packedRecords() found every value whole.
    std::string_view rest = std::string_view(bulk.body).substr(bulk.at[i]);
    e.time = *takePacked(rest);
    e.what = *takePacked(rest);
    e.after = *takePacked(rest);
    e.note = *takePacked(rest);
    e.damaged = !readAsWritten(e, kindName(EntryKind::Added));
    return e;
}

Expected<std::optional<JournalEntry>> Journal::bulkEntryOf(std::int64_t profile) {
    std::optional<std::int64_t> first;
    {
        Statement q(db_.reusedStatement(kBulkOfIdentity,
                                        "SELECT id FROM bulk WHERE profile <= ?1 AND profile + (last - id) >= ?1"));
        if (!q.ok()) return db_.failed("read");
        q.bind(1, profile);
        const int rc = q.step();
        if (rc == SQLITE_ROW)
            first = q.integer(0);
        else if (rc != SQLITE_DONE)
            return db_.failed("read");
    }
    if (!first) return std::optional<JournalEntry>();
    Expected<const std::vector<Bulk>*> all = bulks();
    if (!all.ok()) return all.status();
    for (const Bulk& b : **all)
        if (b.first == *first && profile >= b.profile && profile - b.profile <= b.last - b.first)
            return std::optional<JournalEntry>(bulkEntry(b, static_cast<std::size_t>(profile - b.profile)));
    return notAsWritten(file_);
}

Expected<std::optional<std::pair<JournalEntry, std::int64_t>>> Journal::entryById(std::int64_t id) {
    using Found = std::optional<std::pair<JournalEntry, std::int64_t>>;
    {
        // readEntry's columns (kEntryColumns), then the identity.
        Statement q(db_.reusedStatement(kEntryById, "SELECT id, time, kind, what, before, after, note, batch, undoes, "
                                                    "sealed, profile FROM entry WHERE id = ?"));
        if (!q.ok()) return db_.failed("read");
        const int rc = q.bind(1, id).step();
        if (rc == SQLITE_ROW) {
            const std::int64_t profile = q.integer(10);
            Expected<JournalEntry> e = readEntry(q.handle(), profile);
            if (!e.ok()) return e.status();
            return Found(std::pair{std::move(*e), profile});
        }
        if (rc != SQLITE_DONE) return db_.failed("read");
    }
    std::optional<std::int64_t> first;
    {
        Statement q(db_.reusedStatement(kBulkById, "SELECT id FROM bulk WHERE id <= ?1 AND last >= ?1"));
        if (!q.ok()) return db_.failed("read");
        const int rc = q.bind(1, id).step();
        if (rc == SQLITE_ROW)
            first = q.integer(0);
        else if (rc != SQLITE_DONE)
            return db_.failed("read");
    }
    if (!first) return Found();
    Expected<const std::vector<Bulk>*> all = bulks();
    if (!all.ok()) return all.status();
    for (const Bulk& b : **all)
        if (b.first == *first && id <= b.last) {
            const auto i = static_cast<std::size_t>(id - b.first);
            return Found(std::pair{bulkEntry(b, i), b.profile + static_cast<std::int64_t>(i)});
        }
    return notAsWritten(file_);
}

// A note set on an entry of a bulk row: the row is written anew with it.
Status Journal::setBulkNote(std::int64_t entryId, std::string_view note) {
    Expected<const std::vector<Bulk>*> all = bulks();
    if (!all.ok()) return all.status();
    const Bulk* of = nullptr;
    for (const Bulk& b : **all)
        if (entryId >= b.first && entryId <= b.last) of = &b;
    if (!of) return Status::failure(Fault::NotFound, "the journal has no such entry");
    const Bulk& b = *of;
    const auto which = static_cast<std::size_t>(entryId - b.first);
    std::string body;
    body.reserve(b.body.size() + note.size());
    for (std::size_t i = 0; i < b.at.size(); ++i) {
        if (i != which) {
            const std::size_t end = i + 1 < b.at.size() ? b.at[i + 1] : b.body.size();
            body.append(b.body, b.at[i], end - b.at[i]);
            continue;
        }
        const JournalEntry e = bulkEntry(b, i);
        appendPacked(body, e.time);
        appendPacked(body, e.what);
        appendPacked(body, e.after);
        appendPacked(body, note);
    }
    Statement update(db_.handle(), "UPDATE bulk SET body = ?, sealed = ? WHERE id = ?");
    if (form_.sealed())
        update.bind(1, "").bindSealed(
            2, sealPacked(form_.key(), {body}, bulkContext(b.first, b.last, b.profile, b.batch)));
    else
        update.bind(1, body).bindSealed(2, std::nullopt);
    const bool done = update.bind(3, b.first).run();
    sodium_memzero(body.data(), body.size());
    bulksOf_ = {-1, -1};
    return done ? Status{} : db_.failed("written");
}

// The identity the entry's profile goes on with, taken into `identities`; none when it starts a new one. A
// restored profile goes on with the history its deletion ended; any other with the one the journal has for it
// (its record as the journal last saw it: one changed outside Quillmark, or another database's, starts a new
// history, as when its names changed). A restored one whose history is gone starts one too.
Expected<Journal::Identity*> Journal::identityGoingOn(const JournalEntry& e, Identities& identities) {
    Identity* none = nullptr;
    if (e.kind == EntryKind::Restored) {
        Expected<std::optional<Identity>> ended = identityDeletedBy(e.undoes);
        if (!ended.ok()) return ended.status();
        if (!*ended) return none;
        if (Status whole = checkEntryCount(**ended); !whole.ok()) return whole;
        Identity* now = &(identities.touched[(*ended)->id] = std::move(**ended));
        now->ended = false;
        now->slot = e.slot;
        return now;
    }
    Identity found;
    Expected<bool> known = findIdentity(e.slot, e.firstNames, e.lastName, e.recordBefore, found);
    if (!known.ok()) return known.status();
    if (!*known) return none;
    Identity* now = nullptr;
    if (auto t = identities.touched.find(found.id); t != identities.touched.end()) {
        now = &t->second;
    } else {
        if (Status whole = checkEntryCount(found); !whole.ok()) return whole;
        now = &(identities.touched[found.id] = std::move(found));
    }
    now->slot = e.slot; // it moved up with the table
    return now;
}

// The identities' values, as their rows hold them.
Status Journal::writeIdentityRows(Identities& identities) {
    const bool sealed = form_.sealed();
    std::vector<Identity>& made = identities.made;
    std::vector<std::optional<std::string>> sealedIdentity(sealed ? made.size() : 0);
    auto bindIdentity = [&](Statement& q, int at, const Identity& p, const std::optional<std::string>& sealedValues) {
        if (sealed)
            q.bind(at, form_.key().tag(p.slot)).bind(at + 1, "").bind(at + 2, "").bind(at + 5, 0).bind(at + 6, "");
        else
            q.bind(at, p.slot)
                .bind(at + 1, p.firstNames)
                .bind(at + 2, p.lastName)
                .bind(at + 5, p.entries)
                .bind(at + 6, p.record);
        q.bind(at + 3, p.ended ? 1 : 0)
            .bindSealed(at + 4, sealedValues)
            .bind(at + 7, form_.namesKey(p.firstNames, p.lastName))
            .bind(at + 8, p.id);
    };
    auto sealIdentity = [&](const Identity& p) -> std::optional<std::string> {
        if (!sealed) return std::nullopt;
        return sealPacked(
            form_.key(),
            {std::to_string(p.slot), p.firstNames, p.lastName, p.ended ? "1" : "0", text64(p.entries), p.record},
            profileContext(p.id));
    };
    ChunkedInsert insertIdentity(
        db_.handle(), "INSERT INTO profile (slot, firstNames, lastName, ended, sealed, entries, record, names, id)", 9,
        [&](Statement& q, int at, std::size_t i) {
            bindIdentity(q, at, made[i], sealed ? sealedIdentity[i] : std::nullopt);
            if (sealed) sealedIdentity[i].reset(); // bound as a copy
        });
    Statement updateIdentity(db_.handle(), "UPDATE profile SET slot = ?, firstNames = ?, lastName = ?, ended = ?, "
                                           "sealed = ?, entries = ?, record = ?, names = ? WHERE id = ?");
    if (!insertIdentity.ok() || !updateIdentity.ok()) return db_.failed("written");
    const auto madeCount = static_cast<std::int64_t>(made.size());
    const bool rebuild = madeCount >= 4096 && madeCount > identities.largest;
    if (rebuild)
        for (const auto& index : kIdentityIndexes)
            if (!db_.exec((std::string("DROP INDEX IF EXISTS ") + index[0]).c_str())) return db_.failed("written");
    for (const auto& [id, p] : identities.touched) {
        bindIdentity(updateIdentity, 1, p, sealIdentity(p));
        if (!updateIdentity.run()) return db_.failed("written");
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (sealed) sealedIdentity[i] = sealIdentity(made[i]);
        if (!insertIdentity.add(i)) return db_.failed("written");
    }
    if (!insertIdentity.flush()) return db_.failed("written");
    if (rebuild)
        for (const auto& index : kIdentityIndexes)
            if (!db_.exec(index[1])) return db_.failed("written");
    return {};
}

// ---- a save's entries, around the database's write ----

void Journal::setRecordsNow(RecordsNow recordOf, bool writer) {
    recordOf_ = std::move(recordOf);
    writer_ = writer;
}

// Whether the database save these entries were written for happened: every profile they changed is as they
// left it (a change always changes the record it is noted for; a deleted profile is nowhere).
bool Journal::saveHappened(const std::vector<JournalEntry>& entries) const {
    if (!recordOf_) return true;
    struct Left {
        std::string record, first, last;
    };
    std::map<std::int32_t, Left> left;
    for (const JournalEntry& e : entries) {
        if (e.recordSaved.empty()) continue;
        Left l{e.recordSaved, e.firstNames, e.lastName};
        if (renames(e)) (e.what == "firstNames" ? l.first : l.last) = e.after;
        left[e.slot] = std::move(l);
    }
    for (const auto& [slot, l] : left)
        if (recordOf_(slot, l.first, l.last) != l.record) return false;
    return true;
}

Status Journal::prepareSave(const std::vector<JournalEntry>& entries) {
    intent_ = 0;
    if (entries.empty()) return {};
    if (Status notes = checkNotes(entries); !notes.ok()) return notes;
    if (Status opened = open(true); !opened.ok()) return opened;
    if (Status began = db_.begin("written"); !began.ok()) return began;
    std::optional<std::int64_t> id;
    {
        Statement next(db_.handle(), "SELECT IFNULL(MAX(id), 0) + 1 FROM intent");
        if (next.step() == SQLITE_ROW) id = next.integer(0);
    }
    std::string body = encodeEntries("", entries);
    Statement insert(db_.handle(), "INSERT INTO intent (id, body, sealed) VALUES (?, ?, ?)");
    if (!id || !insert.bind(1, *id)
                    .bind(2, form_.sealed() ? form_.key().seal(body, intentContext(*id)) : body)
                    .bind(3, form_.sealed() ? 1 : 0)
                    .run()) {
        return db_.rollback(db_.failed("written"));
    }
    sodium_memzero(body.data(), body.size());
    if (Status committed = db_.commit("written"); !committed.ok()) return committed;
    intent_ = *id;
    return {};
}

// In one transaction: the claim (a statement that changes one row, or none when another process claimed the
// same first), then, only if this one claimed it, the entries: so that entries two processes may both settle
// are written once.
Status Journal::claimAndWrite(const char* claimSql, std::optional<std::int64_t> row, std::string_view uid,
                              std::vector<JournalEntry>& entries, bool write, bool commitNow) {
    if (Status began = db_.begin("written"); !began.ok()) return began;
    Statement claim(db_.handle(), claimSql);
    if (row)
        claim.bind(1, *row);
    else
        claim.bind(1, uid);
    Status done;
    if (!claim.run())
        done = db_.failed("written");
    else if (write && db_.changes() == 1)
        done = writeRows(entries);
    if (!done.ok()) return db_.rollback(done);
    return commitNow ? db_.commit("written") : Status();
}

Status Journal::confirmSave(std::vector<JournalEntry>& entries) {
    if (!intent_ || !db_.isOpen()) return {};
    const std::int64_t id = intent_;
    intent_ = 0;
    // The intent's row goes, and its entries (the caller's, as written into it) are written, unless another
    // use applied it already: then its row is gone.
    return claimAndWrite("DELETE FROM intent WHERE id = ?", id, {}, entries, true);
}

Status Journal::stageConfirm(std::vector<JournalEntry>& entries) {
    staged_ = false;
    if (!intent_ || !db_.isOpen()) return {};
    stagedFrom_.clear();
    stagedFrom_.reserve(entries.size());
    for (const JournalEntry& e : entries)
        stagedFrom_.emplace_back(e.id, e.batch);
    Status staged = claimAndWrite("DELETE FROM intent WHERE id = ?", intent_, {}, entries, true, false);
    if (staged.ok()) {
        staged_ = true;
        return {};
    }
    intent_ = 0; // as confirmSave() leaves it: the intent is applied at the journal's next use, if it can be
    restoreStaged(entries);
    return staged;
}

Status Journal::finishConfirm(std::vector<JournalEntry>& entries, bool databaseSaved) {
    if (!staged_) return {};
    staged_ = false;
    if (databaseSaved) {
        intent_ = 0;
        return db_.commit("written");
    }
    restoreStaged(entries);
    return db_.rollback({});
}

void Journal::restoreStaged(std::vector<JournalEntry>& entries) const {
    for (std::size_t i = 0; i < entries.size() && i < stagedFrom_.size(); ++i)
        std::tie(entries[i].id, entries[i].batch) = stagedFrom_[i];
}

// Intents left by a stop between a save's two steps: applied when their save happened; a writer (which
// holds the database's lock, so no save is under way) drops the others.
Status Journal::resolveIntents() {
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> rows;
    {
        Statement q(db_.reusedStatement(kIntents, "SELECT id, body, sealed FROM intent ORDER BY id"));
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            if (q.integer(0) == intent_) continue;
            std::optional<std::string> body = q.bytes(1);
            if ((q.integer(2) != 0) != form_.sealed()) return notAsWritten(file_);
            if (form_.sealed()) body = form_.key().open(*body, intentContext(q.integer(0)));
            if (!body) return notAsWritten(file_);
            rows.emplace_back(q.integer(0), std::move(body));
        }
        if (rc != SQLITE_DONE) return db_.failed("read");
    }
    for (auto& [id, body] : rows) {
        std::string uid;
        std::optional<std::vector<JournalEntry>> entries = decodeEntries(*body, uid);
        sodium_memzero(body->data(), body->size());
        if (!entries) return notAsWritten(file_);
        const bool happened = saveHappened(*entries);
        if (!happened && !writer_) continue;
        // Another process may have applied it since it was read above (the writer that made it, or another reader).
        if (Status done = claimAndWrite("DELETE FROM intent WHERE id = ?", id, {}, *entries, happened); !done.ok())
            return done;
    }
    return {};
}

// ---- entries kept for the journal's next use ----

PendingFile Journal::pending() const {
    return PendingFile(pendingFile(), form_.databaseKey(),
                       [this](const std::vector<JournalEntry>& entries) { return saveHappened(entries); });
}

Status Journal::keepPending(const std::vector<JournalEntry>& entries) {
    pendingIntent_ = 0;
    if (entries.empty()) return {};
    Expected<std::int64_t> intent = pending().keep(entries);
    if (!intent.ok()) return intent.status();
    pendingIntent_ = *intent;
    return {};
}

Status Journal::confirmPending() {
    if (!pendingIntent_) return {};
    const std::int64_t intent = pendingIntent_;
    pendingIntent_ = 0;
    return pending().confirm(intent);
}

// Entries that waited for the journal are written first, once: the file's uid is noted in the same
// transaction, so a stop before the file is removed never writes them twice. An entry whose save is not yet
// known waits on in the file for a writer, unless it is known now.
Status Journal::mergePending() {
    if (fileKindOf(pendingFile()) == FileKind::Missing) return {};
    const PendingFile file = pending();
    std::string uid;
    Expected<std::optional<std::vector<JournalEntry>>> waiting = file.toMerge(writer_, uid);
    if (!waiting.ok()) return waiting.status();
    if (!*waiting) return {};
    // A file merged already (by another process meanwhile, or before a stop that kept it from being removed)
    // is only removed.
    if (Status merged =
            claimAndWrite("INSERT OR IGNORE INTO merged (uid) VALUES (?)", std::nullopt, uid, **waiting, true);
        !merged.ok())
        return merged;
    return file.remove();
}

// ---- reading a history ----

// One entry row of the identity `profile`, read by a statement of kEntryColumns (Journal.h): opened and checked in a
// sealed journal (a row changed from outside fails), and marked damaged when its fields are not as written.
Expected<JournalEntry> Journal::readEntry(sqlite3_stmt* statement, std::int64_t profile) {
    Statement q(statement, false);
    JournalEntry e;
    e.id = q.integer(0);
    e.batch = q.integer(7);
    e.undoes = q.integer(8);
    std::string kind;
    // A plain row in a sealed journal, or the other way round.
    if (q.isNull(9) == form_.sealed()) return notAsWritten(file_);
    if (!form_.sealed()) {
        e.time = q.bytes(1);
        kind = q.bytes(2);
        e.what = q.bytes(3);
        e.before = q.bytes(4);
        e.after = q.bytes(5);
        e.note = q.bytes(6);
    } else {
        std::optional<std::vector<std::string>> v =
            openPacked(form_.key(), q.bytes(9), entryContext(e.id, profile, e.batch, e.undoes), 6);
        if (!v) return notAsWritten(file_);
        e.time = std::move((*v)[0]);
        kind = std::move((*v)[1]);
        e.what = std::move((*v)[2]);
        e.before = std::move((*v)[3]);
        e.after = std::move((*v)[4]);
        e.note = std::move((*v)[5]);
    }
    e.damaged = !readAsWritten(e, kind);
    return e;
}

Expected<std::vector<JournalEntry>> Journal::deletedProfiles() {
    std::vector<JournalEntry> out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    Statement identities(db_.handle(), "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, names "
                                       "FROM profile WHERE ended = 1 ORDER BY id");
    Statement last(db_.handle(), (std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC LIMIT 1").c_str());
    if (!identities.ok() || !last.ok()) return db_.failed("read");
    int rc;
    while ((rc = identities.step()) == SQLITE_ROW) {
        Expected<Identity> identity = readIdentity(identities.handle());
        if (!identity.ok()) return identity.status();
        const int found = last.bind(1, identity->id).step();
        if (found == SQLITE_ROW) {
            Expected<JournalEntry> e = readEntry(last.handle(), identity->id);
            if (!e.ok()) return e.status();
            // A history ended otherwise (by a write from outside) has nothing to bring back.
            if (!e->damaged && e->kind == EntryKind::Deleted) {
                e->slot = identity->slot;
                e->firstNames = identity->firstNames;
                e->lastName = identity->lastName;
                out.push_back(std::move(*e));
            }
        } else if (found != SQLITE_DONE) {
            return db_.failed("read");
        }
        last.reset();
    }
    if (rc != SQLITE_DONE) return db_.failed("read");
    std::sort(out.begin(), out.end(), [](const JournalEntry& a, const JournalEntry& b) { return a.id > b.id; });
    return out;
}

Expected<std::vector<JournalEntry>> Journal::entriesOf(std::int32_t slot, std::string_view firstNames,
                                                       std::string_view lastName, std::string_view record) {
    std::vector<JournalEntry> out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    Identity current;
    Expected<bool> known = findIdentity(slot, firstNames, lastName, record, current);
    if (!known.ok()) return known.status();
    if (!*known) return out;
    static const std::string query = std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC";
    Statement q(db_.reusedStatement(kEntriesOfIdentity, query.c_str()));
    if (!q.ok()) return db_.failed("read");
    q.bind(1, current.id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Expected<JournalEntry> e = readEntry(q.handle(), current.id);
        if (!e.ok()) return e.status();
        e->slot = slot;
        e->firstNames = current.firstNames;
        e->lastName = current.lastName;
        out.push_back(std::move(*e));
    }
    if (rc != SQLITE_DONE) return db_.failed("read");
    // An imported profile's first entry may be in a bulk row.
    Expected<std::optional<JournalEntry>> first = bulkEntryOf(current.id);
    if (!first.ok()) return first.status();
    if (*first) {
        JournalEntry& e = **first;
        e.slot = slot;
        e.firstNames = current.firstNames;
        e.lastName = current.lastName;
        out.push_back(std::move(e));
        std::sort(out.begin(), out.end(), [](const JournalEntry& a, const JournalEntry& b) { return a.id > b.id; });
    }
    // A sealed identity counts its entries: one deleted or added from outside is noticed.
    if (form_.sealed() && static_cast<std::int64_t>(out.size()) != current.entries) return notAsWritten(file_);
    return out;
}

Status Journal::setNote(std::int64_t entryId, std::string_view note) {
    if (Status fits = checkNote(note); !fits.ok()) return fits;
    if (Status opened = open(false); !opened.ok()) return opened;
    if (Status began = db_.begin("written"); !began.ok()) return began;
    Statement q(db_.handle(), "SELECT profile, batch, undoes, sealed FROM entry WHERE id = ?");
    const int rc = q.bind(1, entryId).step();
    if (rc == SQLITE_DONE) { // none of its own: one in a bulk row, or none at all
        Status set = form_.sealed() ? Status{} : indexNote(entryId, note);
        if (set.ok()) set = setBulkNote(entryId, note);
        if (!set.ok()) return db_.rollback(set);
        return db_.commit("written");
    }
    if (rc != SQLITE_ROW) return db_.rollback(db_.failed("read"));
    if (q.isNull(3) == form_.sealed()) return db_.rollback(notAsWritten(file_));
    bool done = false;
    if (!form_.sealed()) {
        if (Status indexed = indexNote(entryId, note); !indexed.ok()) return db_.rollback(indexed);
        Statement update(db_.handle(), "UPDATE entry SET note = ? WHERE id = ?");
        done = update.bind(1, note).bind(2, entryId).run();
    } else {
        const std::string context = entryContext(entryId, q.integer(0), q.integer(1), q.integer(2));
        std::optional<std::vector<std::string>> v = openPacked(form_.key(), q.bytes(3), context, 6);
        if (!v) return db_.rollback(notAsWritten(file_));
        const std::vector<std::string>& f = *v;
        Statement update(db_.handle(), "UPDATE entry SET sealed = ? WHERE id = ?");
        done = update.bind(1, sealPacked(form_.key(), {f[0], f[1], f[2], f[3], f[4], note}, context))
                   .bind(2, entryId)
                   .run();
    }
    if (!done) {
        return db_.rollback(db_.failed("written"));
    }
    return db_.commit("written");
}

} // namespace qm
