// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/InstanceGuard.h"
#include "settings/SettingsStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qm;

namespace {
// Every test gets its own empty configuration folder, never the user's own.
class SettingsStoreTest : public testing::Test {
protected:
    // The store member is built before SetUp runs, so it must locate its file from XDG_CONFIG_HOME
    // when it is used, not when it is built; that is what puts every file of these tests under
    // dir.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
    test::TempDir dir;
    SettingsStore store;
};
} // namespace

// With no file at all, each read gives its default: an empty database name, the default file name,
// Crypt 0 and a capacity of 512.
TEST_F(SettingsStoreTest, DefaultsWithoutAnyStoredValue) {
    EXPECT_EQ(store.readString(kDatabaseName), "");
    EXPECT_EQ(databaseFileName(store), "profiles-db.psf");
    EXPECT_EQ(store.readInt(kCrypt), 0);
    EXPECT_EQ(capacityFrom(store), 512);
    // Reading alone must not create the settings file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(SettingsStore::location()))); // reading creates nothing
    EXPECT_TRUE(
        QString::fromStdString(SettingsStore::location()).startsWith(QString::fromStdString(dir.path().string())));
}

TEST_F(SettingsStoreTest, NumbersAreStoredAsTextAndParsedOnRead) {
    EXPECT_TRUE(store.writeInt(kCrypt, 1).ok());
    EXPECT_EQ(store.readString(kCrypt), "1");
    EXPECT_TRUE(store.writeInt(kMaxProfiles, -5).ok());
    EXPECT_EQ(store.readString(kMaxProfiles), "-5");
    // readInt takes the leading digits ("12abc" gives 12) and gives 0 when there are none;
    // "4294967297" is 2^32 + 1 and comes back as 1 in 32 bits. The capacity falls back to 512 for
    // any value below 1, and in these cases switchOn is true only for 1.
    struct Case {
        const char* stored;
        std::int32_t value, capacity;
        bool on;
    } cases[] = {{"12abc", 12, 12, false}, {"abc", 0, 512, false}, {"0", 0, 512, false},      {"-5", -5, 512, false},
                 {"1", 1, 1, true},        {"2", 2, 2, false},     {"4294967297", 1, 1, true}};
    for (const Case& c : cases) {
        EXPECT_TRUE(store.writeString(kMaxProfiles, c.stored).ok());
        EXPECT_EQ(store.readInt(kMaxProfiles), c.value) << c.stored;
        EXPECT_EQ(capacityFrom(store), c.capacity) << c.stored;
        EXPECT_EQ(switchOn(store.readInt(kMaxProfiles)), c.on) << c.stored;
    }
}

TEST_F(SettingsStoreTest, TextsRoundTripAndAreBounded) {
    // Separators, quotes, backslashes, blanks at both ends, a leading @ and control characters
    // must all read back exactly as written.
    const std::string texts[] = {"my db.psf",      "päss wörd", "semi;colon=eq",          "",
                                 "se,same",        " padded ",  "back\\slash \"quoted\"", "@at",
                                 "tab\tline\nfeed"};
    for (const std::string& t : texts) {
        EXPECT_TRUE(store.writeString(kXorPass, t).ok());
        EXPECT_EQ(store.readString(kXorPass), t);
    }
    // A 300-byte value is read back cut to 255 bytes.
    EXPECT_TRUE(store.writeString(kDatabaseName, std::string(300, 'x')).ok());
    EXPECT_EQ(store.readString(kDatabaseName).size(), 255u);
    // An empty stored database name falls back to the default file name.
    EXPECT_TRUE(store.writeString(kDatabaseName, "").ok());
    EXPECT_EQ(databaseFileName(store), "profiles-db.psf");
}

TEST_F(SettingsStoreTest, HandEditedValuesAreReadAsTheTextTheyAre) {
    EXPECT_TRUE(store.writeString(kDatabaseName, "a.psf").ok());
    QFile f(QString::fromStdString(SettingsStore::location()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // As typed by hand, and as Qt's own INI writer quotes and escapes.
    f.write("[General]\nXORPass=se,same\nDatabaseName=a;b.psf\nCompress=\"1\"\nMaxProfiles = 40 \n"
            "Crypt=\"x\\\\y\"\n");
    f.close();
    EXPECT_EQ(store.readString(kXorPass), "se,same");
    EXPECT_EQ(store.readString(kDatabaseName), "a;b.psf");
    EXPECT_EQ(store.readInt(kCompress), 1);
    // Blanks around the key and around the value are dropped, so " 40 " reads as 40.
    EXPECT_EQ(store.readInt(kMaxProfiles), 40);
    // In a quoted value a doubled backslash reads as a single backslash.
    EXPECT_EQ(store.readString(kCrypt), "x\\y");
    // Writing one value keeps the others as they were.
    EXPECT_TRUE(store.writeString(kCompress, "0").ok());
    // The write rewrites the file, and the hand-written values beside the changed one must survive
    // it.
    EXPECT_EQ(store.readString(kXorPass), "se,same");
}

TEST_F(SettingsStoreTest, UnreadableSettingsAreToldAndNeverReplaced) {
    EXPECT_TRUE(store.writeString(kDatabaseName, "real.psf").ok());
    const QString ini = QString::fromStdString(SettingsStore::location());
    // The real file is moved aside so that a folder can take its path, and it is moved back
    // afterwards.
    QFile::rename(ini, ini + ".saved");
    ASSERT_TRUE(QDir().mkdir(ini)); // a folder where the file should be
    // The reason given names the cause, and the write that follows is refused rather than
    // replacing the folder.
    EXPECT_NE(store.unreadableReason().find("is a folder"), std::string::npos);
    EXPECT_FALSE(store.writeString(kCompress, "1").ok());
    EXPECT_TRUE(QFileInfo(ini).isDir());
    QDir().rmdir(ini);
    QFile::rename(ini + ".saved", ini);
    if (::geteuid() != 0) { // root reads a file whatever its mode
        // Taking every permission away makes the file unreadable, so writes are refused until the
        // permissions are given back.
        QFile::setPermissions(ini, {});
        EXPECT_FALSE(store.unreadableReason().empty());
        EXPECT_FALSE(store.writeString(kCompress, "1").ok());
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Once the file is readable again, the reason is empty and the value stored before is back.
    EXPECT_EQ(store.unreadableReason(), "");
    EXPECT_EQ(store.readString(kDatabaseName), "real.psf");
}

TEST_F(SettingsStoreTest, FoldersMadeForTheFileAreTheOwnersOnly) {
    // With umask at 0, the mode of the new folder comes from the store alone and not from the
    // process's mask; the mask is put back right after.
    const mode_t previous = ::umask(0);
    EXPECT_TRUE(store.writeString(kDatabaseName, "a.psf").ok());
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "Corvane").c_str(), &st), 0);
    // Only the owner's bits, 0700, may be set on the folder made for the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder for the file that cannot be made is told with its own reason, not as a file that cannot be written.
TEST_F(SettingsStoreTest, AFolderThatCannotBeMadeIsTold) {
    // A plain file stands where the configuration folder should be, so the store's folder cannot
    // be made beneath it.
    test::writeFile(dir.path() / "file", "x");
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "file").c_str(), 1);
    const Status written = store.writeString(kDatabaseName, "a.psf");
    EXPECT_EQ(written.kind(), Fault::WriteFailed);
    // The message names the path that could not be made, followed by the system's reason.
    EXPECT_NE(written.message().find("file/Corvane could not be made: Not a directory"), std::string::npos)
        << written.message();
}

TEST_F(SettingsStoreTest, FileIsPrivateAndChangesAreSeenAtOnce) {
    EXPECT_TRUE(store.writeString(kDatabaseName, "a.psf").ok());
    struct stat st {};
    ASSERT_EQ(::stat(SettingsStore::location().c_str(), &st), 0);
    // The settings file is readable and writable by its owner only, 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another writer (another process, or the file edited by hand) is seen by the next read.
    QFile f(QString::fromStdString(SettingsStore::location()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[General]\nDatabaseName=b.psf\nCompress=1\n");
    f.close();
    // The next read returns what the outside writer put in the file, so no earlier copy of the
    // values is kept.
    EXPECT_EQ(store.readString(kDatabaseName), "b.psf");
    EXPECT_EQ(store.readInt(kCompress), 1);
}

TEST(InstanceGuard, TheLockDoesNotDependOnTheSessionsEnvironment) {
    const char* forced = std::getenv("QUILLMARK_LOCK_DIR");
    const std::string saved = forced ? forced : "";
    ::unsetenv("QUILLMARK_LOCK_DIR");
    // Asking for the path makes the system's own folder where there is no session folder: one made here goes.
    const std::filesystem::path systemFolder = "/tmp/quillmark-" + std::to_string(::getuid());
    const bool hadFolder = std::filesystem::exists(systemFolder);
    ::setenv("XDG_RUNTIME_DIR", "/tmp/some-session", 1);
    const std::string withRuntime = InstanceGuard::lockPath();
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string without = InstanceGuard::lockPath();
    // Both calls give the same path, so XDG_RUNTIME_DIR plays no part in choosing it.
    EXPECT_EQ(withRuntime, without); // a start from cron finds the desktop's instance
    EXPECT_EQ(withRuntime.find("/tmp/some-session"), std::string::npos);
    if (!saved.empty()) ::setenv("QUILLMARK_LOCK_DIR", saved.c_str(), 1);
    std::error_code ignored;
    // remove deletes a folder only when it is empty, and the error is ignored so the test goes on.
    if (!hadFolder) std::filesystem::remove(systemFolder, ignored); // only when empty
}
