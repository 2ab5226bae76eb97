// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include "io/FileIo.h"
#include "model/ProfileRecord.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <tuple>

namespace qm {
namespace {

// "QMJL": set in every journal this program makes, so that another program's SQLite file is never taken for
// one (and never changed).
constexpr std::int32_t kApplicationId = 0x514D4A4C;

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS profile (
    id INTEGER PRIMARY KEY,
    slot INTEGER NOT NULL,
    firstNames BLOB NOT NULL,
    lastName BLOB NOT NULL,
    ended INTEGER NOT NULL DEFAULT 0,
    sealed BLOB,
    entries INTEGER NOT NULL DEFAULT 0,
    record BLOB NOT NULL DEFAULT x'',
    names INTEGER NOT NULL DEFAULT 0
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
CREATE TABLE IF NOT EXISTS form (id INTEGER PRIMARY KEY CHECK (id = 1), sealed INTEGER NOT NULL, totals BLOB);
CREATE TABLE IF NOT EXISTS wrapped_key (id INTEGER PRIMARY KEY, key BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS merged (uid BLOB PRIMARY KEY);
CREATE TABLE IF NOT EXISTS intent (id INTEGER PRIMARY KEY, body BLOB NOT NULL, sealed INTEGER NOT NULL);
)";

// One prepared statement, finalized on every way out; a failed preparation makes every step fail.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    // One prepared and kept elsewhere: reset when done with, so that it holds no read lock between uses.
    explicit Statement(sqlite3_stmt* kept, bool resetWhenDone = true)
        : stmt_(kept), owned_(false), resetWhenDone_(resetWhenDone) {}
    ~Statement() {
        if (owned_)
            sqlite3_finalize(stmt_);
        else if (stmt_ && resetWhenDone_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* handle() const { return stmt_; }
    // A value that could not be bound (too big, no memory) fails the next step rather than going in as NULL.
    Statement& bind(int i, std::int64_t v) { return bound(sqlite3_bind_int64(stmt_, i, v)); }
    Statement& bind(int i, std::string_view bytes) {
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return bound(SQLITE_TOOBIG);
        return bound(sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                       SQLITE_TRANSIENT));
    }
    Statement& bindText(int i, std::string_view text) {
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) return bound(SQLITE_TOOBIG);
        return bound(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    // A sealed value, or NULL for none (a plain row).
    Statement& bindSealed(int i, const std::optional<std::string>& sealed) {
        if (sealed) return bind(i, *sealed);
        return bound(sqlite3_bind_null(stmt_, i));
    }
    // SQLITE_ROW, SQLITE_DONE, or the error: busy, locked, I/O, corrupt and full are never "no more rows".
    int step() {
        if (!stmt_) return SQLITE_ERROR;
        if (bindError_ != SQLITE_OK) {
            const int rc = bindError_;
            bindError_ = SQLITE_OK;
            sqlite3_clear_bindings(stmt_);
            return rc;
        }
        return sqlite3_step(stmt_);
    }
    // Steps a statement that returns no rows and makes it ready for the next use.
    bool run() {
        const bool done = step() == SQLITE_DONE;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return done;
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string bytes(int col) const {
        const void* p = sqlite3_column_blob(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

private:
    Statement& bound(int rc) {
        if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
        return *this;
    }
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;
    bool resetWhenDone_ = true; // false: a row read from a statement another Statement steps
    int bindError_ = SQLITE_OK;
};

// Values packed in one field: each value's length (4 bytes, little-endian), then its bytes.
void writePackedLength(char* at, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}
// One value packed at the end of `out`: a save's intent packs every entry of the save in place (an import's,
// hundreds of thousands), where a string for each value and each entry took most of the time.
void appendPacked(std::string& out, std::string_view value) {
    const std::size_t at = out.size();
    out.append(4, '\0');
    writePackedLength(out.data() + at, value.size());
    out.append(value);
}
std::string pack(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values)
        appendPacked(out, v);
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

// A sealed value is padded to one of a few sizes (256 or 1024 bytes, else a multiple of 4096), so that its
// length tells neither the entry's kind, nor its counter, nor how long its note is.
std::string padded(std::string plain) {
    const std::size_t block = plain.size() < 256 ? 256 : plain.size() < 1024 ? 1024 : 4096;
    std::size_t length = 0;
    plain.resize(plain.size() + block);
    const std::size_t unpadded = plain.size() - block;
    sodium_pad(&length, reinterpret_cast<unsigned char*>(plain.data()), unpadded, block, plain.size());
    plain.resize(length);
    return plain;
}

std::optional<std::string> unpadded(std::string plain) {
    std::size_t length = 0;
    for (std::size_t block : {std::size_t(256), std::size_t(1024), std::size_t(4096)})
        if (plain.size() % block == 0 && !plain.empty() &&
            sodium_unpad(&length, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), block) == 0) {
            plain.resize(length);
            return plain;
        }
    return std::nullopt;
}

// What each sealed value is bound to: its table, its own row and every plain column that says where it
// belongs, so that no sealed value can be copied, swapped or moved unnoticed.
std::string profileContext(std::int64_t id) {
    return "quillmark journal 1 profile " + std::to_string(id);
}
std::string entryContext(std::int64_t id, std::int64_t profile, std::int64_t batch, std::int64_t undoes) {
    return "quillmark journal 1 entry " + std::to_string(id) + " profile " + std::to_string(profile) + " batch " +
           std::to_string(batch) + " undoes " + std::to_string(undoes);
}
// The earlier form's contexts, read once by the migration.
std::string oldContext(std::string_view table, std::int64_t row) {
    return "quillmark journal " + std::string(table) + " " + std::to_string(row);
}
constexpr std::string_view kTotalsContext = "quillmark journal 1 totals";
std::string intentContext(std::int64_t id) {
    return "quillmark journal 1 intent " + std::to_string(id);
}
constexpr std::string_view kWrapContext = "quillmark journal key";
constexpr std::string_view kPendingContext = "quillmark journal pending";
constexpr std::string_view kPendingMagic = "QMJPENDING1";

std::optional<std::vector<std::string>> openPacked(const JournalKey& key, std::string_view sealed,
                                                   const std::string& context, std::size_t count) {
    std::optional<std::string> opened = key.open(sealed, context);
    if (!opened) return std::nullopt;
    std::optional<std::string> plain = unpadded(std::move(*opened));
    return plain ? unpack(*plain, count) : std::nullopt;
}

std::string sealPacked(const JournalKey& key, std::initializer_list<std::string_view> values,
                       const std::string& context) {
    return key.seal(padded(pack(values)), context);
}

EntryKind kindOf(std::string_view name, bool& known) {
    for (EntryKind k : {EntryKind::Added, EntryKind::Edited, EntryKind::Scored, EntryKind::Reset, EntryKind::Undone,
                        EntryKind::Note, EntryKind::Deleted, EntryKind::Restored})
        if (kindName(k) == name) {
            known = true;
            return k;
        }
    known = false;
    return EntryKind::Note;
}

bool isJournalTime(std::string_view t) {
    // 2026-12-13T09:30:00+01:00
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool ok = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                        : shape[i] == '+' ? (c == '+' || c == '-')
                                          : c == shape[i];
        if (!ok) return false;
    }
    auto two = [&t](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = two(0) * 100 + two(2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] && (month != 2 || day <= 28 || leap) &&
           hour <= 23 && minute <= 59 && second <= 60 && two(20) <= 14 && two(23) <= 59;
}

// A note longer than a journal keeps is refused before anything is written.
Status checkNote(std::string_view note) {
    if (note.size() <= kMaxNoteBytes) return {};
    return Status::failure(Fault::Invalid, "a note holds at most " + std::to_string(kMaxNoteBytes / 1024) + " KiB");
}
Status checkNotes(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& e : entries)
        if (Status fits = checkNote(e.note); !fits.ok()) return fits;
    return {};
}

// A count as the journal writes it: decimal, no sign, no leading zero, within 32 bits.
bool isCount(const std::string& text) {
    const std::optional<std::int32_t> n = parseStrictInt(text);
    return n && *n >= 0 && std::to_string(*n) == text;
}

// Whether every field is as the journal writes it; the kind is set from the stored name.
// A record as a deletion keeps it: a line exactly as the database writes it, of a profile with names.
bool isKeptRecord(std::string_view line) {
    const ProfileRecord r = recordFromLine(line);
    std::string again;
    appendLine(again, r);
    return again == line && !isFree(r);
}

bool readEntryFields(JournalEntry& e, std::string_view kind) {
    bool known = false;
    e.kind = kindOf(kind, known);
    if (!known || !isJournalTime(e.time) || e.note.size() > kMaxNoteBytes) return false;
    const auto number = [](const std::string& text) { return isCount(text); };
    const auto signedNumber = [](const std::string& text) {
        const std::optional<std::int32_t> n = parseStrictInt(text);
        return n && std::to_string(*n) == text;
    };
    // Only entries that take a change back name one: always an undo and a restore, a deletion when it undid.
    const bool takesBack = e.kind == EntryKind::Undone || e.kind == EntryKind::Restored;
    if (e.batch <= 0 || e.undoes < 0 || (takesBack && e.undoes == 0) ||
        (!takesBack && e.kind != EntryKind::Deleted && e.undoes != 0))
        return false;
    const auto fieldValues = [&](const FieldInfo* f) {
        if (!f) return false;
        if (f->kind == FieldKind::Number) return signedNumber(e.before) && signedNumber(e.after);
        return e.before.size() < f->width && e.after.size() < f->width;
    };
    switch (e.kind) {
    case EntryKind::Added:
    case EntryKind::Note:
    case EntryKind::Restored:
        return e.what.empty() && e.before.empty() && e.after.empty();
    case EntryKind::Deleted:
        return e.what.empty() && e.after.empty() && (e.before.empty() || isKeptRecord(e.before));
    case EntryKind::Scored:
    case EntryKind::Reset: {
        const FieldInfo* f = fieldNamed(e.what);
        return f && f->kind == FieldKind::Number && number(e.before) && number(e.after);
    }
    case EntryKind::Undone: // of a score, a Reset or an edit
    case EntryKind::Edited:
        return fieldValues(fieldNamed(e.what));
    }
    return false;
}

// A profile's names as one value: first names, a NUL (never in a name), last name.
// The columns readEntry reads, in its order.
constexpr const char* kEntryColumns =
    "SELECT id, time, kind, what, before, after, note, batch, undoes, sealed FROM entry";

std::string namesBytes(std::string_view first, std::string_view last) {
    std::string both(first);
    both.push_back('\0');
    both.append(last);
    return both;
}

// What a plain journal finds a profile's identity by beside its slot: a hash of its names.
std::int64_t plainNamesKey(std::string_view first, std::string_view last) {
    return hashTag(namesBytes(first, last));
}

std::string text64(std::int64_t v) {
    return std::to_string(v);
}

std::optional<std::int64_t> number64(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t v = 0;
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

} // namespace

// A profile's identity as stored: plain, or its slot, names, end and number of entries sealed in `sealed`.
struct Journal::Identity {
    std::int64_t id = 0;
    std::int32_t slot = 0;
    std::string firstNames, lastName;
    bool ended = false;
    std::int64_t entries = 0;
    std::string record; // profileDigest of its record as last saved; empty when not known
};

Journal::~Journal() {
    close();
}

void Journal::setFile(std::string file) {
    if (file == file_) return;
    close();
    file_ = std::move(file);
}

void Journal::close() {
    if (inTransaction_) (void)endSealing(false); // what it cannot take back, closing the connection does
    for (sqlite3_stmt** q : {&identityQuery_, &namesQuery_, &entriesQuery_, &intentsQuery_}) {
        sqlite3_finalize(*q);
        *q = nullptr;
    }
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    key_.reset();
    sealed_ = false;
}

bool Journal::exists() const {
    return fileKindOf(file_) != FileKind::Missing || fileKindOf(pendingFile()) != FileKind::Missing;
}

Status Journal::changed() const {
    return Status::failure(Fault::Unreadable, "the journal " + file_ +
                                                  " was changed outside Quillmark: an entry is not as it was written");
}

// The numbers of identities and of entries the file holds.
std::optional<std::pair<std::int64_t, std::int64_t>> Journal::countRows() {
    Statement q(db_, "SELECT (SELECT COUNT(*) FROM profile), (SELECT COUNT(*) FROM entry)");
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return std::pair{q.integer(0), q.integer(1)};
}

// A sealed journal keeps those numbers sealed in `form`, so that a profile taken out with all its entries is
// noticed where the journal is trusted whole: before it is unsealed. `add` counts rows written just now.
Status Journal::storeTotals(std::optional<std::pair<std::int64_t, std::int64_t>> add) {
    std::optional<std::pair<std::int64_t, std::int64_t>> totals;
    if (add) {
        Expected<std::pair<std::int64_t, std::int64_t>> kept = sealedTotals();
        if (!kept.ok()) return kept.status();
        totals = std::pair{kept->first + add->first, kept->second + add->second};
    } else {
        totals = countRows();
        if (!totals) return failed("read");
    }
    Statement update(db_, "UPDATE form SET totals = ? WHERE id = 1");
    if (!update.bind(1, sealPacked(*key_, {text64(totals->first), text64(totals->second)}, std::string(kTotalsContext)))
             .run())
        return failed("written");
    return {};
}

// The totals as sealed in `form`; a value that does not open is a change from outside.
Expected<std::pair<std::int64_t, std::int64_t>> Journal::sealedTotals() {
    Statement q(db_, "SELECT totals FROM form WHERE id = 1");
    if (q.step() != SQLITE_ROW) return failed("read");
    std::optional<std::vector<std::string>> v =
        q.isNull(0) ? std::nullopt : openPacked(*key_, q.bytes(0), std::string(kTotalsContext), 2);
    const std::optional<std::int64_t> profiles = v ? number64((*v)[0]) : std::nullopt;
    const std::optional<std::int64_t> entries = v ? number64((*v)[1]) : std::nullopt;
    if (!profiles || !entries) return changed();
    return std::pair{*profiles, *entries};
}

Status Journal::checkTotals() {
    Expected<std::pair<std::int64_t, std::int64_t>> kept = sealedTotals();
    if (!kept.ok()) return kept.status();
    const std::optional<std::pair<std::int64_t, std::int64_t>> counted = countRows();
    if (!counted) return failed("read");
    return *kept == *counted ? Status{} : changed();
}

Status Journal::notAJournal(const std::string& why) const {
    return Status::failure(Fault::Unreadable,
                           "the file " + file_ + " is not a Quillmark journal (" + why + "); it is left as it is");
}

Status Journal::failedWith(int rc, const std::string& doing) const {
    const std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Status::failure(Fault::Busy, "the journal " + file_ +
                                                " is in use by another program, so it could not be " + doing + " (" +
                                                detail + ")");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Status::failure(Fault::Unreadable, "the journal " + file_ + " is damaged (" + detail + ")");
    default:
        return Status::failure(Fault::WriteFailed, "the journal " + file_ + " could not be " + doing + ": " + detail);
    }
}

Status Journal::failed(const std::string& doing) const {
    return failedWith(db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM, doing);
}

bool Journal::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A write transaction: taken at once (so a busy file is told before anything is done), or a savepoint
// inside the sealing's open transaction.
Status Journal::begin(const std::string& doing) {
    return exec(inTransaction_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE") ? Status{} : failed(doing);
}

Status Journal::commit(const std::string& doing) {
    if (exec(inTransaction_ ? "RELEASE step" : "COMMIT")) return {};
    return rollback(failed(doing));
}

Status Journal::rollback(Status why) {
    // A transaction SQLite ended itself (after some failures it does) leaves nothing to take back.
    const bool undone = inTransaction_ ? exec("ROLLBACK TO step") && exec("RELEASE step")
                                       : exec("ROLLBACK") || sqlite3_get_autocommit(db_) != 0;
    if (undone) return why;
    return Status::failure(why.ok() ? Fault::WriteFailed : why.kind(),
                           why.message() + "; nor could its change be taken back (" + sqlite3_errmsg(db_) + ")");
}

void Journal::setDatabaseKey(std::shared_ptr<const JournalKey> key) {
    databaseKey_ = std::move(key);
}

// What is at the journal's name before SQLite opens it: a new private file, or an existing regular file that
// is an SQLite file. Nothing else is opened, so a pipe, a folder, a link or another program's file is never
// waited on, followed or changed.
Status Journal::checkFile(bool create, bool& fresh) {
    fresh = false;
    switch (fileKindOf(file_)) {
    case FileKind::Missing: {
        if (!create) return Status::failure(Fault::NotFound, "there is no journal " + file_);
        Status made = createPrivateFile(file_);
        if (!made.ok())
            return Status::failure(made.kind() == Fault::Duplicate ? Fault::Busy : Fault::WriteFailed,
                                   "the journal " + file_ + " could not be created: " + made.message());
        fresh = true;
        return {};
    }
    case FileKind::Link:
        return notAJournal("it is a symbolic link, which the journal never follows");
    case FileKind::Folder:
        return notAJournal("it is a folder");
    case FileKind::Other:
        return notAJournal("it is not a regular file");
    case FileKind::Regular:
        break;
    }
    Expected<std::string> head = readFileStart(file_, 100);
    if (!head.ok())
        return Status::failure(Fault::Unreadable, "the journal " + file_ + " cannot be read: " + head.message());
    if (head->empty()) {
        fresh = true; // made and stopped before its first write
        return {};
    }
    if (head->size() < 100 || head->compare(0, 16, std::string_view("SQLite format 3\0", 16)) != 0)
        return notAJournal("it is not an SQLite file");
    auto bigEndian = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>((*head)[at + i]);
        return static_cast<std::int32_t>(v);
    };
    const std::int32_t application = bigEndian(68), version = bigEndian(60);
    // A file shorter than its header says was cut off: SQLite would read what is left as a smaller file and
    // could write into it, so it is refused before anything is read. Not while a rollback journal or a log
    // lies beside it: a stop in the middle of a write leaves the file so, and SQLite puts it back whole.
    const bool beingWritten = fileKindOf(sqliteSideFileOf(file_, SqliteSide::RollbackJournal)) != FileKind::Missing ||
                              fileKindOf(sqliteSideFileOf(file_, SqliteSide::Log)) != FileKind::Missing;
    std::uint32_t pageSize = static_cast<std::uint32_t>(static_cast<unsigned char>((*head)[16]) << 8 |
                                                        static_cast<unsigned char>((*head)[17]));
    if (pageSize == 1) pageSize = 65536;
    const auto pages = static_cast<std::uint32_t>(bigEndian(28));
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(pathOf(file_), ec);
    if (!ec && !beingWritten && bigEndian(24) == bigEndian(92) && std::uintmax_t(pages) * pageSize > size)
        return Status::failure(Fault::Unreadable, "the journal " + file_ +
                                                      " was cut off (it is shorter than it says); "
                                                      "it is left as it is");
    return checkForm(application, version);
}

// What the header's application id and form say: a journal of a form this program knows, an earlier one
// (id 0, form 0), or no journal of its.
Status Journal::checkForm(std::int64_t application, std::int64_t version) const {
    if (application != 0 && application != kApplicationId) return notAJournal("it belongs to another program");
    if (application == 0 && version != 0) return notAJournal("it belongs to another program");
    if (application == kApplicationId && version < 1)
        return notAJournal("its form " + std::to_string(version) + " is none");
    if (version > kVersion)
        return Status::failure(Fault::Unreadable, "the journal " + file_ + " was written by a newer Quillmark (form " +
                                                      std::to_string(version) + "); it is left as it is");
    return {};
}

Status Journal::open(bool create) {
    if (!db_) {
        if (file_.empty()) return Status::failure(Fault::Invalid, "no journal file is set");
        // Entries waiting for the journal make one, so that they get written.
        create = create || fileKindOf(pendingFile()) == FileKind::Regular;
        bool fresh = false;
        if (Status checked = checkFile(create, fresh); !checked.ok()) return checked;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file_.c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            Status cannot = Status::failure(Fault::WriteFailed, "the journal " + file_ + " could not be opened: " +
                                                                    (db ? sqlite3_errmsg(db) : "out of memory"));
            sqlite3_close(db);
            return cannot;
        }
        db_ = db;
        sqlite3_busy_timeout(db_, static_cast<int>(busyWait_.count()));
        sealed_ = false;
        if (Status ready = prepareSchema(fresh); !ready.ok()) {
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
    if (Status formed = takeForm(); !formed.ok()) return formed;
    if (Status resolved = resolveIntents(); !resolved.ok()) return resolved;
    return mergePending();
}

// Makes a new file a journal, or checks that an existing one is one, and brings an earlier form to this one.
Status Journal::prepareSchema(bool fresh) {
    // Deleted values are overwritten, so none stays readable in the file.
    if (!exec("PRAGMA secure_delete = ON")) return failed("opened");
    // A save's entries are written in one transaction; a cache that holds its pages keeps SQLite from spilling
    // them to the file (and reading them back) on the way. Taken only as pages are used.
    if (!exec("PRAGMA cache_size = -65536")) return failed("opened");
    int version = 0;
    bool tables = false, ours = false;
    {
        Statement q(db_, "PRAGMA user_version");
        if (q.step() != SQLITE_ROW) return failed("read");
        version = static_cast<int>(q.integer(0));
        // Anything in the schema (a table, a view, a trigger) says the file is not new.
        Statement names(db_, "SELECT type, name FROM sqlite_master");
        int rc;
        bool profile = false, entry = false;
        while ((rc = names.step()) == SQLITE_ROW) {
            tables = true;
            const std::string type = names.bytes(0), name = names.bytes(1);
            profile = profile || (type == "table" && name == "profile");
            entry = entry || (type == "table" && name == "entry");
            // A journal has tables and indexes only: a trigger or a view put in could copy or drop entries
            // behind the journal's back.
            if (type != "table" && type != "index")
                return notAJournal("it holds a " + type + " (\"" + printable(name) + "\") that no journal has");
        }
        if (rc != SQLITE_DONE) return failed("read");
        Statement application(db_, "PRAGMA application_id");
        if (application.step() != SQLITE_ROW) return failed("read");
        // Read again now that SQLite has the file: a rollback it played back may have changed the header.
        if (Status form = checkForm(application.integer(0), version); !form.ok()) return form;
        ours = (profile && entry) || application.integer(0) == kApplicationId;
    }
    if (tables && !ours) return notAJournal("it holds tables of another program");
    if (!tables) {
        // An SQLite file with nothing in it: one this program made and stopped before its first write is empty
        // (no byte at all), so a file that says otherwise was made by another program.
        if (!fresh) return notAJournal("it is another program's empty SQLite file");
        fresh = true;
    }
    if (!fresh) {
        Statement form(db_, "SELECT sealed FROM form WHERE id = 1");
        const int rc = form.ok() ? form.step() : SQLITE_DONE; // the earliest form had no `form` table
        if (rc == SQLITE_ROW)
            sealed_ = form.integer(0) != 0;
        else if (rc != SQLITE_DONE)
            return failed("read");
    }
    if (fresh || version < kVersion) {
        if (sealed_ && databaseKey_) {
            if (Status unwrapped = unwrapKey(); !unwrapped.ok()) return unwrapped;
        }
        if (sealed_ && !key_) return {}; // brought to this form once its key is there (takeForm says why not)
        if (Status migrated = migrate(fresh ? kVersion : version); !migrated.ok()) return migrated;
    }
    return {};
}

// Brings the journal from an earlier form to this one, in one transaction: the tables and columns added since,
// and a sealed journal's values sealed anew, bound to their rows and padded.
Status Journal::migrate(int from) {
    if (Status began = begin("brought up to date"); !began.ok()) return began;
    auto fail = [this](Status why) { return rollback(std::move(why)); };
    if (!exec(kSchema)) return fail(failed("brought up to date")); // the tables an earlier form had not
    if (from < 1) {
        auto hasColumn = [this](const char* table, const char* column) {
            Statement q(db_,
                        (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column + "'")
                            .c_str());
            return q.step() == SQLITE_ROW;
        };
        for (auto [table, column, sql] :
             {std::tuple{"profile", "sealed", "ALTER TABLE profile ADD COLUMN sealed BLOB"},
              std::tuple{"entry", "sealed", "ALTER TABLE entry ADD COLUMN sealed BLOB"},
              std::tuple{"profile", "entries", "ALTER TABLE profile ADD COLUMN entries INTEGER NOT NULL DEFAULT 0"},
              std::tuple{"profile", "record", "ALTER TABLE profile ADD COLUMN record BLOB NOT NULL DEFAULT x''"},
              std::tuple{"form", "totals", "ALTER TABLE form ADD COLUMN totals BLOB"},
              std::tuple{"profile", "names", "ALTER TABLE profile ADD COLUMN names INTEGER NOT NULL DEFAULT 0"}})
            if (!hasColumn(table, column) && !exec(sql)) return fail(failed("brought up to date"));
    }
    if (!exec("CREATE INDEX IF NOT EXISTS profile_names ON profile (names, ended)"))
        return fail(failed("brought up to date"));
    if (from == 0 && !sealed_) {
        Statement rows(db_, "SELECT id, firstNames, lastName FROM profile");
        Statement update(db_, "UPDATE profile SET names = ? WHERE id = ?");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW)
            if (!update.bind(1, namesKey(rows.bytes(1), rows.bytes(2))).bind(2, rows.integer(0)).run())
                return fail(failed("brought up to date"));
        if (rc != SQLITE_DONE) return fail(failed("brought up to date"));
    }
    if (from == 0 && !sealed_ &&
        !exec("UPDATE profile SET entries = (SELECT COUNT(*) FROM entry WHERE entry.profile = profile.id)"))
        return fail(failed("brought up to date"));
    if (from == 0 && sealed_) {
        std::map<std::int64_t, std::int64_t> counts;
        {
            Statement rows(db_, "SELECT id, profile, batch, undoes, sealed FROM entry");
            Statement update(db_, "UPDATE entry SET sealed = ? WHERE id = ?");
            int rc;
            while ((rc = rows.step()) == SQLITE_ROW) {
                const std::int64_t id = rows.integer(0), profile = rows.integer(1);
                std::optional<std::string> opened =
                    rows.isNull(4) ? std::nullopt : key_->open(rows.bytes(4), oldContext("entry", profile));
                std::optional<std::vector<std::string>> v = opened ? unpack(*opened, 6) : std::nullopt;
                if (!v) return fail(changed());
                ++counts[profile];
                const std::vector<std::string>& f = *v;
                if (!update
                         .bind(1, sealPacked(*key_, {f[0], f[1], f[2], f[3], f[4], f[5]},
                                             entryContext(id, profile, rows.integer(2), rows.integer(3))))
                         .bind(2, id)
                         .run())
                    return fail(failed("brought up to date"));
            }
            if (rc != SQLITE_DONE) return fail(failed("brought up to date"));
        }
        Statement rows(db_, "SELECT id, ended, sealed FROM profile");
        Statement update(db_, "UPDATE profile SET sealed = ?, names = ? WHERE id = ?");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0);
            std::optional<std::string> opened =
                rows.isNull(2) ? std::nullopt : key_->open(rows.bytes(2), oldContext("profile", id));
            std::optional<std::vector<std::string>> v = opened ? unpack(*opened, 3) : std::nullopt;
            if (!v) return fail(changed());
            const std::vector<std::string>& f = *v;
            if (!update
                     .bind(1, sealPacked(*key_, {f[0], f[1], f[2], rows.integer(1) ? "1" : "0", text64(counts[id]), ""},
                                         profileContext(id)))
                     .bind(2, namesKey(f[1], f[2]))
                     .bind(3, id)
                     .run())
                return fail(failed("brought up to date"));
        }
        if (rc != SQLITE_DONE) return fail(failed("brought up to date"));
    }
    {
        Statement form(db_, "INSERT OR IGNORE INTO form (id, sealed) VALUES (1, ?)");
        if (!form.bind(1, sealed_ ? 1 : 0).run()) return fail(failed("brought up to date"));
    }
    if (sealed_)
        if (Status counted = storeTotals(std::nullopt); !counted.ok()) return fail(counted);
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kVersion);
    if (!exec(stamp.c_str())) return fail(failed("brought up to date"));
    return commit("brought up to date");
}

// The journal's own key, from the wrap the database's key opens.
Status Journal::unwrapKey() {
    if (key_) return {};
    Statement wraps(db_, "SELECT key FROM wrapped_key");
    int rc;
    while ((rc = wraps.step()) == SQLITE_ROW) {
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
    if (rc != SQLITE_DONE && wraps.ok()) return failed("read");
    if (sealed_)
        return Status::failure(Fault::Refused,
                               "the journal " + file_ + " is sealed under another passphrase than its database's");
    return {}; // plain rows need no key: sealing them makes a new one
}

// Brings the open file into the form the database's key asks for.
Status Journal::takeForm() {
    if (databaseKey_) {
        if (Status unwrapped = unwrapKey(); !unwrapped.ok()) return unwrapped;
        if (sealed_) return {};
    } else {
        if (!sealed_) return {};
        if (!key_)
            return Status::failure(Fault::Refused, "the journal " + file_ + " is sealed, and its database is not");
    }
    // A sealed journal of an earlier form that waited for its key.
    Statement version(db_, "PRAGMA user_version");
    if (version.step() != SQLITE_ROW) return failed("read");
    if (version.integer(0) < kVersion) {
        if (Status migrated = migrate(static_cast<int>(version.integer(0))); !migrated.ok()) return migrated;
        if (databaseKey_) return {};
    }
    if (Status began = begin("rewritten"); !began.ok()) return began;
    if (Status reformed = reform(databaseKey_ != nullptr); !reformed.ok()) return rollback(reformed);
    return commit("rewritten");
}

// Rewrites every row in the other form, inside the caller's transaction; a new journal key is made and wrapped
// when there is none yet. Deleted content is overwritten (secure_delete), so no plain value stays in the file.
// Every row must be in the form the journal has: one that is not was put there from outside.
Status Journal::reform(bool toSealed) {
    if (toSealed && !key_) {
        if (!databaseKey_)
            return Status::failure(Fault::Refused, "the journal " + file_ + " has no key to be sealed under");
        key_ = JournalKey::random();
        if (!key_) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
        Statement insert(db_, "INSERT INTO wrapped_key (key) VALUES (?)");
        if (!insert
                 .bind(1, databaseKey_->seal(
                              std::string_view(reinterpret_cast<const char*>(key_->bytes()), JournalKey::kSize),
                              kWrapContext))
                 .run())
            return failed("rewritten");
    }
    const JournalKey& key = *key_;
    // Trusted whole only if whole: a sealed journal's totals and each identity's count must match its rows.
    if (!toSealed)
        if (Status whole = checkTotals(); !whole.ok()) return whole;
    std::map<std::int64_t, std::int64_t> counted;
    {
        Statement q(db_, "SELECT profile, COUNT(*) FROM entry GROUP BY profile");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            counted[q.integer(0)] = q.integer(1);
        if (rc != SQLITE_DONE) return failed("read");
    }
    {
        Statement rows(db_, "SELECT id, slot, firstNames, lastName, ended, sealed, entries, record FROM profile");
        Statement update(db_, "UPDATE profile SET slot = ?, firstNames = ?, lastName = ?, sealed = ?, entries = ?, "
                              "record = ?, names = ? WHERE id = ?");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0);
            const bool ended = rows.integer(4) != 0;
            std::string slot = text64(rows.integer(1)), first = rows.bytes(2), last = rows.bytes(3);
            std::string entries = text64(rows.integer(6)), record = rows.bytes(7);
            if (rows.isNull(5) == toSealed) { // in the form the journal has
                if (!toSealed) {
                    std::optional<std::vector<std::string>> v = openPacked(key, rows.bytes(5), profileContext(id), 6);
                    if (!v || ((*v)[3] == "1") != ended || number64((*v)[4]) != counted[id]) return changed();
                    slot = (*v)[0], first = (*v)[1], last = (*v)[2], entries = (*v)[4], record = (*v)[5];
                } else {
                    entries = text64(counted[id]); // what the file holds, whatever the plain column says
                }
            } else {
                return changed();
            }
            const std::optional<std::int64_t> slotNumber = number64(slot), count = number64(entries);
            if (!slotNumber || !count) return changed();
            const bool done =
                toSealed ? update.bind(1, key.tag(*slotNumber))
                               .bind(2, "")
                               .bind(3, "")
                               .bindSealed(4, sealPacked(key, {slot, first, last, ended ? "1" : "0", entries, record},
                                                         profileContext(id)))
                               .bind(5, 0)
                               .bind(6, "")
                               .bind(7, key.tag(namesBytes(first, last)))
                               .bind(8, id)
                               .run()
                         : update.bind(1, *slotNumber)
                               .bind(2, first)
                               .bind(3, last)
                               .bindSealed(4, std::nullopt)
                               .bind(5, *count)
                               .bind(6, record)
                               .bind(7, plainNamesKey(first, last))
                               .bind(8, id)
                               .run();
            if (!done) return failed("rewritten");
        }
        if (rc != SQLITE_DONE) return failed("rewritten");
    }
    {
        Statement rows(db_,
                       "SELECT id, profile, time, kind, what, before, after, note, batch, undoes, sealed FROM entry");
        Statement update(db_, "UPDATE entry SET time = ?, kind = ?, what = ?, before = ?, after = ?, note = ?, "
                              "sealed = ? WHERE id = ?");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0), profile = rows.integer(1);
            const std::string context = entryContext(id, profile, rows.integer(8), rows.integer(9));
            std::vector<std::string> v{rows.bytes(2), rows.bytes(3), rows.bytes(4),
                                       rows.bytes(5), rows.bytes(6), rows.bytes(7)};
            if (rows.isNull(10) != toSealed) return changed();
            if (!toSealed) {
                std::optional<std::vector<std::string>> opened = openPacked(key, rows.bytes(10), context, 6);
                if (!opened) return changed();
                v = std::move(*opened);
            }
            const bool done = toSealed
                                  ? update.bindText(1, "")
                                        .bindText(2, "")
                                        .bindText(3, "")
                                        .bind(4, "")
                                        .bind(5, "")
                                        .bind(6, "")
                                        .bindSealed(7, sealPacked(key, {v[0], v[1], v[2], v[3], v[4], v[5]}, context))
                                        .bind(8, id)
                                        .run()
                                  : update.bindText(1, v[0])
                                        .bindText(2, v[1])
                                        .bindText(3, v[2])
                                        .bind(4, v[3])
                                        .bind(5, v[4])
                                        .bind(6, v[5])
                                        .bindSealed(7, std::nullopt)
                                        .bind(8, id)
                                        .run();
            if (!done) return failed("rewritten");
        }
        if (rc != SQLITE_DONE) return failed("rewritten");
    }
    {
        Statement rows(db_, "SELECT id, body, sealed FROM intent");
        Statement update(db_, "UPDATE intent SET body = ?, sealed = ? WHERE id = ?");
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const std::int64_t id = rows.integer(0);
            if ((rows.integer(2) != 0) == toSealed) return changed();
            std::optional<std::string> body = rows.bytes(1);
            if (!toSealed) body = key.open(*body, intentContext(id));
            if (!body) return changed();
            if (!update.bind(1, toSealed ? key.seal(*body, intentContext(id)) : *body)
                     .bind(2, toSealed ? 1 : 0)
                     .bind(3, id)
                     .run())
                return failed("rewritten");
        }
        if (rc != SQLITE_DONE) return failed("rewritten");
    }
    Statement form(db_, "INSERT OR REPLACE INTO form (id, sealed, totals) VALUES (1, ?, NULL)");
    if (!form.bind(1, toSealed ? 1 : 0).run()) return failed("rewritten");
    if (toSealed)
        if (Status counted = storeTotals(std::nullopt); !counted.ok()) return counted;
    sealed_ = toSealed;
    return {};
}

Status Journal::addDatabaseKey(const JournalKey& next) {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    std::shared_ptr<const JournalKey> key =
        key_ ? key_ : JournalKey::random(); // a plain journal's: wrapped under `next` only
    if (!key) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
    Statement insert(db_, "INSERT INTO wrapped_key (key) VALUES (?)");
    if (!insert
             .bind(1, next.seal(std::string_view(reinterpret_cast<const char*>(key->bytes()), JournalKey::kSize),
                                kWrapContext))
             .run())
        return failed("written");
    key_ = std::move(key);
    return {};
}

Status Journal::beginSealing() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    if (sealed_) return {};
    if (Status began = begin("sealed"); !began.ok()) return began;
    if (Status reformed = reform(true); !reformed.ok()) {
        Status told = rollback(reformed);
        sealed_ = false;
        return told;
    }
    inTransaction_ = true;
    return {};
}

Status Journal::endSealing(bool commit) {
    if (!inTransaction_) return {};
    inTransaction_ = false;
    if (commit) {
        if (exec("COMMIT")) return {};
        Status cannot = failed("sealed");
        sealed_ = false; // still plain, its key wrapped under the database's: the next use seals it
        return rollback(cannot);
    }
    sealed_ = false;
    return rollback({}).ok() ? Status{} : failed("taken back");
}

Status Journal::prepareUnsealed() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    if (!sealed_) return {};
    if (Status began = begin("unsealed"); !began.ok()) return began;
    if (Status reformed = reform(false); !reformed.ok()) {
        Status told = rollback(reformed);
        sealed_ = true;
        return told;
    }
    return commit("unsealed");
}

Status Journal::settle() {
    if (Status opened = open(false); !opened.ok()) return opened.kind() == Fault::NotFound ? Status{} : opened;
    // Wraps under keys the database no longer has go; the journal's key stays wrapped under the one it has.
    std::vector<std::int64_t> stale;
    bool kept = false;
    {
        Statement wraps(db_, "SELECT id, key FROM wrapped_key");
        int rc;
        while ((rc = wraps.step()) == SQLITE_ROW) {
            std::optional<std::string> key =
                databaseKey_ ? databaseKey_->open(wraps.bytes(1), kWrapContext) : std::nullopt;
            if (key && !kept)
                kept = true;
            else
                stale.push_back(wraps.integer(0));
            if (key) sodium_memzero(key->data(), key->size());
        }
        if (rc != SQLITE_DONE) return failed("read");
    }
    if (Status began = begin("written"); !began.ok()) return began;
    Statement drop(db_, "DELETE FROM wrapped_key WHERE id = ?");
    for (std::int64_t id : stale)
        if (!drop.bind(1, id).run()) {
            return rollback(failed("written"));
        }
    if (databaseKey_ && key_ && !kept) {
        Statement insert(db_, "INSERT INTO wrapped_key (key) VALUES (?)");
        if (!insert
                 .bind(1, databaseKey_->seal(
                              std::string_view(reinterpret_cast<const char*>(key_->bytes()), JournalKey::kSize),
                              kWrapContext))
                 .run()) {
            return rollback(failed("written"));
        }
    }
    if (Status committed = commit("written"); !committed.ok()) return committed;
    if (!databaseKey_) key_.reset();
    return {};
}

std::int64_t Journal::slotKey(std::int32_t slot) const {
    return sealed_ ? key_->tag(slot) : slot;
}

// In a sealed journal a keyed hash, so that the file does not show which profiles share names.
std::int64_t Journal::namesKey(std::string_view first, std::string_view last) const {
    return sealed_ ? key_->tag(namesBytes(first, last)) : plainNamesKey(first, last);
}

sqlite3_stmt* Journal::kept(sqlite3_stmt*& slot, const char* sql) {
    if (!slot && sqlite3_prepare_v2(db_, sql, -1, &slot, nullptr) != SQLITE_OK) {
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

// One identity row, read and, in a sealed journal, opened and checked against its plain columns.
Expected<Journal::Identity> Journal::readIdentity(sqlite3_stmt* statement) {
    Statement q(statement, false);
    Identity found;
    found.id = q.integer(0);
    found.ended = q.integer(3) != 0;
    if (q.isNull(4) == sealed_) return changed(); // a row of the other form, put there from outside
    if (!sealed_) {
        found.slot = static_cast<std::int32_t>(q.integer(7));
        found.firstNames = q.bytes(1);
        found.lastName = q.bytes(2);
        found.entries = q.integer(5);
        found.record = q.bytes(6);
        return found;
    }
    std::optional<std::vector<std::string>> v = openPacked(*key_, q.bytes(4), profileContext(found.id), 6);
    const std::optional<std::int64_t> slot = v ? number64((*v)[0]) : std::nullopt;
    const std::optional<std::int64_t> entries = v ? number64((*v)[4]) : std::nullopt;
    if (!slot || !entries || *slot < 0 || *slot > INT32_MAX || ((*v)[3] == "1") != found.ended ||
        q.integer(7) != key_->tag(*slot) || q.integer(8) != namesKey((*v)[1], (*v)[2]))
        return changed();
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
            pass == 0 ? kept(identityQuery_, "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, "
                                             "names FROM profile WHERE slot = ? ORDER BY id DESC")
                      : kept(namesQuery_, "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, "
                                          "names FROM profile WHERE names = ? AND ended = 0 ORDER BY id DESC");
        if (!statement) return failed("read");
        Statement q(statement);
        q.bind(1, pass == 0 ? slotKey(slot) : namesKey(first, last));
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            Expected<Identity> found = readIdentity(statement);
            if (!found.ok()) return found.status();
            if (pass == 0 && found->slot != slot) return changed();
            if (matches(*found)) {
                out = std::move(*found);
                return true;
            }
            if (pass == 0 && !sealed_ && !found->ended) break; // a plain journal's slot has one current identity
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return failed("read");
    }
    return false;
}

// A history taken from outside (a sealed identity whose rows are not the ones it counts) must not go on as if
// it were whole.
Status Journal::checkEntryCount(const Identity& identity) {
    if (!sealed_) return {};
    Statement count(db_, "SELECT COUNT(*) FROM entry WHERE profile = ?");
    if (count.bind(1, identity.id).step() != SQLITE_ROW) return failed("read");
    if (count.integer(0) != identity.entries) return changed();
    return {};
}

// The identity whose history the deletion entry `deletion` ended; none when there is no such entry or its
// profile was restored since.
Expected<std::optional<Journal::Identity>> Journal::identityDeletedBy(std::int64_t deletion) {
    Statement owner(db_, "SELECT profile FROM entry WHERE id = ?");
    const int rc = owner.bind(1, deletion).step();
    if (rc == SQLITE_DONE) return std::optional<Identity>();
    if (rc != SQLITE_ROW) return failed("read");
    Statement q(db_, "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, names FROM profile "
                     "WHERE id = ?");
    const int found = q.bind(1, owner.integer(0)).step();
    if (found == SQLITE_DONE) return std::optional<Identity>();
    if (found != SQLITE_ROW) return failed("read");
    Expected<Identity> identity = readIdentity(q.handle());
    if (!identity.ok()) return identity.status();
    if (!identity->ended) return std::optional<Identity>();
    return std::optional<Identity>(std::move(*identity));
}

Status Journal::write(std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    if (Status notes = checkNotes(entries); !notes.ok()) return notes;
    if (Status opened = open(true); !opened.ok()) return opened;
    if (Status began = begin("written"); !began.ok()) return began;
    if (Status written = writeRows(entries); !written.ok()) {
        for (JournalEntry& e : entries)
            e.id = 0;
        return rollback(written);
    }
    if (Status committed = commit("written"); !committed.ok()) {
        for (JournalEntry& e : entries)
            e.id = 0;
        return committed;
    }
    return {};
}

namespace {

// Rows added many to a statement: a statement's own cost (its step and reset) is then paid once for a chunk of
// rows rather than for each, which is most of an insert's cost when a save adds hundreds of thousands. A row's
// values are bound when its chunk is full; the rows short of a chunk go one by one.
class ChunkedInsert {
public:
    static constexpr int kChunk = 32;
    using Bind = std::function<void(Statement&, int firstParameter, std::size_t row)>;

    ChunkedInsert(sqlite3* db, std::string_view head, int columns, Bind bind)
        : one_(db, (std::string(head) + values(columns, 1)).c_str()),
          many_(db, (std::string(head) + values(columns, kChunk)).c_str()), columns_(columns), bind_(std::move(bind)) {}
    bool ok() const { return one_.ok() && many_.ok(); }
    // Row `row` (the caller's number for it) is added, or waits for its chunk; false when a write failed.
    bool add(std::size_t row) {
        waiting_.push_back(row);
        if (waiting_.size() < static_cast<std::size_t>(kChunk)) return true;
        for (std::size_t i = 0; i < waiting_.size(); ++i)
            bind_(many_, static_cast<int>(i) * columns_ + 1, waiting_[i]);
        waiting_.clear();
        return many_.run();
    }
    // Every waiting row added, one by one (before a query that may read them, and at the end).
    bool flush() {
        for (std::size_t row : waiting_) {
            bind_(one_, 1, row);
            if (!one_.run()) return false;
        }
        waiting_.clear();
        return true;
    }

private:
    static std::string values(int columns, int rows) {
        std::string group = "(?";
        for (int c = 1; c < columns; ++c)
            group += ", ?";
        group += ")";
        std::string all = " VALUES " + group;
        for (int r = 1; r < rows; ++r)
            all += ", " + group;
        return all;
    }
    Statement one_, many_;
    int columns_;
    Bind bind_;
    std::vector<std::size_t> waiting_;
};

// The indexes of the identities, as the schema makes them: rebuilt rather than kept up row by row when a write
// adds more identities than the journal holds (a first import), since building one from sorted rows takes a
// fraction of the time of as many inserts at places all over it.
constexpr const char* kIdentityIndexes[][2] = {
    {"profile_slot", "CREATE INDEX profile_slot ON profile (slot, ended)"},
    {"profile_names", "CREATE INDEX profile_names ON profile (names, ended)"},
};

} // namespace

// The rows of the entries, inside the caller's transaction.
Status Journal::writeRows(std::vector<JournalEntry>& entries) {
    auto fail = [](Status why) { return why; };
    // Ids are given here (the transaction holds the file), so that an entry is written once with its batch.
    auto largest = [this](const char* sql) -> std::optional<std::int64_t> {
        Statement q(db_, sql);
        if (q.step() != SQLITE_ROW) return std::nullopt;
        return q.integer(0);
    };
    const std::optional<std::int64_t> maxIdentity = largest("SELECT IFNULL(MAX(id), 0) FROM profile");
    const std::optional<std::int64_t> maxEntry = largest("SELECT IFNULL(MAX(id), 0) FROM entry");
    if (!maxIdentity || !maxEntry) return fail(failed("read"));
    std::int64_t lastIdentity = *maxIdentity, lastEntry = *maxEntry;
    // The identities changed by this write, stored at its end in id order: those the journal had, and those
    // it makes (ids from *maxIdentity + 1 up, in order; an import makes hundreds of thousands).
    std::map<std::int64_t, Identity> touched;
    std::vector<Identity> made;
    made.reserve(entries.size());
    auto identity = [&](std::int64_t id) -> Identity& {
        return id > *maxIdentity ? made[static_cast<std::size_t>(id - *maxIdentity - 1)] : touched[id];
    };
    // Hashed, and made as large as a write of one entry per profile needs.
    std::unordered_map<std::int32_t, std::int64_t> current; // slot → its identity now (0: none), once touched
    std::unordered_map<std::int64_t, std::int64_t> batches; // the caller's batch → the id of its first entry
    current.reserve(entries.size());
    // Each entry's identity, and its sealed values (a sealed journal), by the entry's place in `entries`.
    std::vector<std::int64_t> profileOf(entries.size());
    std::vector<std::optional<std::string>> sealedOf(sealed_ ? entries.size() : 0);
    ChunkedInsert insert(
        db_, "INSERT INTO entry (id, profile, time, kind, what, before, after, note, batch, undoes, sealed)", 11,
        [&](Statement& q, int at, std::size_t i) {
            const JournalEntry& e = entries[i];
            if (sealed_)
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
                .bindSealed(at + 10, sealed_ ? sealedOf[i] : std::nullopt);
            if (sealed_) sealedOf[i].reset(); // bound as a copy
        });
    if (!insert.ok()) return fail(failed("written"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        JournalEntry& e = entries[i];
        Identity* now = nullptr;
        // The identity this write already gave the slot, if the entry is still about it.
        if (auto it = current.find(e.slot); it != current.end() && it->second) {
            Identity& t = identity(it->second);
            if (t.firstNames == e.firstNames && t.lastName == e.lastName) now = &t;
        }
        // The queries below may read the rows of this write: those waiting for their chunk go in first.
        const bool queries = !now && e.kind != EntryKind::Added;
        if (queries && !insert.flush()) return fail(failed("written"));
        // A restored profile goes on with the history its deletion ended.
        if (!now && e.kind == EntryKind::Restored) {
            Expected<std::optional<Identity>> ended = identityDeletedBy(e.undoes);
            if (!ended.ok()) return fail(ended.status());
            if (*ended) {
                if (Status whole = checkEntryCount(**ended); !whole.ok()) return fail(whole);
                now = &(touched[(*ended)->id] = std::move(**ended));
                now->ended = false;
                now->slot = e.slot;
            }
        }
        // Else the one the journal has for the profile (its record as the journal last saw it: one changed
        // outside Quillmark, or another database's, starts a new history, as when its names changed). An added
        // profile always starts one; a restored one whose history is gone, too.
        if (!now && e.kind != EntryKind::Added && e.kind != EntryKind::Restored) {
            Identity found;
            Expected<bool> known = findIdentity(e.slot, e.firstNames, e.lastName, e.recordBefore, found);
            if (!known.ok()) return fail(known.status());
            if (*known) {
                if (auto t = touched.find(found.id); t != touched.end()) {
                    now = &t->second;
                } else {
                    if (Status whole = checkEntryCount(found); !whole.ok()) return fail(whole);
                    now = &(touched[found.id] = std::move(found));
                }
                now->slot = e.slot; // it moved up with the table
            }
        }
        if (!now) {
            Identity fresh;
            fresh.id = ++lastIdentity;
            fresh.slot = e.slot;
            fresh.firstNames = e.firstNames;
            fresh.lastName = e.lastName;
            made.push_back(std::move(fresh));
            now = &made.back();
        }
        current[e.slot] = now->id;
        e.id = ++lastEntry;
        e.batch = e.batch ? batches.emplace(e.batch, e.id).first->second : e.id; // none: a batch of its own
        profileOf[i] = now->id;
        if (sealed_)
            sealedOf[i] = sealPacked(*key_, {e.time, kindName(e.kind), e.what, e.before, e.after, e.note},
                                     entryContext(e.id, now->id, e.batch, e.undoes));
        if (!insert.add(i)) return fail(failed("written"));
        ++now->entries;
        if (!e.recordSaved.empty()) now->record = e.recordSaved;
        if (renames(e)) (e.what == "firstNames" ? now->firstNames : now->lastName) = e.after;
        if (e.kind == EntryKind::Deleted) {
            now->ended = true;
            current[e.slot] = 0;
        }
    }
    if (!insert.flush()) return fail(failed("written"));
    // The identities' values, as their rows hold them.
    std::vector<std::optional<std::string>> sealedIdentity(sealed_ ? made.size() : 0);
    auto bindIdentity = [&](Statement& q, int at, const Identity& p, const std::optional<std::string>& sealed) {
        if (sealed_)
            q.bind(at, key_->tag(p.slot)).bind(at + 1, "").bind(at + 2, "").bind(at + 5, 0).bind(at + 6, "");
        else
            q.bind(at, p.slot)
                .bind(at + 1, p.firstNames)
                .bind(at + 2, p.lastName)
                .bind(at + 5, p.entries)
                .bind(at + 6, p.record);
        q.bind(at + 3, p.ended ? 1 : 0)
            .bindSealed(at + 4, sealed)
            .bind(at + 7, namesKey(p.firstNames, p.lastName))
            .bind(at + 8, p.id);
    };
    auto sealIdentity = [&](const Identity& p) -> std::optional<std::string> {
        if (!sealed_) return std::nullopt;
        return sealPacked(
            *key_, {std::to_string(p.slot), p.firstNames, p.lastName, p.ended ? "1" : "0", text64(p.entries), p.record},
            profileContext(p.id));
    };
    ChunkedInsert insertIdentity(
        db_, "INSERT INTO profile (slot, firstNames, lastName, ended, sealed, entries, record, names, id)", 9,
        [&](Statement& q, int at, std::size_t i) {
            bindIdentity(q, at, made[i], sealed_ ? sealedIdentity[i] : std::nullopt);
            if (sealed_) sealedIdentity[i].reset(); // bound as a copy
        });
    Statement updateIdentity(db_, "UPDATE profile SET slot = ?, firstNames = ?, lastName = ?, ended = ?, sealed = ?, "
                                  "entries = ?, record = ?, names = ? WHERE id = ?");
    if (!insertIdentity.ok() || !updateIdentity.ok()) return fail(failed("written"));
    const auto madeCount = static_cast<std::int64_t>(made.size());
    const bool rebuild = madeCount >= 4096 && madeCount > *maxIdentity;
    if (rebuild)
        for (const auto& index : kIdentityIndexes)
            if (!exec((std::string("DROP INDEX IF EXISTS ") + index[0]).c_str())) return fail(failed("written"));
    for (const auto& [id, p] : touched) {
        bindIdentity(updateIdentity, 1, p, sealIdentity(p));
        if (!updateIdentity.run()) return fail(failed("written"));
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (sealed_) sealedIdentity[i] = sealIdentity(made[i]);
        if (!insertIdentity.add(i)) return fail(failed("written"));
    }
    if (!insertIdentity.flush()) return fail(failed("written"));
    if (rebuild)
        for (const auto& index : kIdentityIndexes)
            if (!exec(index[1])) return fail(failed("written"));
    if (sealed_) {
        if (Status counted = storeTotals(std::pair{madeCount, static_cast<std::int64_t>(entries.size())});
            !counted.ok())
            return fail(counted);
    }
    return {};
}

// ---- entries kept for the journal's next use ----

namespace {

void appendPacked(std::string& out, std::int64_t number) {
    char digits[24];
    appendPacked(
        out, std::string_view(
                 digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits)));
}

std::string encodePending(const std::string& uid, const std::vector<JournalEntry>& entries) {
    std::string body = pack({uid, text64(static_cast<std::int64_t>(entries.size()))});
    std::size_t size = body.size();
    for (const JournalEntry& e : entries)
        size += 4 + 14 * 4 + 6 * 20 + e.time.size() + e.firstNames.size() + e.lastName.size() + e.what.size() +
                e.before.size() + e.after.size() + e.note.size() + e.recordBefore.size() + e.recordSaved.size() + 16;
    body.reserve(size);
    for (const JournalEntry& e : entries) {
        const std::size_t at = body.size();
        body.append(4, '\0'); // the entry's length, known once it is written
        appendPacked(body, e.time);
        appendPacked(body, e.slot);
        appendPacked(body, e.firstNames);
        appendPacked(body, e.lastName);
        appendPacked(body, kindName(e.kind));
        appendPacked(body, e.what);
        appendPacked(body, e.before);
        appendPacked(body, e.after);
        appendPacked(body, e.note);
        appendPacked(body, e.batch);
        appendPacked(body, e.undoes);
        appendPacked(body, e.recordBefore);
        appendPacked(body, e.recordSaved);
        appendPacked(body, e.intent);
        writePackedLength(body.data() + at, body.size() - at - 4);
    }
    return body;
}

std::optional<std::vector<JournalEntry>> decodePending(std::string_view body, std::string& uid) {
    if (body.size() < 8) return std::nullopt;
    auto take = [&body]() -> std::optional<std::string> {
        if (body.size() < 4) return std::nullopt;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[static_cast<std::size_t>(i)])) << (8 * i);
        if (body.size() - 4 < n) return std::nullopt;
        std::string v(body.substr(4, n));
        body.remove_prefix(4 + n);
        return v;
    };
    std::optional<std::string> id = take(), count = take();
    if (!id || !count || !number64(*count)) return std::nullopt;
    uid = *id;
    std::vector<JournalEntry> entries;
    for (std::int64_t i = 0, n = *number64(*count); i < n; ++i) {
        std::optional<std::string> one = take();
        std::optional<std::vector<std::string>> f = one ? unpack(*one, 14) : std::nullopt;
        if (!f) return std::nullopt;
        JournalEntry e;
        bool known = false;
        e.time = (*f)[0];
        const std::optional<std::int64_t> slot = number64((*f)[1]), batch = number64((*f)[9]),
                                          undoes = number64((*f)[10]);
        e.kind = kindOf((*f)[4], known);
        if (!slot || !batch || !undoes || !known || *slot < 0 || *slot > INT32_MAX) return std::nullopt;
        e.slot = static_cast<std::int32_t>(*slot);
        e.firstNames = (*f)[2], e.lastName = (*f)[3], e.what = (*f)[5], e.before = (*f)[6], e.after = (*f)[7];
        e.note = (*f)[8];
        e.batch = *batch;
        e.undoes = *undoes;
        e.recordBefore = (*f)[11];
        e.recordSaved = (*f)[12];
        const std::optional<std::int64_t> intent = number64((*f)[13]);
        if (!intent) return std::nullopt;
        e.intent = *intent;
        entries.push_back(std::move(e));
    }
    if (!body.empty()) return std::nullopt;
    return entries;
}

} // namespace

namespace {
// The pending file's entries, or none when there is no such file.
Expected<std::vector<JournalEntry>> readPending(const std::string& path, const JournalKey* key, std::string& uid) {
    const FileKind kind = fileKindOf(path);
    if (kind == FileKind::Missing) return std::vector<JournalEntry>();
    auto unreadable = [&path](const std::string& why) {
        return Status::failure(Fault::Unreadable, "the journal's waiting entries in " + path + " cannot be read (" +
                                                      why + "); the file is left as it is");
    };
    if (kind != FileKind::Regular) return unreadable("it is not a regular file");
    Expected<std::string> bytes = readWholeFile(path, std::size_t(256) << 20);
    if (!bytes.ok()) return unreadable(bytes.message());
    std::string_view rest = *bytes;
    if (rest.size() < kPendingMagic.size() + 1 || rest.substr(0, kPendingMagic.size()) != kPendingMagic)
        return unreadable("it is not a file of waiting journal entries");
    rest.remove_prefix(kPendingMagic.size());
    const char form = rest.front();
    rest.remove_prefix(1);
    std::optional<std::string> body;
    if (form == 'P')
        body = std::string(rest);
    else if (form == 'S' && key)
        body = key->open(rest, kPendingContext);
    else if (form == 'S')
        return unreadable("it is sealed, and its database is not opened with a key");
    if (!body) return unreadable(form == 'S' ? "it does not open under the database's key" : "its form is unknown");
    std::optional<std::vector<JournalEntry>> entries = decodePending(*body, uid);
    sodium_memzero(body->data(), body->size());
    if (!entries) return unreadable("it was cut off or changed");
    return *entries;
}
} // namespace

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
    if (Status began = begin("written"); !began.ok()) return began;
    std::optional<std::int64_t> id;
    {
        Statement next(db_, "SELECT IFNULL(MAX(id), 0) + 1 FROM intent");
        if (next.step() == SQLITE_ROW) id = next.integer(0);
    }
    std::string body = encodePending("", entries);
    Statement insert(db_, "INSERT INTO intent (id, body, sealed) VALUES (?, ?, ?)");
    if (!id || !insert.bind(1, *id)
                    .bind(2, sealed_ ? key_->seal(body, intentContext(*id)) : body)
                    .bind(3, sealed_ ? 1 : 0)
                    .run()) {
        return rollback(failed("written"));
    }
    sodium_memzero(body.data(), body.size());
    if (Status committed = commit("written"); !committed.ok()) return committed;
    intent_ = *id;
    return {};
}

// In one transaction: the claim (a statement that changes one row, or none when another process claimed the
// same first), then, only if this one claimed it, the entries: so that entries two processes may both settle
// are written once.
Status Journal::claimAndWrite(const char* claimSql, std::optional<std::int64_t> row, std::string_view uid,
                              std::vector<JournalEntry>& entries, bool write, bool commitNow) {
    if (Status began = begin("written"); !began.ok()) return began;
    Statement claim(db_, claimSql);
    if (row)
        claim.bind(1, *row);
    else
        claim.bind(1, uid);
    Status done;
    if (!claim.run())
        done = failed("written");
    else if (write && sqlite3_changes(db_) == 1)
        done = writeRows(entries);
    if (!done.ok()) return rollback(done);
    return commitNow ? commit("written") : Status();
}

Status Journal::notThisDatabase() const {
    return Status::failure(Fault::Unreadable, "the journal's waiting entries in " + pendingFile() +
                                                  " do not belong to this database (or it was changed by another "
                                                  "program since); the file is left as it is: move it away to go on");
}

Status Journal::confirmSave(std::vector<JournalEntry>& entries) {
    if (!intent_ || !db_) return {};
    const std::int64_t id = intent_;
    intent_ = 0;
    // The intent's row goes, and its entries (the caller's, as written into it) are written, unless another
    // use applied it already: then its row is gone.
    return claimAndWrite("DELETE FROM intent WHERE id = ?", id, {}, entries, true);
}

Status Journal::stageConfirm(std::vector<JournalEntry>& entries) {
    staged_ = false;
    if (!intent_ || !db_) return {};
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
        return commit("written");
    }
    restoreStaged(entries);
    return rollback({});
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
        Statement q(kept(intentsQuery_, "SELECT id, body, sealed FROM intent ORDER BY id"));
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            if (q.integer(0) == intent_) continue;
            std::optional<std::string> body = q.bytes(1);
            if ((q.integer(2) != 0) != sealed_) return changed();
            if (sealed_) body = key_->open(*body, intentContext(q.integer(0)));
            if (!body) return changed();
            rows.emplace_back(q.integer(0), std::move(body));
        }
        if (rc != SQLITE_DONE) return failed("read");
    }
    for (auto& [id, body] : rows) {
        std::string uid;
        std::optional<std::vector<JournalEntry>> entries = decodePending(*body, uid);
        sodium_memzero(body->data(), body->size());
        if (!entries) return changed();
        const bool happened = saveHappened(*entries);
        if (!happened && !writer_) continue;
        // Another process may have applied it since it was read above (the writer that made it, or another reader).
        if (Status done = claimAndWrite("DELETE FROM intent WHERE id = ?", id, {}, *entries, happened); !done.ok())
            return done;
    }
    return {};
}

// The pending file anew: these entries under a new uid (a copy merged before is never taken for it), sealed
// when the database is; removed when there are none.
Status Journal::rewritePending(const std::vector<JournalEntry>& all) {
    const std::string path = pendingFile();
    if (all.empty()) return removePending();
    std::string uid(16, '\0');
    randombytes_buf(uid.data(), uid.size());
    std::string body = encodePending(uid, all);
    std::string bytes(kPendingMagic);
    if (databaseKey_) {
        bytes += 'S';
        bytes += databaseKey_->seal(body, kPendingContext);
    } else {
        bytes += 'P';
        bytes += body;
    }
    sodium_memzero(body.data(), body.size());
    Status written = writeFileAtomically(path, bytes);
    if (!written.ok())
        return Status::failure(Fault::WriteFailed,
                               "the journal's entries could not be kept in " + path + ": " + written.message());
    return {};
}

Status Journal::keepPending(const std::vector<JournalEntry>& entries) {
    pendingIntent_ = 0;
    if (entries.empty()) return {};
    const std::string path = pendingFile();
    if (FileKind kind = fileKindOf(path); kind != FileKind::Missing && kind != FileKind::Regular)
        return Status::failure(Fault::WriteFailed,
                               "the journal's entries could not be kept in " + path + ": something else has that name");
    std::string uid;
    Expected<std::vector<JournalEntry>> kept = readPending(path, databaseKey_.get(), uid);
    if (!kept.ok()) return kept.status();
    // The file's own intents are settled first: this process holds the lock, so each save happened or never will.
    std::vector<JournalEntry> all;
    std::map<std::int64_t, std::vector<JournalEntry>> intents;
    for (JournalEntry& e : *kept)
        (e.intent ? intents[e.intent] : all).push_back(std::move(e));
    std::int64_t shift = 0, lastIntent = 0;
    for (auto& [id, group] : intents) {
        lastIntent = std::max(lastIntent, id);
        if (!saveHappened(group)) continue;
        for (JournalEntry& e : group) {
            e.intent = 0;
            all.push_back(std::move(e));
        }
    }
    // Entries of another database (or of this one before another program changed it) are never added to.
    if (!saveHappened(all)) return notThisDatabase();
    // Batches numbered by this process must not join another's batch in the file.
    for (const JournalEntry& e : all)
        shift = std::max(shift, std::abs(e.batch));
    const std::int64_t intent = lastIntent + 1;
    for (JournalEntry e : entries) {
        if (e.batch) e.batch += e.batch > 0 ? shift : -shift;
        e.intent = intent;
        all.push_back(std::move(e));
    }
    if (Status written = rewritePending(all); !written.ok()) return written;
    pendingIntent_ = intent;
    return {};
}

Status Journal::confirmPending() {
    if (!pendingIntent_) return {};
    const std::int64_t intent = pendingIntent_;
    pendingIntent_ = 0;
    std::string uid;
    Expected<std::vector<JournalEntry>> kept = readPending(pendingFile(), databaseKey_.get(), uid);
    if (!kept.ok()) return kept.status();
    for (JournalEntry& e : *kept)
        if (e.intent == intent) e.intent = 0;
    return rewritePending(*kept);
}

// Entries that waited for the journal are written first, once: the file's uid is noted in the same
// transaction, so a stop before the file is removed never writes them twice. An entry whose save is not yet
// known waits on in the file for a writer, unless it is known now.
Status Journal::mergePending() {
    if (fileKindOf(pendingFile()) == FileKind::Missing) return {};
    std::string uid;
    Expected<std::vector<JournalEntry>> waiting = readPending(pendingFile(), databaseKey_.get(), uid);
    if (!waiting.ok()) return waiting.status();
    std::vector<JournalEntry> apply;
    std::map<std::int64_t, std::vector<JournalEntry>> intents;
    for (JournalEntry& e : *waiting)
        (e.intent ? intents[e.intent] : apply).push_back(std::move(e));
    for (auto& [id, group] : intents) {
        if (saveHappened(group))
            apply.insert(apply.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
        else if (!writer_)
            return {}; // a save may be under way: a writer settles the file
    }
    // Every profile the waiting entries changed must be as they left it: entries that wait are older than any
    // the journal has, so a file whose entries do not end where this database is belongs to another database
    // (or the database was changed outside Quillmark since). It is never written into this history.
    if (!saveHappened(apply)) return notThisDatabase();
    // A file merged already (by another process meanwhile, or before a stop that kept it from being removed)
    // is only removed.
    if (Status merged = claimAndWrite("INSERT OR IGNORE INTO merged (uid) VALUES (?)", std::nullopt, uid, apply, true);
        !merged.ok())
        return merged;
    return removePending();
}

// The pending file, once its entries are in the journal; one that cannot be removed is told, as it would be
// read again (its uid, noted as merged, keeps its entries from being written twice).
Status Journal::removePending() const {
    std::error_code ec;
    if (std::filesystem::remove(pathOf(pendingFile()), ec) || !ec) return {};
    return Status::failure(Fault::WriteFailed, "the journal's waiting entries in " + pendingFile() +
                                                   " are written, but the file could not "
                                                   "be removed: " +
                                                   ec.message());
}

// One entry row of the identity `profile`, read by a statement of kEntryColumns: opened and checked in a sealed
// journal (a row changed from outside fails), and marked damaged when its fields are not as written.
Expected<JournalEntry> Journal::readEntry(sqlite3_stmt* statement, std::int64_t profile) {
    Statement q(statement, false);
    JournalEntry e;
    e.id = q.integer(0);
    e.batch = q.integer(7);
    e.undoes = q.integer(8);
    std::string kind;
    if (q.isNull(9) == sealed_) return changed(); // a plain row in a sealed journal, or the other way round
    if (!sealed_) {
        e.time = q.bytes(1);
        kind = q.bytes(2);
        e.what = q.bytes(3);
        e.before = q.bytes(4);
        e.after = q.bytes(5);
        e.note = q.bytes(6);
    } else {
        std::optional<std::vector<std::string>> v =
            openPacked(*key_, q.bytes(9), entryContext(e.id, profile, e.batch, e.undoes), 6);
        if (!v) return changed();
        e.time = std::move((*v)[0]);
        kind = std::move((*v)[1]);
        e.what = std::move((*v)[2]);
        e.before = std::move((*v)[3]);
        e.after = std::move((*v)[4]);
        e.note = std::move((*v)[5]);
    }
    e.damaged = !readEntryFields(e, kind);
    return e;
}

Expected<std::vector<JournalEntry>> Journal::deletedProfiles() {
    std::vector<JournalEntry> out;
    if (Status opened = open(false); !opened.ok()) {
        if (opened.kind() == Fault::NotFound) return out;
        return opened;
    }
    Statement identities(db_, "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, names FROM "
                              "profile WHERE ended = 1 ORDER BY id");
    Statement last(db_, (std::string(kEntryColumns) + " WHERE profile = ? ORDER BY id DESC LIMIT 1").c_str());
    if (!identities.ok() || !last.ok()) return failed("read");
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
            return failed("read");
        }
        sqlite3_reset(last.handle());
    }
    if (rc != SQLITE_DONE) return failed("read");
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
    Statement q(kept(entriesQuery_, query.c_str()));
    if (!q.ok()) return failed("read");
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
    if (rc != SQLITE_DONE) return failed("read");
    // A sealed identity counts its entries: one deleted or added from outside is noticed.
    if (sealed_ && static_cast<std::int64_t>(out.size()) != current.entries) return changed();
    return out;
}

Status Journal::setNote(std::int64_t entryId, std::string_view note) {
    if (Status fits = checkNote(note); !fits.ok()) return fits;
    if (Status opened = open(false); !opened.ok()) return opened;
    if (Status began = begin("written"); !began.ok()) return began;
    Statement q(db_, "SELECT profile, batch, undoes, sealed FROM entry WHERE id = ?");
    const int rc = q.bind(1, entryId).step();
    if (rc != SQLITE_ROW) {
        return rollback(rc == SQLITE_DONE ? Status::failure(Fault::NotFound, "the journal has no such entry")
                                          : failed("read"));
    }
    if (q.isNull(3) == sealed_) return rollback(changed());
    bool done = false;
    if (!sealed_) {
        Statement update(db_, "UPDATE entry SET note = ? WHERE id = ?");
        done = update.bind(1, note).bind(2, entryId).run();
    } else {
        const std::string context = entryContext(entryId, q.integer(0), q.integer(1), q.integer(2));
        std::optional<std::vector<std::string>> v = openPacked(*key_, q.bytes(3), context, 6);
        if (!v) return rollback(changed());
        const std::vector<std::string>& f = *v;
        Statement update(db_, "UPDATE entry SET sealed = ? WHERE id = ?");
        done = update.bind(1, sealPacked(*key_, {f[0], f[1], f[2], f[3], f[4], note}, context)).bind(2, entryId).run();
    }
    if (!done) {
        return rollback(failed("written"));
    }
    return commit("written");
}

} // namespace qm
