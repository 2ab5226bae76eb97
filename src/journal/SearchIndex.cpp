// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/SearchIndex.h"

#include "model/SearchText.h"

#include <sqlite3.h>

namespace qm::searchindex {

namespace {

using sqlite::Statement;

constexpr const char* kTokenizer = "quillmark";

// The tokenizer keeps no state: any pointer that is not null stands for it.
int createTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    static int instance = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) {}

int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
    int rc = SQLITE_OK;
    if (length <= 0) return rc;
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
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(q, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(q);
    }
    sqlite3_finalize(q);
    if (!api) return Status::failure(Fault::Unreadable, "this SQLite has no full-text search (FTS5)");
    static fts5_tokenizer tokenizer{createTokenizer, deleteTokenizer, tokenize};
    if (api->xCreateTokenizer(api, kTokenizer, nullptr, &tokenizer, nullptr) != SQLITE_OK)
        return db.failed("given its search");
    return {};
}

Expected<bool> isCurrent(sqlite::Connection& db) {
    Statement q(db.handle(), "SELECT words FROM search_form WHERE id = 1");
    const int rc = q.step();
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return db.failed("read");
    return q.integer(0) == kWordsForm;
}

Status create(sqlite::Connection& db) {
    if (Status dropped = drop(db); !dropped.ok()) return dropped;
    const std::string make = std::string("CREATE VIRTUAL TABLE search USING fts5(words, note, content='', "
                                         "tokenize='") +
                             kTokenizer + "')";
    if (!db.exec(make.c_str())) return db.failed("indexed");
    return {};
}

Status markCurrent(sqlite::Connection& db) {
    Statement q(db.handle(), "INSERT OR REPLACE INTO search_form (id, words) VALUES (1, ?)");
    if (!q.bind(1, kWordsForm).run()) return db.failed("indexed");
    return {};
}

Status drop(sqlite::Connection& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS search_form (id INTEGER PRIMARY KEY CHECK (id = 1), words INTEGER "
                 "NOT NULL); DELETE FROM search_form; DROP TABLE IF EXISTS search"))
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
        if (!more.ok()) return more.status();
        if (!*more) return {};
    }
    if (rc != SQLITE_DONE) return db.failed("searched");
    return {};
}

} // namespace qm::searchindex
