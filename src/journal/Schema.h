// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's file as SQLite keeps it: what may be opened as a journal at all, its tables, and the earlier
// forms brought to this one.
#include "base/Status.h"
#include "journal/SealedForm.h"
#include "journal/Sqlite.h"

#include <cstdint>
#include <string>

namespace qm {

// The form this program writes (PRAGMA user_version); earlier forms are brought to it at their first use, a
// later one is refused and left as it is.
// 2: deletions keep their record, restored profiles go on with their history, any change can be undone.
// 3: a search index of the entries may be kept in the file, which an earlier program would not keep exact.
// 4: an import marks each profile it added or updated (with the card's uid), which an earlier program would read
//    as a damaged entry.
// 5: a large import's added entries may be kept in one row of `bulk`, which an earlier program would not read.
inline constexpr int kJournalForm = 5;

// The largest entry id the journal has given, in a row of its own or in a bulk row; 0 for none.
inline constexpr const char* kLastEntrySql =
    "SELECT MAX(IFNULL((SELECT MAX(id) FROM entry), 0), IFNULL((SELECT MAX(last) FROM bulk), 0))";

// What is at the journal's name before SQLite opens it: a new private file (made when `create`; `fresh` then
// says so), or an existing regular file that is an SQLite file of a journal's form. Nothing else is opened,
// so a pipe, a folder, a link or another program's file is never waited on, followed or changed.
Status checkJournalFile(const std::string& file, bool create, bool& fresh);
// Makes a new file a journal, or checks that an existing one is one, and brings an earlier form to this one
// (a sealed one once its key is there). Sets the form the file has.
Status prepareSchema(sqlite::Connection& db, SealedForm& form, bool fresh);
// Brings the journal from the earlier form `from` to this one, in one transaction.
Status migrate(sqlite::Connection& db, SealedForm& form, int from);
// The form the open file says it has.
Expected<int> formOf(sqlite::Connection& db);

} // namespace qm
