// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Schema.h"

#include "io/DatabaseFiles.h"
#include "io/FileIo.h"
#include "journal/Packed.h"
#include "model/TextUtil.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <tuple>

namespace qm {
namespace {

using sqlite::Connection;
using sqlite::Statement;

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
CREATE TABLE IF NOT EXISTS bulk (
    id INTEGER PRIMARY KEY,
    last INTEGER NOT NULL,
    profile INTEGER NOT NULL,
    batch INTEGER NOT NULL,
    body BLOB NOT NULL,
    sealed BLOB
);
CREATE TABLE IF NOT EXISTS form (id INTEGER PRIMARY KEY CHECK (id = 1), sealed INTEGER NOT NULL, totals BLOB);
CREATE TABLE IF NOT EXISTS wrapped_key (id INTEGER PRIMARY KEY, key BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS merged (uid BLOB PRIMARY KEY);
CREATE TABLE IF NOT EXISTS intent (id INTEGER PRIMARY KEY, body BLOB NOT NULL, sealed INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS search_form (id INTEGER PRIMARY KEY CHECK (id = 1), words INTEGER NOT NULL, upTo INTEGER NOT NULL);
)";

Status notAJournal(const std::string& file, const std::string& why) {
    return Status::failure(Fault::Unreadable,
                           "the file " + file + " is not a Quillmark journal (" + why + "); it is left as it is");
}

// What the header's application id and form say: a journal of a form this program knows, an earlier one
// (id 0, form 0), or no journal of its.
Status checkForm(const std::string& file, std::int64_t application, std::int64_t version) {
    if (application != 0 && application != kApplicationId) return notAJournal(file, "it belongs to another program");
    if (application == 0 && version != 0) return notAJournal(file, "it belongs to another program");
    if (application == kApplicationId && version < 1)
        return notAJournal(file, "its form " + std::to_string(version) + " is none");
    if (version > kJournalForm)
        return Status::failure(Fault::Unreadable, "the journal " + file + " was written by a newer Quillmark (form " +
                                                      std::to_string(version) + "); it is left as it is");
    return {};
}

// The columns the earliest form had not.
Status addColumns(Connection& db) {
    auto hasColumn = [&db](const char* table, const char* column) {
        Statement q(
            db.handle(),
            (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column + "'").c_str());
        return q.step() == SQLITE_ROW;
    };
    for (auto [table, column, sql] :
         {std::tuple{"profile", "sealed", "ALTER TABLE profile ADD COLUMN sealed BLOB"},
          std::tuple{"entry", "sealed", "ALTER TABLE entry ADD COLUMN sealed BLOB"},
          std::tuple{"profile", "entries", "ALTER TABLE profile ADD COLUMN entries INTEGER NOT NULL DEFAULT 0"},
          std::tuple{"profile", "record", "ALTER TABLE profile ADD COLUMN record BLOB NOT NULL DEFAULT x''"},
          std::tuple{"form", "totals", "ALTER TABLE form ADD COLUMN totals BLOB"},
          std::tuple{"profile", "names", "ALTER TABLE profile ADD COLUMN names INTEGER NOT NULL DEFAULT 0"}})
        if (!hasColumn(table, column) && !db.exec(sql)) return db.failed("brought up to date");
    return {};
}

// A plain journal of the earliest form: each identity's names key and number of entries.
Status fillPlainIdentities(Connection& db, const SealedForm& form) {
    Statement rows(db.handle(), "SELECT id, firstNames, lastName FROM profile");
    Statement update(db.handle(), "UPDATE profile SET names = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW)
        if (!update.bind(1, form.namesKey(rows.bytes(1), rows.bytes(2))).bind(2, rows.integer(0)).run())
            return db.failed("brought up to date");
    if (rc != SQLITE_DONE) return db.failed("brought up to date");
    if (!db.exec("UPDATE profile SET entries = (SELECT COUNT(*) FROM entry WHERE entry.profile = profile.id)"))
        return db.failed("brought up to date");
    return {};
}

// A sealed journal of the earliest form: its entries sealed anew, bound to their rows and padded; `counts`
// gets each identity's number of entries.
Status resealEntries(Connection& db, const JournalKey& key, std::map<std::int64_t, std::int64_t>& counts) {
    Statement rows(db.handle(), "SELECT id, profile, batch, undoes, sealed FROM entry");
    Statement update(db.handle(), "UPDATE entry SET sealed = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0), profile = rows.integer(1);
        std::optional<std::string> opened =
            rows.isNull(4) ? std::nullopt : key.open(rows.bytes(4), oldContext("entry", profile));
        std::optional<std::vector<std::string>> v = opened ? unpack(*opened, 6) : std::nullopt;
        if (!v) return notAsWritten(db.file());
        ++counts[profile];
        const std::vector<std::string>& f = *v;
        if (!update
                 .bind(1, sealPacked(key, {f[0], f[1], f[2], f[3], f[4], f[5]},
                                     entryContext(id, profile, rows.integer(2), rows.integer(3))))
                 .bind(2, id)
                 .run())
            return db.failed("brought up to date");
    }
    if (rc != SQLITE_DONE) return db.failed("brought up to date");
    return {};
}

// The same of its identities, with the number of entries each has.
Status resealIdentities(Connection& db, const SealedForm& form, std::map<std::int64_t, std::int64_t>& counts) {
    const JournalKey& key = form.key();
    Statement rows(db.handle(), "SELECT id, ended, sealed FROM profile");
    Statement update(db.handle(), "UPDATE profile SET sealed = ?, names = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0);
        std::optional<std::string> opened =
            rows.isNull(2) ? std::nullopt : key.open(rows.bytes(2), oldContext("profile", id));
        std::optional<std::vector<std::string>> v = opened ? unpack(*opened, 3) : std::nullopt;
        if (!v) return notAsWritten(db.file());
        const std::vector<std::string>& f = *v;
        if (!update
                 .bind(1, sealPacked(key, {f[0], f[1], f[2], rows.integer(1) ? "1" : "0", text64(counts[id]), ""},
                                     profileContext(id)))
                 .bind(2, form.namesKey(f[1], f[2]))
                 .bind(3, id)
                 .run())
            return db.failed("brought up to date");
    }
    if (rc != SQLITE_DONE) return db.failed("brought up to date");
    return {};
}

// The steps of migrate(), inside its transaction.
Status migrateRows(Connection& db, SealedForm& form, int from) {
    if (!db.exec(kSchema)) return db.failed("brought up to date"); // the tables an earlier form had not
    if (from < 1)
        if (Status added = addColumns(db); !added.ok()) return added;
    if (!db.exec("CREATE INDEX IF NOT EXISTS profile_names ON profile (names, ended)"))
        return db.failed("brought up to date");
    if (from == 0 && !form.sealed())
        if (Status filled = fillPlainIdentities(db, form); !filled.ok()) return filled;
    if (from == 0 && form.sealed()) {
        std::map<std::int64_t, std::int64_t> counts;
        if (Status sealed = resealEntries(db, form.key(), counts); !sealed.ok()) return sealed;
        if (Status sealed = resealIdentities(db, form, counts); !sealed.ok()) return sealed;
    }
    {
        Statement row(db.handle(), "INSERT OR IGNORE INTO form (id, sealed) VALUES (1, ?)");
        if (!row.bind(1, form.sealed() ? 1 : 0).run()) return db.failed("brought up to date");
    }
    if (form.sealed())
        if (Status counted = form.storeTotals(db, std::nullopt); !counted.ok()) return counted;
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kJournalForm);
    if (!db.exec(stamp.c_str())) return db.failed("brought up to date");
    return {};
}

} // namespace

Status checkJournalFile(const std::string& file, bool create, bool& fresh) {
    fresh = false;
    switch (fileKindOf(file)) {
    case FileKind::Missing: {
        if (!create) return Status::failure(Fault::NotFound, "there is no journal " + file);
        Status made = createPrivateFile(file);
        if (!made.ok())
            return Status::failure(made.kind() == Fault::Duplicate ? Fault::Busy : Fault::WriteFailed,
                                   "the journal " + file + " could not be created: " + made.message());
        fresh = true;
        return {};
    }
    case FileKind::Link:
        return notAJournal(file, "it is a symbolic link, which the journal never follows");
    case FileKind::Folder:
        return notAJournal(file, "it is a folder");
    case FileKind::Other:
        return notAJournal(file, "it is not a regular file");
    case FileKind::Regular:
        break;
    }
    Expected<std::string> head = readFileStart(file, 100);
    if (!head.ok())
        return Status::failure(Fault::Unreadable, "the journal " + file + " cannot be read: " + head.message());
    if (head->empty()) {
        fresh = true; // made and stopped before its first write
        return {};
    }
    if (head->size() < 100 || head->compare(0, 16, std::string_view("SQLite format 3\0", 16)) != 0)
        return notAJournal(file, "it is not an SQLite file");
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
    const bool beingWritten = fileKindOf(sqliteSideFileOf(file, SqliteSide::RollbackJournal)) != FileKind::Missing ||
                              fileKindOf(sqliteSideFileOf(file, SqliteSide::Log)) != FileKind::Missing;
    std::uint32_t pageSize = static_cast<std::uint32_t>(static_cast<unsigned char>((*head)[16]) << 8 |
                                                        static_cast<unsigned char>((*head)[17]));
    if (pageSize == 1) pageSize = 65536;
    const auto pages = static_cast<std::uint32_t>(bigEndian(28));
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(pathOf(file), ec);
    if (!ec && !beingWritten && bigEndian(24) == bigEndian(92) && std::uintmax_t(pages) * pageSize > size)
        return Status::failure(Fault::Unreadable, "the journal " + file +
                                                      " was cut off (it is shorter than it says); "
                                                      "it is left as it is");
    return checkForm(file, application, version);
}

Status prepareSchema(Connection& db, SealedForm& form, bool fresh) {
    const std::string& file = db.file();
    // Deleted values are overwritten, so none stays readable in the file.
    if (!db.exec("PRAGMA secure_delete = ON")) return db.failed("opened");
    // A save's entries are written in one transaction; a cache that holds its pages keeps SQLite from spilling
    // them to the file (and reading them back) on the way. Taken only as pages are used.
    if (!db.exec("PRAGMA cache_size = -65536")) return db.failed("opened");
    int version = 0;
    bool tables = false, ours = false;
    {
        Statement q(db.handle(), "PRAGMA user_version");
        if (q.step() != SQLITE_ROW) return db.failed("read");
        version = static_cast<int>(q.integer(0));
        // Anything in the schema (a table, a view, a trigger) says the file is not new.
        Statement names(db.handle(), "SELECT type, name FROM sqlite_master");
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
                return notAJournal(file, "it holds a " + type + " (\"" + printable(name) + "\") that no journal has");
        }
        if (rc != SQLITE_DONE) return db.failed("read");
        Statement application(db.handle(), "PRAGMA application_id");
        if (application.step() != SQLITE_ROW) return db.failed("read");
        // Read again now that SQLite has the file: a rollback it played back may have changed the header.
        if (Status checked = checkForm(file, application.integer(0), version); !checked.ok()) return checked;
        ours = (profile && entry) || application.integer(0) == kApplicationId;
    }
    if (tables && !ours) return notAJournal(file, "it holds tables of another program");
    if (!tables) {
        // An SQLite file with nothing in it: one this program made and stopped before its first write is empty
        // (no byte at all), so a file that says otherwise was made by another program.
        if (!fresh) return notAJournal(file, "it is another program's empty SQLite file");
        fresh = true;
    }
    if (!fresh) {
        Statement row(db.handle(), "SELECT sealed FROM form WHERE id = 1");
        const int rc = row.ok() ? row.step() : SQLITE_DONE; // the earliest form had no `form` table
        if (rc == SQLITE_ROW)
            form.setSealed(row.integer(0) != 0);
        else if (rc != SQLITE_DONE)
            return db.failed("read");
    }
    if (fresh || version < kJournalForm) {
        if (form.sealed() && form.databaseKey()) {
            if (Status unwrapped = form.unwrapKey(db); !unwrapped.ok()) return unwrapped;
        }
        if (form.sealed() && !form.hasKey()) return {}; // brought to this form once its key is there
        if (Status migrated = migrate(db, form, fresh ? kJournalForm : version); !migrated.ok()) return migrated;
    }
    return {};
}

// A sealed journal's values are sealed anew, bound to their rows and padded.
Status migrate(Connection& db, SealedForm& form, int from) {
    if (Status began = db.begin("brought up to date"); !began.ok()) return began;
    if (Status migrated = migrateRows(db, form, from); !migrated.ok()) return db.rollback(migrated);
    return db.commit("brought up to date");
}

Expected<int> formOf(Connection& db) {
    Statement version(db.handle(), "PRAGMA user_version");
    if (version.step() != SQLITE_ROW) return db.failed("read");
    return static_cast<int>(version.integer(0));
}

} // namespace qm
