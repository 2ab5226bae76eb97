// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace: the use cases both front ends share, over settings in memory and a folder of their own.
#include "TestSupport.h"
#include "format/Codec.h"
#include "workspace/DataFolder.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;
using test::readFile;
using test::writeFile;

namespace {

// A workspace over settings in memory that the test can still reach.
struct Fixture {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;

    Fixture() { reopen(); }
    // A fresh start over the same settings (copied), as the next run of a front end would be.
    Workspace& reopen() {
        auto s = std::make_unique<MemorySettings>(settings ? *settings : MemorySettings());
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        return *w;
    }
    // A child process that holds the database's lock until it is killed.
    pid_t holdLockElsewhere(const std::string& database) {
        pid_t child = ::fork();
        if (child == 0) {
            auto held = DatabaseLock::acquire(database, std::chrono::milliseconds(0));
            writeFile("held", held.ok() ? "1" : "0");
            ::pause();
            ::_exit(0);
        }
        for (int i = 0; i < 2000 && !std::filesystem::exists("held"); ++i)
            ::usleep(5000);
        return child;
    }
    static void stop(pid_t child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        std::filesystem::remove("held");
    }
};

// Whether another process could take the database's lock now.
bool freeForOthers(const std::string& database) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(DatabaseLock::acquire(database, std::chrono::milliseconds(0)).ok() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(Workspace, EveryStoredFormReachedThroughASettingsChangeOpensWhole) {
    struct Case {
        std::vector<SettingValue> values;
        bool gzip;
        std::uint8_t key;
        const char* file;
    } cases[] = {
        {{{kCompress, "1"}}, true, 0, "profiles-db.psf"},
        {{{kCrypt, "1"}, {kXorPass, "AB"}}, false, keyByte("AB"), "profiles-db.psf"},
        {{{kCrypt, "1"}, {kCompress, "1"}, {kDatabaseName, "other.psf"}}, true, keyByte(""), "other.psf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fixture f;
        f.w->open();
        ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(f.w->save().ok());
        SettingsOutcome done = f.w->applySettings(c.values);
        ASSERT_TRUE(done.ok()) << done.status.message();
        EXPECT_TRUE(done.settingsWritten);
        const std::string stored = readFile(c.file);
        EXPECT_EQ(isGzip(stored), c.gzip);
        EXPECT_EQ(scrambleKeyOf(c.gzip ? gzipDecompress(stored).bytes : stored), c.key);
        Workspace& again = f.reopen();
        EXPECT_TRUE(again.open().complete());
        EXPECT_EQ(again.table().nameList().size(), 1u);
    }
}

TEST(Workspace, ASettingsChangeThatCannotCompleteChangesNothing) {
    Fixture f;
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(f.w->save().ok());
    const std::string plain = readFile("profiles-db.psf");
    f.settings->set(kCrypt, "0");

    // The rewrite fails (the new name lies in a missing folder): no setting was stored.
    SettingsOutcome failed = f.w->applySettings({{kCrypt, "1"}, {kDatabaseName, "missing/db.psf"}});
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.settingsWritten);
    EXPECT_EQ(f.settings->storedText(kCrypt), "0");
    EXPECT_EQ(f.settings->storedText(kDatabaseName), std::nullopt);

    // The settings cannot be stored: the database is not rewritten under them.
    f.settings->failWrites(true);
    SettingsOutcome unwritten = f.w->applySettings({{kCompress, "1"}});
    EXPECT_FALSE(unwritten.ok());
    EXPECT_FALSE(unwritten.settingsWritten);
    EXPECT_EQ(readFile("profiles-db.psf"), plain);
    f.settings->failWrites(false);

    // A value that is not UTF-8 is refused whole, never stored as other text.
    SettingsOutcome notText = f.w->applySettings({{kDatabaseName, "caf\xe9.psf"}});
    EXPECT_EQ(notText.status.kind(), Fault::Invalid);
    EXPECT_EQ(f.settings->storedText(kDatabaseName), std::nullopt);

    SettingsOutcome done = f.w->applySettings({{kCompress, "1"}});
    EXPECT_TRUE(done.ok()) << done.status.message();
    EXPECT_EQ(gzipDecompress(readFile("profiles-db.psf")).bytes, plain);
}

// Settings whose writes of some values fail, and after the first failure, when asked, every write: a store
// that breaks part way through a change.
class BreakingSettings : public WritableSettings {
public:
    BreakingSettings(MemorySettings& s, std::string failing, bool restoreFails)
        : s_(s), failing_(std::move(failing)), restoreFails_(restoreFails) {}
    std::string readString(std::string_view n) const override { return s_.readString(n); }
    std::int32_t readInt(std::string_view n) const override { return s_.readInt(n); }
    std::optional<std::string> storedText(std::string_view n) const override { return s_.storedText(n); }
    Status writeString(std::string_view n, std::string_view t) override {
        if (Status broken = fails(n); !broken.ok()) return broken;
        return s_.writeString(n, t);
    }
    Status remove(std::string_view n) override {
        if (Status broken = fails(n); !broken.ok()) return broken;
        return s_.remove(n);
    }
    Status checkWritable() override { return {}; }

private:
    Status fails(std::string_view n) {
        broken_ = broken_ || n == failing_;
        if (n == failing_ || (broken_ && restoreFails_)) return Status::failure(Fault::WriteFailed, "the disk broke");
        return {};
    }
    MemorySettings& s_;
    std::string failing_;
    bool restoreFails_;
    bool broken_ = false;
};

// A change stored part way is taken back; when it cannot be, the outcome names every value that now differs
// from before, and both front ends tell it rather than say the settings were kept.
TEST(Workspace, ASettingsRollBackThatFailsIsTold) {
    for (bool restoreFails : {false, true}) {
        SCOPED_TRACE(restoreFails ? "the roll-back fails" : "the roll-back works");
        test::TempDir dir;
        MemorySettings stored;
        stored.set(kCrypt, "0");
        Workspace w(std::make_unique<BreakingSettings>(stored, std::string(kCompress), restoreFails));
        w.open();
        ASSERT_TRUE(w.addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(w.save().ok());
        SettingsOutcome outcome = w.applySettings({{kCrypt, "1"}, {kXorPass, "sesame"}, {kCompress, "1"}});
        EXPECT_EQ(outcome.status.kind(), Fault::WriteFailed);
        EXPECT_FALSE(outcome.settingsWritten);
        if (!restoreFails) {
            EXPECT_TRUE(outcome.restored.ok()) << outcome.restored.message();
            EXPECT_EQ(stored.storedText(kCrypt), "0");
            EXPECT_EQ(stored.storedText(kXorPass), std::nullopt);
            continue;
        }
        EXPECT_EQ(outcome.restored.kind(), Fault::WriteFailed);
        const std::string& told = outcome.restored.message();
        EXPECT_NE(told.find("could not be put back"), std::string::npos) << told;
        EXPECT_NE(told.find("Crypt is now \"1\", was \"0\" (the disk broke)"), std::string::npos) << told;
        EXPECT_NE(told.find("XORPass is now \"sesame\", was not stored"), std::string::npos) << told;
        EXPECT_EQ(told.find("Compress"), std::string::npos) << told; // never stored: as it was
        EXPECT_EQ(stored.storedText(kCrypt), "1");
        // The database was rewritten under the new values; a load reads it by its bytes all the same.
        Workspace again(std::make_unique<MemorySettings>(stored));
        EXPECT_TRUE(again.open().complete());
        EXPECT_EQ(again.table().nameList().size(), 1u);
    }
}

// A lock that cannot be taken for another reason than another writer (no lock file can be made) is a
// failure of its own, told with why; no save is made without it.
TEST(Workspace, ALockThatCannotBeMadeRefusesEveryWrite) {
    Fixture f;
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(f.w->save().ok());
    const std::string database = readFile("profiles-db.psf");
    std::filesystem::remove(DatabaseLock::lockFileFor("profiles-db.psf"));
    std::filesystem::create_directory(DatabaseLock::lockFileFor("profiles-db.psf"));
    Workspace& w = f.reopen();
    const Status locked = w.lock();
    EXPECT_EQ(locked.kind(), Fault::WriteFailed);
    EXPECT_NE(locked.message().find("the database profiles-db.psf cannot be locked (cannot make the lock file"),
              std::string::npos)
        << locked.message();
    w.open();
    ASSERT_TRUE(w.addProfile("Bob", "Ray").ok());
    const SaveResult saved = w.save();
    EXPECT_EQ(saved.status.kind(), Fault::WriteFailed);
    EXPECT_NE(saved.status.message().find("never written without its lock"), std::string::npos)
        << saved.status.message();
    EXPECT_FALSE(w.applySettings({{kCompress, "1"}}).ok());
    EXPECT_EQ(f.settings->storedText(kCompress), std::nullopt);
    EXPECT_EQ(readFile("profiles-db.psf"), database);
}

// A data folder that cannot be entered is a failure naming it and why, never the current folder in its place.
TEST(Workspace, ADataFolderThatCannotBeEnteredIsTold) {
    test::TempDir dir;
    writeFile("not-a-folder", "x");
    for (const char* folder : {"not-a-folder", "missing"}) {
        SCOPED_TRACE(folder);
        const Status entered = enterFolder(folder, "the desktop's database is in");
        EXPECT_EQ(entered.kind(), Fault::Unreadable);
        EXPECT_NE(entered.message().find(std::string("the desktop's database is in ") + folder +
                                         ", which cannot be entered: "),
                  std::string::npos)
            << entered.message();
        EXPECT_EQ(std::filesystem::current_path(), dir.path());
    }
    // The desktop's folder, when it exists and there is no database here, is entered and named, whether or
    // not its database is made yet.
    std::filesystem::create_directories("data/Quillmark");
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    Expected<std::optional<std::filesystem::path>> desktop = enterDesktopFolderIfNoneHere("profiles-db.psf");
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(desktop.ok()) << desktop.message();
    ASSERT_TRUE(desktop->has_value());
    EXPECT_EQ(std::filesystem::current_path(), dir.path() / "data" / "Quillmark");
}

TEST(Workspace, AFailedRenameKeepsTheDatabaseItHolds) {
    Fixture f;
    ASSERT_TRUE(f.w->lock().ok());
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(f.w->save().ok());
    EXPECT_FALSE(f.w->applySettings({{kDatabaseName, "missing/db.psf"}}).ok());
    EXPECT_FALSE(freeForOthers("profiles-db.psf")); // no other writer can slip in
    // A rename that succeeds moves the lock with it.
    ASSERT_TRUE(f.w->applySettings({{kDatabaseName, "moved.psf"}}).ok());
    EXPECT_FALSE(freeForOthers("moved.psf"));
    EXPECT_TRUE(freeForOthers("profiles-db.psf"));
}

TEST(Workspace, ADeletedLockFileIsNoWayInForASecondWriter) {
    Fixture f;
    ASSERT_TRUE(f.w->lock().ok());
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(f.w->save().ok());
    std::filesystem::remove(DatabaseLock::lockFileFor("profiles-db.psf"));
    pid_t other = f.holdLockElsewhere("profiles-db.psf"); // took a lock of its own on a new lock file
    ASSERT_EQ(readFile("held"), "1");
    f.w->database().setLockWait(std::chrono::milliseconds(50));
    const std::string theirs = readFile("profiles-db.psf");
    SaveResult refused = f.w->save();
    EXPECT_EQ(refused.status.kind(), Fault::Busy) << refused.status.message();
    EXPECT_EQ(readFile("profiles-db.psf"), theirs);
    Fixture::stop(other);
    EXPECT_TRUE(f.w->save().ok()); // held again once the other let go
    EXPECT_FALSE(freeForOthers("profiles-db.psf"));
}

TEST(Workspace, NothingIsWrittenWhileASealedDatabaseIsNotOpened) {
    Fixture f;
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(f.w->seal("right", fastestSealCost()).ok());
    const std::string sealed = readFile("profiles-db.psf");
    writeFile("b.psf", "another database\r\n");

    Workspace& again = f.reopen();
    EXPECT_TRUE(again.open().locked);
    EXPECT_FALSE(again.unlock("wrong").ok());
    EXPECT_TRUE(again.needsPassphrase());
    SettingsOutcome renamed = again.applySettings({{kDatabaseName, "b.psf"}});
    EXPECT_EQ(renamed.status.kind(), Fault::Refused);
    EXPECT_FALSE(again.save().ok());
    EXPECT_FALSE(again.unseal().ok());
    EXPECT_EQ(readFile("profiles-db.psf"), sealed);
    EXPECT_EQ(readFile("b.psf"), "another database\r\n");
    EXPECT_FALSE(std::filesystem::exists("b.psf.backup"));
    EXPECT_EQ(f.settings->storedText(kDatabaseName), std::nullopt);

    ASSERT_TRUE(again.unlock("right").ok());
    EXPECT_TRUE(again.open().complete());
    EXPECT_TRUE(again.unseal().ok());
    EXPECT_FALSE(isSealed(readFile("profiles-db.psf")));
}

TEST(Workspace, ScoringResettingAndStampingActOnTheCurrentProfile) {
    Fixture f;
    f.w->open();
    ASSERT_TRUE(f.w->addProfile("Ann", "Lee").ok());
    Expected<std::int32_t> bob = f.w->addProfile("Bob", "Stone");
    ASSERT_TRUE(bob.ok());
    EXPECT_EQ(f.w->addProfile("Bob", "Stone").kind(), Fault::Duplicate);
    EXPECT_EQ(f.w->addProfile("", "Stone").kind(), Fault::Invalid);
    f.w->select(*bob);
    f.w->score(&ProfileRecord::awayScore);
    f.w->score(&ProfileRecord::awayScore);
    f.w->score(&ProfileRecord::visualScore);
    ProfileRecord r = f.w->currentProfile();
    r.externalScore = INT32_MAX;
    f.w->putCurrent(r);
    f.w->score(&ProfileRecord::externalScore); // never wraps
    EXPECT_EQ(f.w->currentProfile().awayScore, 2);
    EXPECT_EQ(f.w->currentProfile().externalScore, INT32_MAX);
    std::int32_t ProfileRecord::*const group[] = {&ProfileRecord::awayScore, &ProfileRecord::towardsScore};
    f.w->resetCounters(group);
    f.w->stampMaintained({13, 12, 2026});
    EXPECT_EQ(f.w->currentProfile().awayScore, 0);
    EXPECT_EQ(f.w->currentProfile().visualScore, 1);
    EXPECT_EQ(f.w->currentProfile().maintained.year, 2026);
    EXPECT_EQ(f.w->table().getProfile(0).visualScore, 0); // Ann untouched
}
