// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names a database's name must never take, and the journal's files going with a database to a new name.
// The names of a database's files themselves are io/DatabaseFiles.h's.
#include "base/Status.h"

#include <string>
#include <vector>

namespace qm {

// Fault::Invalid when the file name is one a database's own files take (io/DatabaseFiles.h): a journal's or one
// of its files', the store's, a backup's, a lock file's or a save's temporary file's. A database under such a
// name would be moved, replaced, locked or removed as that file. Letter case is not told apart, as Windows does
// not; a name or a folder's name in it ending in a dot or a blank is refused on every platform, as Windows would
// drop them. So is a name whose longest file beside it would not fit in a folder (kMaxFileNameLength), with how
// long it may be: every save under it would fail.
Status checkDatabaseName(const std::string& name);

// Fault::Refused when the database `databaseFile` (as its name is stored: relative names are in the current
// folder) would lie in the sync folder `syncFolder`: the folder it is in, its data folder, is the sync folder or
// inside it. A sync tool would carry the database, its journal and its store to every machine, where they would
// be overwritten by another machine's files of the same names. Links are followed, so another name for the same
// folder is refused too.
Status checkSyncFolderPlace(const std::string& syncFolder, const std::string& databaseFile);

// Whether the journal's files (followingFilesOf) of the database `before` can follow it to `after`, and those of a
// file at `after` go with its backup (`backup` as it will be named; empty: no file is replaced). Asked before the
// database is written: Fault::Refused, and nothing was changed.
Status checkJournalCanFollow(const std::string& before, const std::string& after, const std::string& backup);
// Moves them, after the database was written under its new name (`backup`: as it was named). On failure,
// those of `before` moved already go back, and the message says what did not follow and where the journal is
// (Fault::WriteFailed), to be told after the words that the database was saved under its new name.
Status moveJournal(const std::string& before, const std::string& after, const std::string& backup);

} // namespace qm
