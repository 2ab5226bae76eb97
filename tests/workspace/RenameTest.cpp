// SPDX-License-Identifier: GPL-3.0-or-later
// A database given a new name: names that a database's own files take are refused, and the journal follows
// the database, to another file system too, never over another's file.
#include "TestSupport.h"
#include "io/DatabaseFiles.h"
#include "io/DatabaseLock.h"
#include "io/FileIo.h"
#include "workspace/DatabaseNames.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
namespace fs = std::filesystem;

namespace {

struct Desk {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    std::int32_t slot = -1;

    Desk() {
        reopen();
        Expected<std::int32_t> added = w->addProfile("Ann", "Lee");
        EXPECT_TRUE(added.ok());
        slot = *added;
        w->select(slot);
        w->score(&ProfileRecord::visualScore);
        EXPECT_TRUE(w->save().ok());
    }
    void reopen() {
        auto s = std::make_unique<MemorySettings>(settings ? *settings : MemorySettings());
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        w->open();
        if (slot >= 0) w->select(slot);
    }
    // The current profile's history, newest first ("kind what").
    std::vector<std::string> history() {
        Expected<std::vector<JournalEntry>> entries = w->journalOfCurrent();
        EXPECT_TRUE(entries.ok()) << entries.message();
        std::vector<std::string> out;
        if (entries.ok())
            for (const JournalEntry& e : *entries)
                out.push_back(std::string(kindName(e.kind)) + (e.what.empty() ? "" : " " + e.what));
        return out;
    }
};

const std::vector<std::string> kHistory = {"scored visualScore", "added"};

// Every file under a folder with its bytes (links as their targets).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files[e.path().string()] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                                   : e.is_regular_file() ? test::readFile(e.path())
                                                         : "(folder)";
    return files;
}

// A folder of the test's own on another file system than the working folder (/dev/shm, a tmpfs, where there
// is one), removed afterwards; empty when there is none.
class OtherFileSystem {
public:
    OtherFileSystem() {
        struct stat here {
        }, there{};
        if (::stat(".", &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) return;
        std::string folder = "/dev/shm/qm-test-XXXXXX";
        if (::mkdtemp(folder.data())) path_ = folder;
    }
    ~OtherFileSystem() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file made immutable (no rename, no removal, whoever asks), as long as this lives; false where the file
// system or the user may not do it.
class Immutable {
public:
    explicit Immutable(const std::string& file) : file_(file) { set_ = flag(true); }
    ~Immutable() {
        if (set_) flag(false);
    }
    bool set() const { return set_; }

private:
    bool flag(bool on) {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::string file_;
    bool set_ = false;
};

} // namespace

TEST(Rename, ANewNameThatADatabasesOwnFilesTakeIsRefusedAndNothingChanges) {
    Desk d;
    const std::string lock = fs::path(DatabaseLock::lockFileFor("profiles-db.psf")).filename().string();
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"profiles-db.psf.journal", true}, // the database's own journal: the rename would move the database away
        {"x.journal", true},
        {"X.JOURNAL", true}, // the same file where letter case is not told apart
        {"x.journal.", true},
        {"x.journal-journal", true},
        {"x.journal-wal", true},
        {"x.journal-shm", true},
        {"x.journal-pending", true},
        {"x.sync", true}, // the sync folder's store of changes, and what the last merge saw
        {"x.sync-seen", true},
        {"profiles-db.psf.backup", true},
        {"profiles-db.psf.backup-12", true},
        {lock, true},
        {".quillmark-0123456789abcdef.lock", true},
        {"missing-folder/x.journal", true}, // refused for its name, before its folder is looked for
        // A save's temporary file, on either platform: a later save would remove it as one a stop left.
        {".quillmark-saving-0123abcd-a1B2c3", true},
        {"profiles-db.psf.saving-12-3", true},
        {"x.SAVING-old.psf", true},
        // Windows drops a dot or a blank at the end of a name: on no platform is such a name taken.
        {"x.psf.", true},
        {"x.psf ", true},
        {"x.psf .", true},
        {"folder./x.psf", true},
        {"folder /x.psf", true},
        // Names that only look alike are names like any other.
        {"x.journals", false},
        {"x.synced", false},
        {"journal.psf", false},
        {"x.journal.psf", false},
        {"x.backup-2b", false},
        {"x.backups", false},
        {".quillmark-0123.lock", false},
        {"./x.psf", false},
        {"x.saving", false},
        {"quillmark-saving-x.psf", false},
        {"x. psf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(d.dir.path());
        const std::optional<std::string> compress = d.settings->storedText(kCompress);
        SettingsOutcome outcome = d.w->applySettings({{kDatabaseName, c.name}, {kCompress, "1"}});
        if (c.refused) {
            EXPECT_EQ(outcome.status.kind(), Fault::Invalid);
            EXPECT_NE(outcome.status.message().find("cannot be used"), std::string::npos) << outcome.status.message();
            EXPECT_FALSE(outcome.settingsWritten);
            EXPECT_EQ(d.settings->storedText(kDatabaseName), std::nullopt);
            EXPECT_EQ(d.settings->storedText(kCompress), compress);
            EXPECT_EQ(snapshot(d.dir.path()), before);
        } else {
            ASSERT_TRUE(outcome.ok()) << outcome.status.message();
            EXPECT_EQ(d.history(), kHistory);
            ASSERT_TRUE(d.w->applySettings({{kDatabaseName, ""}, {kCompress, "0"}}).ok());
        }
        EXPECT_EQ(d.history(), kHistory);
    }

    // A name stored before (by another version, by hand) still opens, and the Settings dialog, which sends
    // every value again, still stores the others.
    fs::copy_file("profiles-db.psf", "old.journal");
    d.settings->set(kDatabaseName, "old.journal");
    d.reopen();
    EXPECT_EQ(d.w->table().nameList().size(), 1u);
    SettingsOutcome again = d.w->applySettings({{kDatabaseName, "old.journal"}, {kCompress, "1"}});
    EXPECT_TRUE(again.ok()) << again.status.message();
    EXPECT_EQ(d.settings->storedText(kCompress), "1");
}

TEST(Rename, ANameWhoseFilesWouldNotFitInAFolderIsRefusedWithHowLongItMayBe) {
    Desk d;
    // The journal's files add 16 bytes (".journal-pending", ".journal-journal") to the name, and Linux takes 255
    // bytes in one name: 239 at the most, a letter beyond ASCII counted in its bytes.
    const std::string e = "\xc3\xa9"; // é, two bytes
    std::string accented;
    for (int i = 0; i < 119; ++i)
        accented += e;
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {std::string(239, 'a'), false}, {"sub/" + std::string(239, 'a'), false}, // a folder in the name does not count
        {accented + "a", false},                                                 // 239 bytes
        {std::string(240, 'a'), true},  {std::string(244, 'a'), true},
        {accented + e, true}, // 240 bytes in 120 letters
        {std::string(300, 'a'), true},
    };
    fs::create_directory("sub");
    std::size_t scored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const auto before = snapshot(d.dir.path());
        const std::optional<std::string> stored = d.settings->storedText(kDatabaseName);
        SettingsOutcome outcome = d.w->applySettings({{kDatabaseName, c.name}});
        if (c.refused) {
            EXPECT_EQ(outcome.status.kind(), Fault::Invalid);
            EXPECT_NE(outcome.status.message().find("may be at most 239 bytes"), std::string::npos)
                << outcome.status.message();
            // A setting holds 255 bytes at most: a longer name is told as the setting would hold it.
            const std::size_t held = std::min(c.name.size(), kMaxSettingBytes);
            EXPECT_NE(outcome.status.message().find("this one has " + std::to_string(held)), std::string::npos)
                << outcome.status.message();
            EXPECT_FALSE(outcome.settingsWritten);
            EXPECT_EQ(d.settings->storedText(kDatabaseName), stored);
            EXPECT_EQ(snapshot(d.dir.path()), before);
            continue;
        }
        // Taken, and every file beside it is written: a save, its journal's entry, the move back.
        ASSERT_TRUE(outcome.ok()) << outcome.status.message();
        d.w->score(&ProfileRecord::visualScore);
        ++scored;
        const SaveResult saved = d.w->save();
        ASSERT_TRUE(saved.ok() && saved.journal.ok()) << saved.status.message() << saved.journal.message();
        EXPECT_TRUE(fs::exists(journalFileOf(c.name)));
        ASSERT_TRUE(d.w->applySettings({{kDatabaseName, ""}}).ok());
        EXPECT_FALSE(fs::exists(journalFileOf(c.name)));
        EXPECT_EQ(d.history().size(), kHistory.size() + scored); // the entries made under the long name came back
    }
}

TEST(Rename, TheJournalNeverTakesOverAnothersFile) {
    Desk d;
    // A journal at the new name without its database: the change is refused before anything is written.
    test::writeFile("friends.psf.journal", "someone else's history");
    const auto before = snapshot(d.dir.path());
    SettingsOutcome refused = d.w->applySettings({{kDatabaseName, "friends.psf"}});
    EXPECT_EQ(refused.status.kind(), Fault::Refused);
    EXPECT_NE(refused.status.message().find("friends.psf.journal is already there"), std::string::npos)
        << refused.status.message();
    EXPECT_FALSE(refused.settingsWritten);
    EXPECT_EQ(snapshot(d.dir.path()), before);

    // With its database there, it goes with that database's backup, and ours takes its place.
    test::writeFile("friends.psf", "another database\r\n");
    SettingsOutcome done = d.w->applySettings({{kDatabaseName, "friends.psf"}});
    ASSERT_TRUE(done.ok()) << done.status.message();
    EXPECT_EQ(done.replacedBackup, "friends.psf.backup");
    EXPECT_EQ(test::readFile("friends.psf.backup"), "another database\r\n");
    EXPECT_EQ(test::readFile("friends.psf.backup.journal"), "someone else's history");
    EXPECT_FALSE(fs::exists("profiles-db.psf.journal"));
    EXPECT_EQ(d.history(), kHistory);
}

TEST(Rename, TheJournalFollowsToAnotherFileSystem) {
    Desk d;
    OtherFileSystem other;
    if (other.path().empty()) GTEST_SKIP() << "no second file system beside the temporary folder";
    const std::string moved = other.path() + "/friends.psf";
    SettingsOutcome done = d.w->applySettings({{kDatabaseName, moved}});
    ASSERT_TRUE(done.ok()) << done.status.message();
    EXPECT_EQ(d.history(), kHistory);
    for (const std::string& left : followingFilesOf("profiles-db.psf"))
        EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_TRUE(fs::exists(moved + ".journal"));
    d.reopen(); // the next start
    EXPECT_EQ(d.history(), kHistory);

    // And back, with an entry made there.
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->applySettings({{kDatabaseName, ""}}).ok());
    EXPECT_FALSE(fs::exists(moved + ".journal"));
    d.reopen();
    EXPECT_EQ(d.history(), (std::vector<std::string>{"scored visualScore", "scored visualScore", "added"}));
}

TEST(Rename, AJournalThatCannotFollowOnceTheDatabaseIsWrittenIsTold) {
    Desk d;
    Immutable stuck("profiles-db.psf.journal");
    if (!stuck.set()) GTEST_SKIP() << "files cannot be made immutable here";
    SettingsOutcome outcome = d.w->applySettings({{kDatabaseName, "friends.psf"}});
    // The database is under its new name and the setting stored: the journal's failure is what is told.
    EXPECT_TRUE(outcome.settingsWritten);
    EXPECT_TRUE(outcome.save.ok());
    EXPECT_EQ(outcome.status.kind(), Fault::WriteFailed);
    EXPECT_NE(outcome.status.message().find("the journal could not follow"), std::string::npos)
        << outcome.status.message();
    EXPECT_NE(outcome.status.message().find("its history is still in profiles-db.psf.journal"), std::string::npos)
        << outcome.status.message();
    EXPECT_EQ(d.settings->storedText(kDatabaseName), "friends.psf");
    EXPECT_FALSE(fs::exists("friends.psf.journal"));
    EXPECT_TRUE(fs::exists("profiles-db.psf.journal"));
}

TEST(MoveFile, RenamesOrCopiesNeverReplacesAndNeverFollowsALink) {
    test::TempDir dir;
    OtherFileSystem other;
    std::vector<std::string> folders = {"here"};
    fs::create_directory("here");
    if (!other.path().empty()) folders.push_back(other.path());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string to = folder + "/moved";
        // A file: its bytes and its mode go with it, and nothing is left behind.
        test::writeFile("file", std::string(200'000, 'j'));
        fs::permissions("file", fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(checkMoveFile("file", to).ok());
        ASSERT_TRUE(moveFile("file", to).ok());
        EXPECT_FALSE(fs::exists("file"));
        EXPECT_EQ(test::readFile(to), std::string(200'000, 'j'));
        EXPECT_EQ(fs::status(to).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        // A name taken: both stay as they are.
        test::writeFile("file", "new");
        EXPECT_EQ(moveFile("file", to).kind(), Fault::Refused);
        EXPECT_EQ(test::readFile("file"), "new");
        EXPECT_EQ(test::readFile(to), std::string(200'000, 'j'));
        fs::remove(to);
        fs::remove("file");

        // Nothing to move.
        EXPECT_EQ(moveFile("file", to).kind(), Fault::NotFound);
        EXPECT_EQ(checkMoveFile("file", to).kind(), Fault::NotFound);
        EXPECT_FALSE(fs::exists(to));

        // A symbolic link is moved as the link within its file system, and is never copied as its target.
        test::writeFile("target", "target");
        fs::create_symlink(fs::absolute("target"), "link");
        const bool across = folder != "here";
        EXPECT_EQ(checkMoveFile("link", to).ok(), !across);
        const Status linkMoved = moveFile("link", to);
        EXPECT_EQ(linkMoved.ok(), !across) << linkMoved.message();
        EXPECT_EQ(fs::is_symlink(across ? "link" : to), true);
        EXPECT_FALSE(fs::exists(fs::symlink_status(across ? to : "link")));
        EXPECT_EQ(test::readFile("target"), "target");
        fs::remove(across ? "link" : to);
        fs::remove("target");
    }
}
