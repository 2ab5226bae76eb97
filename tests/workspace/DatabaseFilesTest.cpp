// SPDX-License-Identifier: GPL-3.0-or-later
// The names of a database's files, made in one header: each kind's name, the forms the refusal of a database's
// name recognises, the longest name a database makes, and the README's list of the names refused.
#include "TestSupport.h"
#include "io/DatabaseFiles.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>

using namespace qm;

TEST(DatabaseFiles, EachKindOfFileHasItsNameBesideTheDatabase) {
    const std::string db = "dir/db.psf", journal = "dir/db.psf.journal";
    const std::string e = "\xc3\xa9"; // é, two bytes
    std::string accented = "a";       // 251 bytes: a cut at 248 would split the 124th é
    for (int i = 0; i < 125; ++i)
        accented += e;
    struct Case {
        std::string made, expected;
    } cases[] = {
        {journalFileOf(db), journal},
        {journalPendingFileOf(db), "dir/db.psf.journal-pending"},
        {sqliteSideFileOf(journal, SqliteSide::RollbackJournal), "dir/db.psf.journal-journal"},
        {sqliteSideFileOf(journal, SqliteSide::Log), "dir/db.psf.journal-wal"},
        {sqliteSideFileOf(journal, SqliteSide::LogIndex), "dir/db.psf.journal-shm"},
        {syncStoreFileOf(db), "dir/db.psf.sync"},
        {syncSeenFileOf(db), "dir/db.psf.sync-seen"},
        {backupFileOf(db, 1), "dir/db.psf.backup"},
        {backupFileOf(db, 2), "dir/db.psf.backup-2"},
        {backupFileOf(db, 12), "dir/db.psf.backup-12"},
        // A long name is cut for the ending, never inside a letter.
        {backupFileOf("dir/" + std::string(250, 'b'), 1), "dir/" + std::string(248, 'b') + ".backup"},
        {backupFileOf(std::string(250, 'b'), 10), std::string(245, 'b') + ".backup-10"},
        {backupFileOf(accented, 1), accented.substr(0, 247) + ".backup"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made, c.expected);

    // SQLite's files before the journal they belong to, each name's in the same order.
    EXPECT_EQ(followingFilesOf(db),
              (std::vector<std::string>{journal + "-journal", journal + "-wal", journal + "-shm", journal,
                                        journal + "-pending", db + ".sync", db + ".sync-seen", db + ".sync-table",
                                        db + ".sync-merged"}));
    // The refused endings are exactly those files' endings.
    std::vector<std::string> endings;
    for (const FileEnding& ending : databaseFileEndings())
        endings.push_back(db + ending.ending);
    std::vector<std::string> following = followingFilesOf(db);
    std::sort(endings.begin(), endings.end());
    std::sort(following.begin(), following.end());
    EXPECT_EQ(endings, following);
}

TEST(DatabaseFiles, TheFormsOfBackupsLocksAndTemporariesAreRecognised) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path lock = lockFileOf("db.psf");
    EXPECT_TRUE(fs::equivalent(lock.parent_path(), dir.path()));
    EXPECT_EQ(lockFileOf("./db.psf"), lockFileOf((dir.path() / "db.psf").string())); // one lock a database
    EXPECT_NE(lockFileOf("db.psf"), lockFileOf("other.psf"));
    struct Case {
        std::string name;
        bool backup, lock, temporary;
    } cases[] = {
        {fs::path(backupFileOf("db.psf", 1)).filename().string(), true, false, false},
        {fs::path(backupFileOf("db.psf", 7)).filename().string(), true, false, false},
        {lock.filename().string(), false, true, false},
        {temporaryPrefixOf("db.psf") + "a1B2c3", false, false, true},
        {longestTemporaryNameOf("db.psf"), false, false, true},
        {"db.psf.backup-", false, false, false},
        {"db.psf.backup-2x", false, false, false},
        {".quillmark-0123456789ABCDEF.lock", false, false, false}, // the hash is written in small letters
        {"db.psf", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBackupName(c.name), c.backup);
        EXPECT_EQ(isLockFileName(c.name), c.lock);
        EXPECT_EQ(isTemporaryName(c.name), c.temporary);
    }
}

TEST(DatabaseFiles, TheLongestNameADatabaseMakesIsItsJournalsFiles) {
    // On Linux a temporary file's name is short whatever its file's; the journal's files add 16 bytes.
    for (std::size_t length : {1u, 100u, 239u, 300u}) {
        SCOPED_TRACE(length);
        const std::string db = "some/folder/" + std::string(length, 'x');
        std::size_t longest = 0;
        for (const std::string& name : namesBesideOf(db)) {
            EXPECT_EQ(name.find('/'), std::string::npos) << name; // names in the folder, not paths
            longest = std::max(longest, fileNameLength(name));
        }
        EXPECT_EQ(longest, std::max<std::size_t>(length + 16, longestTemporaryNameOf(db).size()));
    }
}

TEST(DatabaseFiles, TheReadmeListsEveryNameADatabaseMayNotTake) {
    const std::string readme = test::readFile(std::string(QM_TEST_DATA) + "/../../README.md");
    const std::size_t start = readme.find("- A new `DatabaseName` may not take");
    ASSERT_NE(start, std::string::npos);
    const std::string list = readme.substr(start, readme.find("\n- ", start + 1) - start);
    std::vector<std::string> named;
    for (const FileEnding& ending : databaseFileEndings())
        named.push_back("`" + ending.ending + "`");
    for (std::string_view form : {kPosixTemporaryStart, kWindowsTemporaryMark})
        named.push_back("`" + std::string(form) + "`");
    // The longest a name may be on Linux: what the longest file beside a long name adds to it, taken from 255.
    const std::string db(300, 'x');
    std::size_t longest = 0;
    for (const std::string& name : namesBesideOf(db))
        longest = std::max(longest, fileNameLength(name));
    named.push_back(std::to_string(kMaxFileNameLength - (longest - db.size())) + " bytes");
    for (const std::string& text : named)
        EXPECT_NE(list.find(text), std::string::npos) << text << " is not in the README's list:\n" << list;
}
