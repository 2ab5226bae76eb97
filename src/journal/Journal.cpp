// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include <sodium.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>

namespace qm {

namespace {

EntryKind kindOf(std::string_view name) {
    for (EntryKind k : {EntryKind::Added, EntryKind::Edited, EntryKind::Scored, EntryKind::Reset, EntryKind::Undone,
                        EntryKind::Note, EntryKind::Deleted})
        if (kindName(k) == name) return k;
    return EntryKind::Note;
}

const char* const kSchema = R"(
PRAGMA secure_delete = ON;
CREATE TABLE IF NOT EXISTS profile (
    id INTEGER PRIMARY KEY,
    slot INTEGER NOT NULL,
    firstNames BLOB NOT NULL,
    lastName BLOB NOT NULL,
    ended INTEGER NOT NULL DEFAULT 0,
    sealed BLOB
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
    undoes INTEGER NOT NULL,
    sealed BLOB
);
CREATE INDEX IF NOT EXISTS entry_profile ON entry (profile, id);
CREATE TABLE IF NOT EXISTS form (id INTEGER PRIMARY KEY CHECK (id = 1), sealed INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wrapped_key (id INTEGER PRIMARY KEY, key BLOB NOT NULL);
)";

// One prepared statement, finalized on every way out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    // One prepared and kept elsewhere, reset for this use.
    explicit Statement(sqlite3_stmt* kept) : stmt_(kept), owned_(false) { reset(); }
    // A kept statement is reset when done with, so that it holds no read lock on the file between uses.
    ~Statement() {
        if (owned_)
            sqlite3_finalize(stmt_);
        else
            reset();
    }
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
    // A sealed value, or NULL for none (a plain row).
    Statement& bindSealed(int i, const std::optional<std::string>& sealed) {
        if (sealed) return bind(i, *sealed);
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Steps a statement that returns no rows and makes it ready for the next use.
    bool run() {
        const bool done = step() == SQLITE_DONE;
        reset();
        return done;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string bytes(int col) const {
        const void* p = sqlite3_column_blob(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;
};

// A sealed row holds its values packed in one sealed field: each value's length (4 bytes, little-endian),
// then its bytes.
std::string pack(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values) {
        const auto n = static_cast<std::uint32_t>(v.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        out.append(v);
    }
    return out;
}

std::optional<std::vector<std::string>> unpack(std::string_view packed, std::size_t count) {
    std::vector<std::string> values;
    while (values.size() < count) {
        if (packed.size() < 4) return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(packed[static_cast<std::size_t>(i)])) << (8 * i);
        packed.remove_prefix(4);
        if (packed.size() < n) return std::nullopt;
        values.emplace_back(packed.substr(0, n));
        packed.remove_prefix(n);
    }
    if (!packed.empty()) return std::nullopt;
    return values;
}

// What a sealed value is bound to: its table and row, so that no sealed value can be moved elsewhere.
std::string context(std::string_view table, std::int64_t row) {
    return "quillmark journal " + std::string(table) + " " + std::to_string(row);
}
constexpr std::string_view kWrapContext = "quillmark journal key";

// The values of a sealed field, or none when it does not open under the key and context or is ill-formed.
std::optional<std::vector<std::string>> openPacked(const JournalKey& key, std::string_view sealed,
                                                   std::string_view context, std::size_t count) {
    std::optional<std::string> opened = key.open(sealed, context);
    return opened ? unpack(*opened, count) : std::nullopt;
}

// Keeps the journal's key in `wrapped_key`, sealed under the database's.
bool storeWrapped(sqlite3* db, const JournalKey& under, const JournalKey& key) {
    Statement insert(db, "INSERT INTO wrapped_key (key) VALUES (?)");
    return insert
        .bind(1, under.seal(std::string_view(reinterpret_cast<const char*>(key.bytes()), JournalKey::kSize),
                            kWrapContext))
        .run();
}

} // namespace

// A profile's identity as stored: plain, or its slot, names sealed in `sealed` under the journal's key.
struct Journal::Identity {
    std::int64_t id = 0;
    std::string firstNames, lastName;
};

namespace {

struct EntryValues {
    std::string time, kind, what, before, after, note;
};

} // namespace

Journal::~Journal() {
    close();
}

void Journal::setFile(std::string file) {
    if (file == file_) return;
    close();
    file_ = std::move(file);
}

void Journal::close() {
    sqlite3_finalize(identityQuery_);
    identityQuery_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    key_.reset();
    sealed_ = false;
}

Status Journal::changed() const {
    return Status::failure(Fault::Unreadable, "the journal " + file_ + " was changed: a sealed entry does not open");
}

Status Journal::failed(const std::string& doing) const {
    return Status::failure(Fault::WriteFailed, "the journal " + file_ + " could not be " + doing + ": " +
                                                   (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

void Journal::setDatabaseKey(std::shared_ptr<const JournalKey> key) {
    databaseKey_ = std::move(key);
}

Status Journal::open(bool create) {
    if (!db_) {
        if (file_.empty()) return Status::failure(Fault::Invalid, "no journal file is set");
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file_.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            Status cannot = rc == SQLITE_CANTOPEN && !create
                                ? Status::failure(Fault::NotFound, "there is no journal " + file_)
                                : Status::failure(Fault::WriteFailed, "the journal " + file_ + " could not be opened: " +
                                                                          (db ? sqlite3_errmsg(db) : "out of memory"));
            sqlite3_close(db);
            return cannot;
        }
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
            Status unreadable = Status::failure(Fault::Unreadable, "the journal " + file_ + " cannot be read: " +
                                                                       (error ? error : "unknown error"));
            sqlite3_free(error);
            sqlite3_close(db);
            return unreadable;
        }
        // A journal from before sealing had no sealed columns: add them (an error means they are there).
        sqlite3_exec(db, "ALTER TABLE profile ADD COLUMN sealed BLOB", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "ALTER TABLE entry ADD COLUMN sealed BLOB", nullptr, nullptr, nullptr);
        db_ = db;
        Statement form(db_, "SELECT sealed FROM form WHERE id = 1");
        sealed_ = form.step() == SQLITE_ROW && form.integer(0) != 0;
    }
    return takeForm();
}

// The journal's own key, from the wrap the database's key opens.
Status Journal::unwrapKey() {
    if (key_) return {};
    Statement wraps(db_, "SELECT key FROM wrapped_key");
    while (wraps.step() == SQLITE_ROW) {
        std::optional<std::string> key = databaseKey_->open(wraps.bytes(0), kWrapContext);
        if (key && key->size() == JournalKey::kSize) {
            key_ = JournalKey::make([&](unsigned char* out) {
                std::copy(key->begin(), key->end(), out);
                return true;
            });
            sodium_memzero(key->data(), key->size());
            if (!key_) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
            return {};
        }
    }
    if (sealed_)
        return Status::failure(Fault::Refused, "the journal " + file_ +
                                                   " is sealed under another passphrase than its database's");
    return {}; // plain rows need no key: sealing them makes a new one
}

// Brings the open file into the form the database's key asks for.
Status Journal::takeForm() {
    if (databaseKey_) {
        if (Status unwrapped = unwrapKey(); !unwrapped.ok()) return unwrapped;
        return sealed_ ? Status{} : reform(true);
    }
    if (!sealed_) return {};
    if (key_) return reform(false);
    return Status::failure(Fault::Refused, "the journal " + file_ + " is sealed, and its database is not");
}

// Rewrites every row in the other form, in one transaction; a new journal key is made and wrapped when
// there is none yet. Deleted content is overwritten (secure_delete), so no plain value stays in the file.
Status Journal::reform(bool toSealed) {
    std::shared_ptr<const JournalKey> key = key_;
    bool newKey = false;
    if (toSealed && !key) {
        key = JournalKey::random();
        if (!key) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
        newKey = true;
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("rewritten");
    bool ok = true;
    if (newKey) ok = storeWrapped(db_, *databaseKey_, *key);
    {
        Statement rows(db_, "SELECT id, slot, firstNames, lastName, sealed FROM profile");
        Statement update(db_, "UPDATE profile SET slot = ?, firstNames = ?, lastName = ?, sealed = ? WHERE id = ?");
        while (ok && rows.step() == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0);
            std::string slot = std::to_string(rows.integer(1)), first = rows.bytes(2), last = rows.bytes(3);
            if (!rows.isNull(4)) {
                std::optional<std::vector<std::string>> v = openPacked(*key, rows.bytes(4), context("profile", id), 3);
                if (!v) {
                    ok = false;
                    break;
                }
                slot = (*v)[0], first = (*v)[1], last = (*v)[2];
            }
            const std::int64_t slotNumber = std::stoll(slot);
            if (toSealed)
                ok = update.bind(1, key->tag(slotNumber)).bind(2, "").bind(3, "")
                         .bindSealed(4, key->seal(pack({slot, first, last}), context("profile", id)))
                         .bind(5, id)
                         .run();
            else
                ok = update.bind(1, slotNumber).bind(2, first).bind(3, last).bindSealed(4, std::nullopt).bind(5, id).run();
        }
    }
    {
        Statement rows(db_, "SELECT id, profile, time, kind, what, before, after, note, sealed FROM entry");
        Statement update(db_, "UPDATE entry SET time = ?, kind = ?, what = ?, before = ?, after = ?, note = ?, "
                              "sealed = ? WHERE id = ?");
        while (ok && rows.step() == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0), profile = rows.integer(1);
            std::vector<std::string> v{rows.bytes(2), rows.bytes(3), rows.bytes(4),
                                       rows.bytes(5), rows.bytes(6), rows.bytes(7)};
            if (!rows.isNull(8)) {
                std::optional<std::vector<std::string>> unpacked =
                    openPacked(*key, rows.bytes(8), context("entry", profile), 6);
                if (!unpacked) {
                    ok = false;
                    break;
                }
                v = std::move(*unpacked);
            }
            if (toSealed)
                ok = update.bindText(1, "").bindText(2, "").bindText(3, "").bind(4, "").bind(5, "").bind(6, "")
                         .bindSealed(7, key->seal(pack({v[0], v[1], v[2], v[3], v[4], v[5]}), context("entry", profile)))
                         .bind(8, id)
                         .run();
            else
                ok = update.bindText(1, v[0]).bindText(2, v[1]).bindText(3, v[2]).bind(4, v[3]).bind(5, v[4])
                         .bind(6, v[5]).bindSealed(7, std::nullopt).bind(8, id).run();
        }
    }
    if (ok) {
        Statement form(db_, "INSERT OR REPLACE INTO form (id, sealed) VALUES (1, ?)");
        ok = form.bind(1, toSealed ? 1 : 0).run();
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status cannot = ok ? failed("rewritten") : changed();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return cannot;
    }
    key_ = std::move(key);
    sealed_ = toSealed;
    return {};
}

Status Journal::addDatabaseKey(const JournalKey& next) {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    if (!key_) {
        key_ = JournalKey::random(); // a plain journal about to be sealed: its key, wrapped under `next` only
        if (!key_) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
    }
    return storeWrapped(db_, next, *key_) ? Status{} : failed("written");
}

Status Journal::prepareUnsealed() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    return sealed_ ? reform(false) : Status{};
}

Status Journal::settle() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    // Wraps under keys the database no longer has go; the journal's key stays wrapped under the one it has.
    std::vector<std::int64_t> stale;
    bool kept = false;
    {
        Statement wraps(db_, "SELECT id, key FROM wrapped_key");
        while (wraps.step() == SQLITE_ROW) {
            std::optional<std::string> key =
                databaseKey_ ? databaseKey_->open(wraps.bytes(1), kWrapContext) : std::nullopt;
            if (key && !kept)
                kept = true;
            else
                stale.push_back(wraps.integer(0));
            if (key) sodium_memzero(key->data(), key->size());
        }
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("written");
    bool ok = true;
    Statement drop(db_, "DELETE FROM wrapped_key WHERE id = ?");
    for (std::int64_t id : stale)
        ok = ok && drop.bind(1, id).run();
    if (ok && databaseKey_ && key_ && !kept) ok = storeWrapped(db_, *databaseKey_, *key_);
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status cannot = failed("written");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return cannot;
    }
    if (!databaseKey_) key_.reset();
    return {};
}

std::int64_t Journal::slotKey(std::int32_t slot) const {
    return sealed_ ? key_->tag(slot) : slot;
}

// The profile the journal has in the slot now, if any.
namespace {
const char* const kCurrentIdentity =
    "SELECT id, firstNames, lastName, sealed FROM profile WHERE slot = ? AND ended = 0 ORDER BY id DESC LIMIT 1";
}

Expected<bool> Journal::hasIdentity(std::int32_t slot, Identity& out) {
    if (!identityQuery_ && sqlite3_prepare_v2(db_, kCurrentIdentity, -1, &identityQuery_, nullptr) != SQLITE_OK) {
        identityQuery_ = nullptr;
        return failed("read");
    }
    Statement q(identityQuery_);
    q.bind(1, slotKey(slot));
    const int rc = q.step();
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return failed("read");
    out.id = q.integer(0);
    if (!sealed_) {
        out.firstNames = q.bytes(1);
        out.lastName = q.bytes(2);
        return true;
    }
    std::optional<std::vector<std::string>> v = openPacked(*key_, q.bytes(3), context("profile", out.id), 3);
    if (!v || (*v)[0] != std::to_string(slot)) return changed();
    out.firstNames = std::move((*v)[1]);
    out.lastName = std::move((*v)[2]);
    return true;
}

Status Journal::write(std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    if (Status opened = open(true); !opened.ok()) return opened;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("written");
    // Ids are given here (the transaction holds the file), so that an entry is written once with its batch.
    auto largest = [this](const char* sql) {
        Statement q(db_, sql);
        return q.step() == SQLITE_ROW ? q.integer(0) : std::int64_t(-1);
    };
    std::int64_t lastIdentity = largest("SELECT IFNULL(MAX(id), 0) FROM profile");
    std::int64_t lastEntry = largest("SELECT IFNULL(MAX(id), 0) FROM entry");
    Statement newIdentity(db_, "INSERT INTO profile (id, slot, firstNames, lastName, sealed) VALUES (?, ?, ?, ?, ?)");
    Statement endIdentity(db_, "UPDATE profile SET ended = 1 WHERE id = ?");
    Statement rename(db_, "UPDATE profile SET firstNames = ?, lastName = ?, sealed = ? WHERE id = ?");
    Statement insert(db_, "INSERT INTO entry (id, profile, time, kind, what, before, after, note, batch, undoes, sealed) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = lastIdentity >= 0 && lastEntry >= 0 && newIdentity.ok() && endIdentity.ok() &&
              rename.ok() && insert.ok();
    Status unreadable;
    // A profile's names, plain or sealed with its slot.
    auto bindNames = [this](Statement& s, int at, std::int64_t id, std::int32_t slot, const std::string& first,
                            const std::string& last) -> Statement& {
        if (!sealed_) return s.bind(at, first).bind(at + 1, last).bindSealed(at + 2, std::nullopt);
        return s.bind(at, "").bind(at + 1, "").bindSealed(
            at + 2, key_->seal(pack({std::to_string(slot), first, last}), context("profile", id)));
    };
    std::map<std::int64_t, std::int64_t> batches; // the caller's batch → the id of its first entry
    for (JournalEntry& e : entries) {
        if (!ok) break;
        Identity current;
        Expected<bool> known = hasIdentity(e.slot, current);
        if (!known.ok()) {
            unreadable = known.status();
            ok = false;
            break;
        }
        const bool otherProfile = !*known || current.firstNames != e.firstNames || current.lastName != e.lastName;
        if (*known && (e.kind == EntryKind::Added || otherProfile)) ok = ok && endIdentity.bind(1, current.id).run();
        if (e.kind == EntryKind::Added || otherProfile) {
            const std::int64_t id = ++lastIdentity;
            ok = ok && bindNames(newIdentity.bind(1, id).bind(2, slotKey(e.slot)), 3, id, e.slot, e.firstNames,
                                 e.lastName)
                           .run();
            current = Identity{id, e.firstNames, e.lastName};
        }
        e.id = ++lastEntry;
        e.batch = batches.emplace(e.batch ? e.batch : -e.id, e.id).first->second;
        if (sealed_)
            insert.bind(2, current.id).bindText(3, "").bindText(4, "").bindText(5, "").bind(6, "").bind(7, "")
                .bind(8, "")
                .bindSealed(11, key_->seal(pack({e.time, kindName(e.kind), e.what, e.before, e.after, e.note}),
                                           context("entry", current.id)));
        else
            insert.bind(2, current.id).bindText(3, e.time).bindText(4, kindName(e.kind)).bindText(5, e.what)
                .bind(6, e.before).bind(7, e.after).bind(8, e.note).bindSealed(11, std::nullopt);
        ok = ok && insert.bind(1, e.id).bind(9, e.batch).bind(10, e.undoes).run();
        if (e.kind == EntryKind::Edited && (e.what == "firstNames" || e.what == "lastName")) {
            if (e.what == "firstNames")
                current.firstNames = e.after;
            else
                current.lastName = e.after;
            ok = ok && bindNames(rename, 1, current.id, e.slot, current.firstNames, current.lastName)
                           .bind(4, current.id)
                           .run();
        }
        if (e.kind == EntryKind::Deleted) ok = ok && endIdentity.bind(1, current.id).run();
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status cannot = unreadable.ok() ? failed("written") : unreadable;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        for (JournalEntry& e : entries)
            e.id = 0;
        return cannot;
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
    Identity current;
    Expected<bool> known = hasIdentity(slot, current);
    if (!known.ok()) return known.status();
    if (!*known || current.firstNames != firstNames || current.lastName != lastName) return out;
    Statement q(db_, "SELECT id, time, kind, what, before, after, note, batch, undoes, sealed FROM entry "
                     "WHERE profile = ? ORDER BY id DESC");
    if (!q.ok()) return failed("read");
    q.bind(1, current.id);
    int rc;
    const std::string sealedContext = context("entry", current.id);
    while ((rc = q.step()) == SQLITE_ROW) {
        JournalEntry e;
        e.id = q.integer(0);
        std::string kind;
        if (q.isNull(9)) {
            e.time = q.bytes(1);
            kind = q.bytes(2);
            e.what = q.bytes(3);
            e.before = q.bytes(4);
            e.after = q.bytes(5);
            e.note = q.bytes(6);
        } else {
            std::optional<std::vector<std::string>> v =
                sealed_ ? openPacked(*key_, q.bytes(9), sealedContext, 6) : std::nullopt;
            if (!v) return changed();
            e.time = std::move((*v)[0]);
            kind = std::move((*v)[1]);
            e.what = std::move((*v)[2]);
            e.before = std::move((*v)[3]);
            e.after = std::move((*v)[4]);
            e.note = std::move((*v)[5]);
        }
        e.kind = kindOf(kind);
        e.batch = q.integer(7);
        e.undoes = q.integer(8);
        e.slot = slot;
        e.firstNames = current.firstNames;
        e.lastName = current.lastName;
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return failed("read");
    return out;
}

Status Journal::setNote(std::int64_t entryId, std::string_view note) {
    if (Status opened = open(false); !opened.ok()) return opened;
    if (!sealed_) {
        Statement q(db_, "UPDATE entry SET note = ? WHERE id = ?");
        if (!q.ok() || q.bind(1, note).bind(2, entryId).step() != SQLITE_DONE) return failed("written");
        if (sqlite3_changes(db_) == 0) return Status::failure(Fault::NotFound, "the journal has no such entry");
        return {};
    }
    Statement q(db_, "SELECT profile, sealed FROM entry WHERE id = ?");
    if (!q.ok()) return failed("read");
    if (q.bind(1, entryId).step() != SQLITE_ROW) return Status::failure(Fault::NotFound, "the journal has no such entry");
    const std::int64_t profile = q.integer(0);
    std::optional<std::vector<std::string>> v = openPacked(*key_, q.bytes(1), context("entry", profile), 6);
    if (!v) return changed();
    Statement update(db_, "UPDATE entry SET sealed = ? WHERE id = ?");
    const std::vector<std::string>& f = *v;
    if (!update.bind(1, key_->seal(pack({f[0], f[1], f[2], f[3], f[4], note}), context("entry", profile)))
             .bind(2, entryId)
             .run())
        return failed("written");
    return {};
}

} // namespace qm
