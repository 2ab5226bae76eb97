// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names a database's own files take beside it (its journal and the journal's files, its backups, its lock
// file), which a database's name must never take; and the journal's files, which go with a database to a new
// name.
#include "base/Status.h"

#include <string>
#include <vector>

namespace qm {

// Fault::Invalid when the file name is one a database's own files take: a journal's or one of its files', a
// backup's or a lock file's. A database under such a name would be moved, replaced or locked as that file.
// Letter case is not told apart, as Windows does not; a name or a folder's name in it ending in a dot or a
// blank is refused on every platform, as Windows would drop them.
Status checkDatabaseName(const std::string& name);

// A database's journal files: SQLite's files beside the journal, the journal, the entries waiting for it. Every
// name has them in the same order, so that the nth of one database goes to the nth of another.
std::vector<std::string> journalFilesOf(const std::string& database);

// Whether the journal files of the database `before` can follow it to `after`, and those of a file at `after`
// go with its backup (`backup` as it will be named; empty: no file is replaced). Asked before the database is
// written: Fault::Refused, and nothing was changed.
Status checkJournalCanFollow(const std::string& before, const std::string& after, const std::string& backup);
// Moves them, after the database was written under its new name (`backup`: as it was named). On failure,
// those of `before` moved already go back, and the message says what did not follow and where the journal is
// (Fault::WriteFailed), to be told after the words that the database was saved under its new name.
Status moveJournal(const std::string& before, const std::string& after, const std::string& backup);

} // namespace qm
