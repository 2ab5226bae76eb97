// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace qm {

std::string_view kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Added:
        return "added";
    case EntryKind::Edited:
        return "edited";
    case EntryKind::Scored:
        return "scored";
    case EntryKind::Reset:
        return "reset";
    case EntryKind::Undone:
        return "undone";
    case EntryKind::Note:
        return "note";
    case EntryKind::Deleted:
        return "deleted";
    }
    return "note";
}

namespace {

EntryKind kindOf(std::string_view name) {
    for (EntryKind k : {EntryKind::Added, EntryKind::Edited, EntryKind::Scored, EntryKind::Reset, EntryKind::Undone,
                        EntryKind::Note, EntryKind::Deleted})
        if (kindName(k) == name) return k;
    return EntryKind::Note;
}

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS profile (
    id INTEGER PRIMARY KEY,
    slot INTEGER NOT NULL,
    firstNames BLOB NOT NULL,
    lastName BLOB NOT NULL,
    ended INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS profile_slot ON profile (slot, ended);
CREATE TABLE IF NOT EXISTS entry (
    id INTEGER PRIMARY KEY,
    profile INTEGER NOT NULL REFERENCES profile (id),
    time TEXT NOT NULL,
    kind TEXT NOT NULL,
    what TEXT NOT NULL,
    before BLOB NOT NULL,
    after BLOB NOT NULL,
    note BLOB NOT NULL,
    batch INTEGER NOT NULL,
    undoes INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS entry_profile ON entry (profile, id);
)";

// One prepared statement, finalized on every way out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, std::string_view bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindText(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string bytes(int col) const {
        const void* p = sqlite3_column_blob(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

Status failure(sqlite3* db, const std::string& file, const std::string& doing) {
    return Status::failure(Fault::WriteFailed, "the journal " + file + " could not be " + doing + ": " +
                                                   (db ? sqlite3_errmsg(db) : "out of memory"));
}

struct Identity {
    std::int64_t id = 0;
    std::string firstNames, lastName;
};

// The profile the journal has in the slot now, if any.
std::optional<Identity> currentIdentity(sqlite3* db, std::int32_t slot) {
    Statement q(db, "SELECT id, firstNames, lastName FROM profile WHERE slot = ? AND ended = 0 ORDER BY id DESC LIMIT 1");
    q.bind(1, slot);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return Identity{q.integer(0), q.bytes(1), q.bytes(2)};
}

} // namespace

std::string journalTime(std::time_t when) {
    std::tm local{};
    long offsetSeconds = 0;
#ifdef _WIN32
    localtime_s(&local, &when);
    std::tm asUtc = local;
    offsetSeconds = static_cast<long>(_mkgmtime(&asUtc) - when);
#else
    localtime_r(&when, &local);
    offsetSeconds = local.tm_gmtoff;
#endif
    char text[80];
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                  offset % 60);
    return text;
}

Journal::~Journal() {
    close();
}

void Journal::setFile(std::string file) {
    if (file == file_) return;
    close();
    file_ = std::move(file);
}

void Journal::close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

Status Journal::open(bool create) {
    if (db_) return {};
    if (file_.empty()) return Status::failure(Fault::Invalid, "no journal file is set");
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        Status failed = rc == SQLITE_CANTOPEN && !create
                            ? Status::failure(Fault::NotFound, "there is no journal " + file_)
                            : failure(db, file_, "opened");
        sqlite3_close(db);
        return failed;
    }
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        Status failed = Status::failure(Fault::Unreadable, "the journal " + file_ + " cannot be read: " +
                                                               (error ? error : "unknown error"));
        sqlite3_free(error);
        sqlite3_close(db);
        return failed;
    }
    db_ = db;
    return {};
}

Status Journal::write(std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    if (Status opened = open(true); !opened.ok()) return opened;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failure(db_, file_, "written");
    Statement newIdentity(db_, "INSERT INTO profile (slot, firstNames, lastName) VALUES (?, ?, ?)");
    Statement endIdentity(db_, "UPDATE profile SET ended = 1 WHERE id = ?");
    Statement rename(db_, "UPDATE profile SET firstNames = ?, lastName = ? WHERE id = ?");
    Statement insert(db_, "INSERT INTO entry (profile, time, kind, what, before, after, note, batch, undoes) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = newIdentity.ok() && endIdentity.ok() && rename.ok() && insert.ok();
    std::map<std::int64_t, std::int64_t> batches; // the caller's batch → the id of its first entry
    std::vector<std::pair<std::int64_t, std::int64_t>> assigned; // entry id, batch
    for (JournalEntry& e : entries) {
        if (!ok) break;
        std::optional<Identity> current = currentIdentity(db_, e.slot);
        auto step = [&ok](Statement& s) {
            ok = ok && s.step() == SQLITE_DONE;
            s.reset();
        };
        const bool otherProfile =
            !current || current->firstNames != e.firstNames || current->lastName != e.lastName;
        if (current && (e.kind == EntryKind::Added || otherProfile)) step(endIdentity.bind(1, current->id));
        if (e.kind == EntryKind::Added || otherProfile) {
            step(newIdentity.bind(1, e.slot).bind(2, e.firstNames).bind(3, e.lastName));
            current = Identity{sqlite3_last_insert_rowid(db_), e.firstNames, e.lastName};
        }
        step(insert.bind(1, current->id)
                 .bindText(2, e.time)
                 .bindText(3, kindName(e.kind))
                 .bindText(4, e.what)
                 .bind(5, e.before)
                 .bind(6, e.after)
                 .bind(7, e.note)
                 .bind(8, 0)
                 .bind(9, e.undoes));
        e.id = sqlite3_last_insert_rowid(db_);
        auto [it, fresh] = batches.emplace(e.batch ? e.batch : -e.id, e.id);
        (void)fresh;
        e.batch = it->second;
        assigned.emplace_back(e.id, e.batch);
        if (e.kind == EntryKind::Edited && (e.what == "firstNames" || e.what == "lastName")) {
            const bool first = e.what == "firstNames";
            step(rename.bind(1, first ? e.after : current->firstNames)
                     .bind(2, first ? current->lastName : e.after)
                     .bind(3, current->id));
        }
        if (e.kind == EntryKind::Deleted) step(endIdentity.bind(1, current->id));
    }
    if (ok) {
        Statement setBatch(db_, "UPDATE entry SET batch = ? WHERE id = ?");
        for (const auto& [id, batch] : assigned) {
            ok = ok && setBatch.bind(1, batch).bind(2, id).step() == SQLITE_DONE;
            setBatch.reset();
        }
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status failed = failure(db_, file_, "written");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        for (JournalEntry& e : entries)
            e.id = 0;
        return failed;
    }
    return {};
}

Expected<std::vector<JournalEntry>> Journal::entriesOf(std::int32_t slot, std::string_view firstNames,
                                                       std::string_view lastName) {
    std::vector<JournalEntry> out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    std::optional<Identity> current = currentIdentity(db_, slot);
    if (!current || current->firstNames != firstNames || current->lastName != lastName) return out;
    Statement q(db_, "SELECT id, time, kind, what, before, after, note, batch, undoes FROM entry "
                     "WHERE profile = ? ORDER BY id DESC");
    if (!q.ok()) return failure(db_, file_, "read");
    q.bind(1, current->id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        JournalEntry e;
        e.id = q.integer(0);
        e.time = q.bytes(1);
        e.kind = kindOf(q.bytes(2));
        e.what = q.bytes(3);
        e.before = q.bytes(4);
        e.after = q.bytes(5);
        e.note = q.bytes(6);
        e.batch = q.integer(7);
        e.undoes = q.integer(8);
        e.slot = slot;
        e.firstNames = current->firstNames;
        e.lastName = current->lastName;
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return failure(db_, file_, "read");
    return out;
}

Status Journal::setNote(std::int64_t entryId, std::string_view note) {
    if (Status opened = open(false); !opened.ok()) return opened;
    Statement q(db_, "UPDATE entry SET note = ? WHERE id = ?");
    if (!q.ok() || q.bind(1, note).bind(2, entryId).step() != SQLITE_DONE) return failure(db_, file_, "written");
    if (sqlite3_changes(db_) == 0) return Status::failure(Fault::NotFound, "the journal has no such entry");
    return {};
}

std::vector<JournalEntry> lastObservation(const std::vector<JournalEntry>& newestFirst) {
    std::set<std::int64_t> undone;
    for (const JournalEntry& e : newestFirst)
        if (e.kind == EntryKind::Undone) undone.insert(e.undoes);
    for (const JournalEntry& e : newestFirst) {
        if ((e.kind != EntryKind::Scored && e.kind != EntryKind::Reset) || undone.count(e.batch)) continue;
        std::vector<JournalEntry> batch;
        for (const JournalEntry& b : newestFirst)
            if (b.batch == e.batch) batch.push_back(b);
        return batch;
    }
    return {};
}

} // namespace qm
