// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every file a database has, named here and nowhere else: those beside it that are its name and an ending
// (its journal, the journal's own files and its waiting entries, the sync folder's store and listing), its
// backups, its lock file, and the temporary files a save makes. What makes one of these files, moves them with
// the database, or refuses a database's name that one of them takes, asks this header for the name.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The longest name a folder takes for one file: bytes on Linux, UTF-16 units on Windows.
inline constexpr std::size_t kMaxFileNameLength = 255;
// A file's name (no folder) as this platform counts it against kMaxFileNameLength.
std::size_t fileNameLength(std::string_view fileName);
// "N bytes" or "N characters", with how a name's letters count, for a message.
std::string fileNameLengthText(std::size_t length);

// The journal: an SQLite file beside the database ("NAME.journal").
std::string journalFileOf(const std::string& database);
// Entries whose database was saved while its journal could not be written wait here for the journal's next
// use, so that none goes missing from the history ("NAME.journal-pending").
std::string journalPendingFileOf(const std::string& database);
// SQLite's own files beside a file of its: the rollback journal ("-journal"), the write-ahead log ("-wal")
// and its index ("-shm").
enum class SqliteSide { RollbackJournal, Log, LogIndex };
inline constexpr SqliteSide kSqliteSides[] = {SqliteSide::RollbackJournal, SqliteSide::Log, SqliteSide::LogIndex};
std::string sqliteSideFileOf(const std::string& sqliteFile, SqliteSide side);
// The sync folder's store of every change this machine knows ("NAME.sync"), and what the folder held at the
// last merge ("NAME.sync-seen").
std::string syncStoreFileOf(const std::string& database);
std::string syncSeenFileOf(const std::string& database);
// A merge's store, written before the database takes the merge ("NAME.sync-merged"), and the digest of the table
// that merge makes ("NAME.sync-table"): it takes the store's place once the database holds that table.
std::string syncMergedFileOf(const std::string& database);
std::string syncMergedTableFileOf(const std::string& database);

// The files that go with a database to a new name, in the order they go: SQLite's files first and the journal
// after them (a rollback journal that arrives before its file is never read without it), the waiting entries,
// the store and the listing. Every name has them in the same order, so that the nth of one database goes to the
// nth of another.
std::vector<std::string> followingFilesOf(const std::string& database);

// Every file of a database that a file the user names (a PDF) must never take the place of: the database, its
// lock, the files that follow it (the journal and its own files, the store), and the backups it has.
std::vector<std::string> filesNeverWrittenOver(const std::string& database);

// The `number`th backup of a file ("NAME.backup" for the first, then "NAME.backup-2", ...), its name cut
// (never inside a character) so that the ending fits in kMaxFileNameLength bytes however long the file's is.
std::string backupFileOf(const std::string& file, int number);
// Whether a file name (no folder) has that form: it ends in ".backup" or ".backup-" and digits.
bool isBackupName(std::string_view fileName);

// The lock file beside a database (symbolic links followed): ".quillmark-", 16 hex digits of a hash of the
// database's file name, ".lock"; short whatever the database's name is.
std::string lockFileOf(const std::string& database);
// Whether a file name (no folder) has that form.
bool isLockFileName(std::string_view fileName);

// A save's temporary file, beside the file it replaces until it takes that file's name. On Linux
// ".quillmark-saving-", a tag of the file's name (8 hex digits), "-" and six characters of mkstemp's, so that it
// fits wherever the file's name fits; on Windows the file's name, ".saving-", the process's id, "-" and a count.
inline constexpr std::string_view kPosixTemporaryStart = ".quillmark-saving-";
inline constexpr std::string_view kWindowsTemporaryMark = ".saving-";
// The beginning of the names of the temporary files a write of `file` makes beside it, on this platform.
std::string temporaryPrefixOf(const std::string& path);
// The longest name (no folder) a temporary file of `file` can take on this platform.
std::string longestTemporaryNameOf(const std::string& file);
// Whether a file name (no folder) has either platform's form, and would be removed as what a stopped save left.
bool isTemporaryName(std::string_view fileName);

// A kind of file a database keeps beside it under its name and an ending, with what the file is, in words.
struct FileEnding {
    std::string ending;
    std::string_view what;
};
// Every such ending (letter case as written): those of followingFilesOf, each once.
std::vector<FileEnding> databaseFileEndings();

// The names (no folder) of every file beside a database whose name grows with the database's (the database's
// own and its temporary files included): the longest of them is the longest name the database makes.
std::vector<std::string> namesBesideOf(const std::string& database);

} // namespace qm
