// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/SearchIndex.h"

#include "journal/Schema.h"

#include "model/SearchText.h"

#include <sqlite3.h>

#include <optional>

namespace qm::searchindex {

namespace {

using sqlite::Statement;

// The name FTS5 looks the tokenizer up by when kCreate's table is made or opened; a table naming a
// tokenizer the connection was not given fails to be created or read.
constexpr const char* kTokenizer = "quillmark"; // as kCreate names it

// The tokenizer keeps no state: any pointer that is not null stands for it.
int createTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    // A static's address lasts as long as the program, so one pointer serves every connection and
    // every table, and deleteTokenizer has nothing to free.
    static int instance = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) {}

int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
    // The first code `token` returns other than SQLITE_OK is kept and every later word is skipped,
    // since forEachWord runs on to the end of the text; that code is what FTS5 gets back.
    int rc = SQLITE_OK;
    if (length <= 0) return rc;
    // Each word is handed over folded, with `begin` and `end` as byte offsets into the original
    // text; flags 0 give no colocated tokens.
    search::forEachWord(std::string_view(text, static_cast<std::size_t>(length)),
                        [&](std::string_view folded, std::size_t begin, std::size_t end) {
                            if (rc == SQLITE_OK)
                                rc = token(context, 0, folded.data(), static_cast<int>(folded.size()),
                                           static_cast<int>(begin), static_cast<int>(end));
                        });
    return rc;
}

} // namespace

Status addTokenizer(sqlite::Connection& db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* q = nullptr;
    // FTS5 hands out its API only this way: `fts5()` writes its pointer into a pointer bound with
    // the type "fts5_api_ptr". Without FTS5 the prepare fails and `api` stays null.
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(q, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(q);
    }
    sqlite3_finalize(q);
    if (!api) return Status::failure(Fault::Unreadable, "this SQLite has no full-text search (FTS5)");
    // One table of the three functions for every connection; no user data and no destroy callback,
    // as the tokenizer keeps no state.
    static fts5_tokenizer tokenizer{createTokenizer, deleteTokenizer, tokenize};
    if (api->xCreateTokenizer(api, kTokenizer, nullptr, &tokenizer, nullptr) != SQLITE_OK)
        return db.failed("given its search");
    return {};
}

// The index exactly as this program makes it: one put there by anything else is no index of its.
constexpr const char* kCreate =
    "CREATE VIRTUAL TABLE search USING fts5(words, note, content='', columnsize=0, tokenize='quillmark')";

Expected<std::optional<std::int64_t>> indexedUpTo(sqlite::Connection& db) {
    Statement tables(db.handle(), "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name IN "
                                  "('search', 'search_form')");
    bool index = false, form = false;
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW) {
        // sqlite_master keeps the CREATE text as it was written, so only a table made from kCreate
        // itself counts as the index.
        index = index || (tables.bytes(0) == "search" && tables.bytes(1) == kCreate);
        form = form || tables.bytes(0) == "search_form";
    }
    if (rc != SQLITE_DONE) return db.failed("read");
    if (!index || !form) return std::optional<std::int64_t>();
    Statement q(db.handle(), "SELECT words, upTo FROM search_form WHERE id = 1");
    rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
    if (rc != SQLITE_ROW) return db.failed("read");
    // An index of another words form gives none, so the caller makes it anew.
    if (q.integer(0) != kWordsForm) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(q.integer(1));
}

Expected<bool> isCurrent(sqlite::Connection& db) {
    Expected<std::optional<std::int64_t>> upTo = indexedUpTo(db);
    if (!upTo.ok()) return upTo.status();
    if (!*upTo) return false;
    Statement last(db.handle(), kLastEntrySql);
    if (last.step() != SQLITE_ROW) return db.failed("read");
    // Current only when equal: an index marked up to 40 while the last entry is 42 is not.
    return last.integer(0) == **upTo;
}

Status create(sqlite::Connection& db) {
    // Dropping first also leaves search_form empty, so until markUpTo() runs, indexedUpTo()
    // reports no index for the new table.
    if (Status dropped = drop(db); !dropped.ok()) return dropped;
    if (!db.exec(kCreate)) return db.failed("indexed");
    return {};
}

Status markUpTo(sqlite::Connection& db, std::int64_t entry) {
    // The CHECK on id keeps search_form to this one row, which REPLACE overwrites.
    Statement q(db.handle(), "INSERT OR REPLACE INTO search_form (id, words, upTo) VALUES (1, ?, ?)");
    if (!q.bind(1, kWordsForm).bind(2, entry).run()) return db.failed("indexed");
    return {};
}

Status drop(sqlite::Connection& db) {
    // The three statements run in order and stop at the first failure; search_form is made here
    // when missing, so markUpTo() always has a table to write to.
    if (!db.exec("CREATE TABLE IF NOT EXISTS search_form (id INTEGER PRIMARY KEY CHECK (id = 1), words INTEGER "
                 "NOT NULL, upTo INTEGER NOT NULL); DELETE FROM search_form; DROP TABLE IF EXISTS search"))
        return db.failed("indexed");
    return {};
}

Rows::Rows(sqlite::Connection& db)
    : db_(db), add_(db.handle(), "INSERT INTO search (rowid, words, note) VALUES (?, ?, ?)"),
      remove_(db.handle(), "INSERT INTO search (search, rowid, words, note) VALUES ('delete', ?, ?, ?)") {}

Status Rows::add(std::int64_t entry, std::string_view words, std::string_view note) {
    if (!add_.bind(1, entry).bindText(2, words).bindText(3, note).run()) return db_.failed("indexed");
    return {};
}

Status Rows::remove(std::int64_t entry, std::string_view words, std::string_view note) {
    if (!remove_.bind(1, entry).bindText(2, words).bindText(3, note).run()) return db_.failed("indexed");
    return {};
}

Status matching(sqlite::Connection& db, const std::string& expression,
                const std::function<Expected<bool>(std::int64_t entry)>& each) {
    Statement q(db.handle(), "SELECT rowid FROM search WHERE search MATCH ? ORDER BY rowid DESC");
    q.bindText(1, expression);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Expected<bool> more = each(q.integer(0));
        // An error from `each` ends the search with that error, and false ends it without one; a
        // malformed expression shows up as a failed step.
        if (!more.ok()) return more.status();
        if (!*more) return {};
    }
    if (rc != SQLITE_DONE) return db.failed("searched");
    return {};
}

} // namespace qm::searchindex
