// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's search index: an SQLite FTS5 table of each entry's words (its label, without the note) and
// its note, split into words by model/SearchText.h's rules (a tokenizer of this program's, registered on every
// connection that opens a journal). It keeps no copy of the texts (contentless), only the words' places.
//
// A plain journal keeps it in its own file, written in the same transaction as the entries, so it is exact at
// any stop; it is made at the first search. A sealed journal keeps none on disk: its index is made in memory
// for the session.
#include "base/Status.h"
#include "journal/Sqlite.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::searchindex {

// The form of the index's words: raised whenever the words an entry gives (its label, or how a text is split
// into words) change, so that an index made by an earlier program is made anew rather than trusted.
inline constexpr std::int64_t kWordsForm = 1;

// Makes the tokenizer known to the connection (before any statement touches the index).
Status addTokenizer(sqlite::Connection& db);
// The largest entry id the index holds every entry up to, when the connection's database holds an index of
// this form (none: no index, one of another form, or a table of that name this program did not make).
Expected<std::optional<std::int64_t>> indexedUpTo(sqlite::Connection& db);
// Whether that index holds every entry the journal has (one written by anything else is not in it).
Expected<bool> isCurrent(sqlite::Connection& db);
// Drops any index and makes an empty one, inside the caller's transaction; it holds the entries up to one
// only once markUpTo() says so (the caller fills it first, and says so again after each write it indexes).
Status create(sqlite::Connection& db);
Status markUpTo(sqlite::Connection& db, std::int64_t entry);
// Drops the index, inside the caller's transaction (sealing: no word may stay in the file).
Status drop(sqlite::Connection& db);

// Entries' rows, added, or removed with the very texts they were added with; the statements are prepared once.
class Rows {
public:
    explicit Rows(sqlite::Connection& db);
    Status add(std::int64_t entry, std::string_view words, std::string_view note);
    Status remove(std::int64_t entry, std::string_view words, std::string_view note);

private:
    sqlite::Connection& db_;
    sqlite::Statement add_, remove_;
};

// The entries that match an FTS5 expression (search::matchExpression), newest (highest id) first, until
// `each` returns false.
Status matching(sqlite::Connection& db, const std::string& expression,
                const std::function<Expected<bool>(std::int64_t entry)>& each);

} // namespace qm::searchindex
