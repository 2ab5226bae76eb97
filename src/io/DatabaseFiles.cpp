// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseFiles.h"

#include "io/FileIo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace qm {

namespace {

// The lock file's name is kLockStart, 16 hex digits and kLockEnding: 11 + 16 + 5 = 32 bytes, the
// exact length isLockFileName asks for.
constexpr std::string_view kJournalEnding = ".journal", kPendingEnding = ".journal-pending";
constexpr std::string_view kStoreEnding = ".sync", kSeenEnding = ".sync-seen", kMergedEnding = ".sync-merged",
                           kMergedTableEnding = ".sync-table";
constexpr std::string_view kBackupEnding = ".backup";
constexpr std::string_view kLockStart = ".quillmark-", kLockEnding = ".lock";

// In the order of SqliteSide.
constexpr std::string_view kSqliteEndings[] = {"-journal", "-wal", "-shm"};

// Lower-case only, as lockFileOf's "%016llx" writes the digits, so a name with upper-case hex is
// not taken for a lock file.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

std::string journalFileOf(const std::string& database) {
    return database + std::string(kJournalEnding);
}

std::string journalPendingFileOf(const std::string& database) {
    return database + std::string(kPendingEnding);
}

std::string sqliteSideFileOf(const std::string& sqliteFile, SqliteSide side) {
    // The enum's value indexes kSqliteEndings, so the two must stay in the same order: Log gives
    // "-wal", so "x.journal" gives "x.journal-wal".
    return sqliteFile + std::string(kSqliteEndings[static_cast<std::size_t>(side)]);
}

std::string syncStoreFileOf(const std::string& database) {
    return database + std::string(kStoreEnding);
}

std::string syncSeenFileOf(const std::string& database) {
    return database + std::string(kSeenEnding);
}

std::string syncMergedFileOf(const std::string& database) {
    return database + std::string(kMergedEnding);
}

std::string syncMergedTableFileOf(const std::string& database) {
    return database + std::string(kMergedTableEnding);
}

std::vector<std::string> followingFilesOf(const std::string& database) {
    std::vector<std::string> files;
    // SQLite's files of the journal (for "db": "db.journal-journal", "db.journal-wal",
    // "db.journal-shm") go first, before the journal they belong to.
    for (SqliteSide side : kSqliteSides)
        files.push_back(sqliteSideFileOf(journalFileOf(database), side));
    files.push_back(journalFileOf(database));
    files.push_back(journalPendingFileOf(database));
    files.push_back(syncStoreFileOf(database));
    files.push_back(syncSeenFileOf(database));
    files.push_back(syncMergedTableFileOf(database));
    files.push_back(syncMergedFileOf(database));
    return files;
}

std::vector<std::string> filesNeverWrittenOver(const std::string& database) {
    std::vector<std::string> files = followingFilesOf(database);
    files.push_back(database);
    files.push_back(lockFileOf(database));
    // The backups there are: a name taken by none yet holds nothing to lose.
    for (int n = 1; fileExists(backupFileOf(database, n)); ++n)
        files.push_back(backupFileOf(database, n));
    return files;
}

std::vector<FileEnding> databaseFileEndings() {
    // Built from an empty database name, so each entry holds the ending alone, such as ".journal"
    // or ".journal-shm".
    std::vector<FileEnding> endings{{journalFileOf(""), "the name of a database's journal"}};
    for (SqliteSide side : kSqliteSides)
        endings.push_back({sqliteSideFileOf(journalFileOf(""), side), "the name of one of a journal's own files"});
    endings.push_back({journalPendingFileOf(""), "the name of the entries waiting for a journal"});
    endings.push_back({syncStoreFileOf(""), "the name of a database's store of changes"});
    endings.push_back({syncSeenFileOf(""), "the name of a database's store of changes"});
    endings.push_back({syncMergedTableFileOf(""), "the name of a database's store of changes"});
    endings.push_back({syncMergedFileOf(""), "the name of a database's store of changes"});
    return endings;
}

std::string backupFileOf(const std::string& file, int number) {
    const std::filesystem::path path = pathOf(file);
    const std::string base = nameOf(path.filename());
    // The first backup has no number; from the second on, "-N" follows, so number 3 gives
    // ".backup-3".
    const std::string ending = std::string(kBackupEnding) + (number > 1 ? "-" + std::to_string(number) : "");
    // Bytes of the name kept so that name and ending together stay within 255: a 300-byte name
    // with ".backup" (7 bytes) keeps 248. The inner min keeps the subtraction from wrapping below
    // zero.
    std::size_t keep = std::min(base.size(), kMaxFileNameLength - std::min(ending.size(), kMaxFileNameLength));
    // Never inside a character: back to the first byte of one the cut would split.
    for (int back = 0;
         back < 3 && keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80; ++back)
        --keep;
    // The cut name and ending are joined back onto the file's own folder.
    return nameOf(path.parent_path() / pathOf(base.substr(0, keep) + ending));
}

bool isBackupName(std::string_view name) {
    if (name.ends_with(kBackupEnding)) return true;
    // For "a.backup-12", this finds the '-'; at least one digit must follow it ("a.backup-"
    // fails), and what comes before it must end in ".backup".
    const std::size_t dash = name.find_last_not_of("0123456789");
    return dash != std::string_view::npos && dash + 1 < name.size() && name[dash] == '-' &&
           name.substr(0, dash).ends_with(kBackupEnding);
}

std::string lockFileOf(const std::string& database) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are followed first, so a database opened through a link and through its target share
    // one lock file, in the target's folder. Only the file's name is hashed; the folder holds the
    // lock file.
    fs::path file = fs::absolute(pathOf(resolveLinks(database)), ec).lexically_normal();
    // A short name whatever the database's length: FNV-1a of its file name.
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : nameOf(file.filename()))
        hash = (hash ^ c) * 1099511628211ULL;
    char digits[17];
    // Zero-padded to exactly 16 digits, so every lock name has the same length; the 17th byte
    // holds the terminating NUL.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return nameOf(file.parent_path() / pathOf(std::string(kLockStart) + digits + std::string(kLockEnding)));
}

bool isLockFileName(std::string_view name) {
    // The length is checked first, so the substr below always takes 16 bytes between the start and
    // the ending.
    if (name.size() != kLockStart.size() + 16 + kLockEnding.size() || !name.starts_with(kLockStart) ||
        !name.ends_with(kLockEnding))
        return false;
    const std::string_view hash = name.substr(kLockStart.size(), 16);
    return std::all_of(hash.begin(), hash.end(), isHexDigit);
}

bool isTemporaryName(std::string_view name) {
    // The POSIX form must open the name, but the Windows mark follows the file's own name, so it
    // is looked for anywhere; both forms are matched on either platform.
    return name.starts_with(kPosixTemporaryStart) || name.find(kWindowsTemporaryMark) != std::string_view::npos;
}

std::vector<std::string> namesBesideOf(const std::string& database) {
    std::vector<std::string> files = followingFilesOf(database);
    files.push_back(database);
    // Only the first backup is listed: its ending, ".backup", is the shortest one a backup takes.
    files.push_back(backupFileOf(database, 1));
    std::vector<std::string> names;
    for (const std::string& file : files) {
        names.push_back(nameOf(pathOf(file).filename()));
        // Each file adds its own name and the longest name a temporary file of it can take.
        names.push_back(longestTemporaryNameOf(file));
    }
    return names;
}

} // namespace qm
