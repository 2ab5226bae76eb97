// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's use of SQLite: a connection whose every step is checked and whose every failure is told in the
// journal's words, its transactions, and prepared statements that bind, step and read with no failure lost.
// SQLite's own header stays in the files that step: this one names only its handles.
#include "base/Status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qm::sqlite {

// The journal's file opened by SQLite.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens `file`, already known to be one to open: read and write, never through a link; a use waits up to
    // `busyWait` for another process to let go of it.
    Status open(const std::string& file, std::chrono::milliseconds busyWait);
    // A database of this process's memory only, never in a file: a sealed journal's search index.
    Status openInMemory();
    // Closes it, with the statements it reuses.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& file() const { return file_; }

    bool exec(const char* sql);
    // Rows the last statement changed.
    int changes() const;
    // The failure SQLite's last error (or `rc`) is: busy, damaged, else not written, with its reason.
    Status failed(const std::string& doing) const;
    Status failedWith(int rc, const std::string& doing) const;

    // A write transaction: taken at once (so a busy file is told before anything is done), or a savepoint
    // inside a transaction kept open.
    Status begin(const std::string& doing);
    Status commit(const std::string& doing);
    // Takes back the open transaction (or the savepoint) after the failure `why`, and returns `why`, with a
    // roll-back that failed told too: the transaction is then still open, and the next write is refused.
    Status rollback(Status why);
    // A transaction kept open across more than one step (the sealing's, across the database's save): begin(),
    // commit() and rollback() then take, release and take back a savepoint inside it.
    void keepTransactionOpen(bool open) { transactionKeptOpen_ = open; }
    bool transactionKeptOpen() const { return transactionKeptOpen_; }

    // The statement `which` (the caller's number for it), prepared for this connection at its first use and
    // kept until the connection closes: for the queries asked once for every entry; nullptr if it cannot be.
    sqlite3_stmt* reusedStatement(std::size_t which, const char* sql);

private:
    sqlite3* db_ = nullptr;
    std::string file_;
    bool transactionKeptOpen_ = false;
    std::vector<sqlite3_stmt*> reused_;
};

// One prepared statement, finalized on every way out; a failed preparation makes every step fail.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    // One prepared and kept elsewhere: reset when done with, so that it holds no read lock between uses.
    explicit Statement(sqlite3_stmt* kept, bool resetWhenDone = true)
        : stmt_(kept), owned_(false), resetWhenDone_(resetWhenDone) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* handle() const { return stmt_; }
    // A value that could not be bound (too big, no memory) fails the next step rather than going in as NULL.
    Statement& bind(int i, std::int64_t v);
    Statement& bind(int i, std::string_view bytes);
    Statement& bindText(int i, std::string_view text);
    // A sealed value, or NULL for none (a plain row).
    Statement& bindSealed(int i, const std::optional<std::string>& sealed);
    // SQLITE_ROW, SQLITE_DONE, or the error: busy, locked, I/O, corrupt and full are never "no more rows".
    int step();
    // Steps a statement that returns no rows and makes it ready for the next use.
    bool run();
    // Makes a statement ready to be stepped again from its first row (its values stay bound).
    void reset();
    std::int64_t integer(int col) const;
    bool isNull(int col) const;
    std::string bytes(int col) const;

private:
    Statement& bound(int rc);
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;
    bool resetWhenDone_ = true; // false: a row read from a statement another Statement steps
    int bindError_ = 0;         // SQLITE_OK
};

// Rows added many to a statement: a statement's own cost (its step and reset) is then paid once for a chunk of
// rows rather than for each, which is most of an insert's cost when a save adds hundreds of thousands. A row's
// values are bound when its chunk is full; the rows short of a chunk go one by one.
class ChunkedInsert {
public:
    static constexpr int kChunk = 32;
    using Bind = std::function<void(Statement&, int firstParameter, std::size_t row)>;

    ChunkedInsert(sqlite3* db, std::string_view head, int columns, Bind bind);
    bool ok() const { return one_.ok() && many_.ok(); }
    // Row `row` (the caller's number for it) is added, or waits for its chunk; false when a write failed.
    bool add(std::size_t row);
    // Every waiting row added, one by one (before a query that may read them, and at the end).
    bool flush();

private:
    Statement one_, many_;
    int columns_;
    Bind bind_;
    std::vector<std::size_t> waiting_;
};

} // namespace qm::sqlite
