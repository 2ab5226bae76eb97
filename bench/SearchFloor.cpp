// SPDX-License-Identifier: GPL-3.0-or-later
// The search benchmark's floor: the least a program does to answer a query from an FTS5 index of the notes
// (bench_search_data's, SQLite's own tokenizer): open it, ask, print the matching rowids, newest first.
//   bench_search_floor INDEX EXPRESSION [LIMIT]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 3;
    std::string sql = "SELECT rowid FROM notes WHERE notes MATCH ? ORDER BY rowid DESC";
    if (argc > 3) sql += std::string(" LIMIT ") + std::to_string(std::atoi(argv[3]));
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return 3;
    sqlite3_bind_text(q, 1, argv[2], -1, SQLITE_STATIC);
    int rc, rows = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        std::printf("%lld\n", static_cast<long long>(sqlite3_column_int64(q, 0)));
        ++rows;
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) return 3;
    return rows ? 0 : 1;
}
