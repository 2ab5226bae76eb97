// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Sqlite.h"

#include <sqlite3.h>

#include <climits>

namespace qm::sqlite {

Status Connection::open(const std::string& file, std::chrono::milliseconds busyWait) {
    // Any open handle and its reused statements go first. Without SQLITE_OPEN_CREATE a missing
    // file is a failure, and NOFOLLOW refuses a path that is a symbolic link.
    close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it carries the message; a
        // null one means no memory. Either way it is closed.
        Status cannot = Status::failure(Fault::WriteFailed, "the journal " + file + " could not be opened: " +
                                                                (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close(db);
        return cannot;
    }
    db_ = db;
    file_ = file;
    // A locked file is waited on for up to `busyWait` before a statement gives up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, static_cast<int>(busyWait.count()));
    return {};
}

Status Connection::openInMemory() {
    close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Nothing of it may reach a temporary file either.
    if (rc != SQLITE_OK || sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status cannot = Status::failure(Fault::Unreadable, std::string("no memory for the search's index: ") +
                                                               (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close(db);
        return cannot;
    }
    db_ = db;
    file_ = "(in memory)";
    return {};
}

void Connection::close() {
    // Statements are finalized before the connection, since sqlite3_close will not close a
    // connection whose statements are still live.
    for (sqlite3_stmt*& q : reused_)
        sqlite3_finalize(q);
    reused_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    transactionKeptOpen_ = false;
}

bool Connection::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

Status Connection::failedWith(int rc, const std::string& doing) const {
    const std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // Extended codes are cut to their primary one: SQLITE_BUSY_SNAPSHOT (517) & 0xFF is 5,
    // SQLITE_BUSY, so it is reported as Busy.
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

Status Connection::failed(const std::string& doing) const {
    // With no handle there is no code to read, so it is reported as out of memory.
    return failedWith(db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM, doing);
}

Status Connection::begin(const std::string& doing) {
    // Inside a transaction kept open this nests as a savepoint. Otherwise IMMEDIATE takes the
    // write lock at once, so another writer is met here rather than in the middle of the writes.
    return exec(transactionKeptOpen_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE") ? Status{} : failed(doing);
}

Status Connection::commit(const std::string& doing) {
    if (exec(transactionKeptOpen_ ? "RELEASE step" : "COMMIT")) return {};
    return rollback(failed(doing));
}

Status Connection::rollback(Status why) {
    // A transaction SQLite ended itself (after some failures it does) leaves nothing to take back.
    const bool undone = transactionKeptOpen_ ? exec("ROLLBACK TO step") && exec("RELEASE step")
                                             : exec("ROLLBACK") || sqlite3_get_autocommit(db_) != 0;
    if (undone) return why;
    return Status::failure(why.ok() ? Fault::WriteFailed : why.kind(),
                           why.message() + "; nor could its change be taken back (" + sqlite3_errmsg(db_) + ")");
}

sqlite3_stmt* Connection::reusedStatement(std::size_t which, const char* sql) {
    // Slots are prepared when first asked for and kept until close(). One that fails to prepare
    // stays null and is prepared again at the next call.
    if (which >= reused_.size()) reused_.resize(which + 1, nullptr);
    sqlite3_stmt*& slot = reused_[which];
    if (!slot && sqlite3_prepare_v2(db_, sql, -1, &slot, nullptr) != SQLITE_OK) {
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    // An owned statement is finalized; a borrowed one is only reset and cleared, so its next user
    // gets it clean.
    if (owned_)
        sqlite3_finalize(stmt_);
    else if (stmt_ && resetWhenDone_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int i, std::int64_t v) {
    return bound(sqlite3_bind_int64(stmt_, i, v));
}

Statement& Statement::bind(int i, std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return bound(SQLITE_TOOBIG);
    // An empty view's data may be null, and a null pointer binds SQL NULL, so an empty blob is
    // bound from "" instead. Lengths past INT32_MAX cannot be passed as an int.
    return bound(sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT));
}

Statement& Statement::bindText(int i, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return bound(SQLITE_TOOBIG);
    return bound(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Statement& Statement::bindSealed(int i, const std::optional<std::string>& sealed) {
    if (sealed) return bind(i, *sealed);
    return bound(sqlite3_bind_null(stmt_, i));
}

int Statement::step() {
    if (!stmt_) return SQLITE_ERROR;
    // A failed bind is reported here in place of running the statement, then forgotten, so the
    // next use starts afresh.
    if (bindError_ != SQLITE_OK) {
        const int rc = bindError_;
        bindError_ = SQLITE_OK;
        sqlite3_clear_bindings(stmt_);
        return rc;
    }
    return sqlite3_step(stmt_);
}

bool Statement::run() {
    // True only on SQLITE_DONE: a statement that yields a row counts as failed.
    const bool done = step() == SQLITE_DONE;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return done;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

std::int64_t Statement::integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string Statement::bytes(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    // A NULL column reads as an empty string; the length is asked for after the blob, as SQLite
    // requires.
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

Statement& Statement::bound(int rc) {
    // Only the first bind error is kept.
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
    return *this;
}

namespace {

// Three columns and two rows give " VALUES (?, ?, ?), (?, ?, ?)".
std::string valuesClause(int columns, int rows) {
    std::string group = "(?";
    for (int c = 1; c < columns; ++c)
        group += ", ?";
    group += ")";
    std::string all = " VALUES " + group;
    for (int r = 1; r < rows; ++r)
        all += ", " + group;
    return all;
}

} // namespace

ChunkedInsert::ChunkedInsert(sqlite3* db, std::string_view head, int columns, Bind bind)
    : one_(db, (std::string(head) + valuesClause(columns, 1)).c_str()),
      many_(db, (std::string(head) + valuesClause(columns, kChunk)).c_str()), columns_(columns),
      bind_(std::move(bind)) {}

bool ChunkedInsert::add(std::size_t row) {
    waiting_.push_back(row);
    // Rows wait until kChunk of them can go in one statement; until then this returns true.
    if (waiting_.size() < static_cast<std::size_t>(kChunk)) return true;
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        bind_(many_, static_cast<int>(i) * columns_ + 1, waiting_[i]);
    waiting_.clear();
    return many_.run();
}

bool ChunkedInsert::flush() {
    // Leftover rows go one at a time. After a failure they stay waiting.
    for (std::size_t row : waiting_) {
        bind_(one_, 1, row);
        if (!one_.run()) return false;
    }
    waiting_.clear();
    return true;
}

} // namespace qm::sqlite
