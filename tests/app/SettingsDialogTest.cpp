// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings dialog, run modally and scripted through the modal and message hooks.
#include "views/SettingsDialog.h"
#include "format/Codec.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace qm;
namespace st = ids::Settings;

namespace {

class Settings : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The table starts with this one profile, so each rewritten file is expected to begin with
        // Ann Lee's stored line.
        state->table().addProfile(test::named("Ann", "Lee"));
    }
    // Opens the dialog, runs `script`, then presses Save unless the script ended the dialog.
    void open(const std::function<void(ui::Dialog&)>& script) {
        // The script runs while the dialog is modal. Save is sent afterwards only if the dialog is
        // still visible, so a script that closed or ended the dialog gets no second Save.
        ui::setModalHook([&](ui::Dialog& d) {
            script(d);
            if (d.isVisible()) d.sendCommand(st::kSave);
        });
        // This call returns only once the modal dialog has ended, and the hook runs inside it.
        window->sendCommand(ids::MainMenu::kSettings);
        // Clearing the hook keeps it from scripting a later dialog that a test drives with a hook
        // of its own.
        ui::setModalHook({});
    }
    static void type(ui::Dialog& d, int id, const QString& text) {
        qobject_cast<QLineEdit*>(d.item(id))->setText(text);
    }
    // The click toggles the box as a user would, without sending a dialog command.
    static void click(ui::Dialog& d, int id) { qobject_cast<QCheckBox*>(d.item(id))->click(); }
    // A name with no stored text reads as "<absent>". This keeps a setting that was never written
    // apart from one stored empty, such as XORPass after a default save.
    std::string storedValue(std::string_view name) { return state->settings().storedText(name).value_or("<absent>"); }
};

} // namespace

// Saving with nothing changed still stores each setting and rewrites the database in its default
// form; unchecked switches are stored as "0".
TEST_F(Settings, ShowsTheDefaultsAndSavingUnchangedWritesAllFive) {
    open([&](ui::Dialog& d) {
        EXPECT_FALSE(d.isChecked(st::kCompress));
        EXPECT_FALSE(d.isChecked(st::kCrypt));
        EXPECT_EQ(d.itemText(st::kMaxProfiles), "512");
        EXPECT_EQ(d.itemText(st::kDatabaseName), "profiles-db.psf");
        EXPECT_EQ(d.itemText(st::kXorPass), "");
        EXPECT_EQ(qobject_cast<QLineEdit*>(d.item(st::kXorPass))->echoMode(), QLineEdit::Normal); // plain text
    });
    EXPECT_EQ(storedValue(kCompress), "0");
    EXPECT_EQ(storedValue(kCrypt), "0");
    EXPECT_EQ(storedValue(kMaxProfiles), "512");
    EXPECT_EQ(storedValue(kDatabaseName), "profiles-db.psf");
    EXPECT_EQ(storedValue(kXorPass), "");
    EXPECT_TRUE(test::readFile("profiles-db.psf").starts_with("0 0 0 N/A Ann Lee ")); // rewritten
    EXPECT_TRUE(messages.empty());
}

// The first save turns both switches on with password "AB". The file is then gzip around scrambled
// text, so the test decompresses first and then undoes the scramble.
TEST_F(Settings, SwitchesAndPasswordChangeTheFileAsTheyAreSaved) {
    open([&](ui::Dialog& d) {
        click(d, st::kCompress);
        click(d, st::kCrypt); // clicks are no commands: the dialog stays open
        EXPECT_TRUE(d.isVisible());
        type(d, st::kXorPass, "AB");
    });
    std::string stored = test::readFile("profiles-db.psf");
    ASSERT_TRUE(isGzip(stored));
    std::string plain = gzipDecompress(stored).bytes;
    scramble(plain, 0x83); // "A" + "B"
    EXPECT_TRUE(plain.starts_with("0 0 0 N/A Ann Lee "));

    // The second save keeps Crypt on, turns Compress off and uses the password "A", so the file is
    // scrambled only.
    open([&](ui::Dialog& d) {
        EXPECT_TRUE(d.isChecked(st::kCompress));
        click(d, st::kCompress);
        type(d, st::kXorPass, "A");
    });
    stored = test::readFile("profiles-db.psf");
    EXPECT_FALSE(isGzip(stored));
    // The same scramble call turns the stored bytes back into text, this time with the
    // one-character password's key.
    scramble(stored, 0x41);
    EXPECT_TRUE(stored.starts_with("0 0 0 N/A Ann Lee "));
    // Reloading into a fresh table through the stored settings checks that the file and settings
    // agree: the load completes and finds the one profile.
    ProfileTable reread(0);
    EXPECT_TRUE(ProfileDatabase(reread, state->settings()).loadDatabase().complete());
    EXPECT_EQ(reread.usedCount(), 1);
}

TEST_F(Settings, ARenameKeepsTheOldFileAndBacksUpAnExistingOne) {
    // An empty script only saves, so the default database file exists before the rename.
    open([](ui::Dialog&) {});
    const std::string old = test::readFile("profiles-db.psf");
    test::writeFile("other.psf", "precious");
    // The database is written under the new name, and the old file stays. The existing other.psf
    // is first kept as other.psf.backup, and that is named in the only message.
    open([&](ui::Dialog& d) { type(d, st::kDatabaseName, "other.psf"); });
    EXPECT_EQ(test::readFile("profiles-db.psf"), old);
    EXPECT_EQ(test::readFile("other.psf"), old);
    EXPECT_EQ(test::readFile("other.psf.backup"), "precious");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].first.find("\"other.psf.backup\""), std::string::npos) << messages[0].first;

    // An empty name is stored empty, shown as the default, and written there.
    messages.clear();
    // With the default file removed, the empty name has to create profiles-db.psf anew.
    std::filesystem::remove("profiles-db.psf");
    open([&](ui::Dialog& d) { type(d, st::kDatabaseName, ""); });
    EXPECT_EQ(storedValue(kDatabaseName), "");
    EXPECT_TRUE(std::filesystem::exists("profiles-db.psf"));
    open([&](ui::Dialog& d) { EXPECT_EQ(d.itemText(st::kDatabaseName), "profiles-db.psf"); });
    EXPECT_TRUE(messages.empty());
}

TEST_F(Settings, CapacityTexts) {
    struct Case {
        const char *typed, *stored;
    } cases[] = {{"", "0"}, {"0", "0"}, {"40", "40"}, {"4294967295", "-1"}, {"99999999999", "-1"}};
    for (const Case& c : cases) {
        open([&](ui::Dialog& d) { type(d, st::kMaxProfiles, c.typed); });
        EXPECT_EQ(storedValue(kMaxProfiles), c.stored) << c.typed;
        // For every case but 40, the next dialog shows 512, so a stored 0 or -1 is shown as the
        // default.
        if (std::string(c.stored) != "40")
            open([&](ui::Dialog& d) { EXPECT_EQ(d.itemText(st::kMaxProfiles), "512") << c.typed; });
    }
    // The table keeps the capacity it started with, whatever was saved.
    EXPECT_EQ(state->table().capacity(), 512); // the new capacity applies from the next start
    open([&](ui::Dialog& d) {
        qobject_cast<QLineEdit*>(d.item(st::kMaxProfiles))->clear();
        // Unlike setText, insert passes through the edit's validator. A text with non-digits is
        // refused whole, so the cleared edit stays empty.
        qobject_cast<QLineEdit*>(d.item(st::kMaxProfiles))->insert("12ab-3"); // as a paste: refused whole
        EXPECT_EQ(d.itemText(st::kMaxProfiles), "");
    });
}

TEST_F(Settings, TheCloseBoxWritesNothingAndUnstorableSettingsAreTold) {
    open([&](ui::Dialog& d) {
        click(d, st::kCompress);
        // Closing sends no Save, so neither settings nor database are written.
        d.close();
    });
    EXPECT_EQ(storedValue(kCompress), "<absent>");
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));

    // A plain file where the settings folder goes makes every settings write fail.
    test::writeFile(dir.path() / "Corvane", "a file where the settings folder belongs");
    bool closed = false;
    // This hook is set by hand so that it can check whether Save closed the dialog even though
    // storing failed. It ends the dialog otherwise, so that sendCommand returns.
    ui::setModalHook([&](ui::Dialog& d) {
        d.sendCommand(st::kSave);
        closed = !d.isVisible();
        if (!closed) d.endDialog();
    });
    window->sendCommand(ids::MainMenu::kSettings);
    EXPECT_TRUE(closed);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("Corvane/Quillmark.ini"), std::string::npos) << messages[0].first;
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf")); // nothing rewritten under unstored settings
}

// Three profiles with a capacity of 2 leave one out. The question is answered no, then yes.
TEST_F(Settings, ACapacityBelowTheStoredProfilesIsTakenOnlyWhenTheUserSaysSo) {
    state->table().addProfile(test::named("Bob", "Stone"));
    state->table().addProfile(test::named("Cy", "Lee"));
    for (bool yes : {false, true}) {
        std::vector<std::string> asked;
        ui::setQuestionHook([&](const std::string& text, const std::string&) {
            asked.push_back(text);
            return yes;
        });
        open([&](ui::Dialog& d) {
            type(d, st::kMaxProfiles, "2");
            // Compress is clicked in both rounds, so it reads "1" after the first and "0" after
            // the second.
            click(d, st::kCompress); // the other values are stored either way
        });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("does not hold 1 of the 3 profiles"), std::string::npos) << asked[0];
        EXPECT_EQ(storedValue(kMaxProfiles), yes ? "2" : "<absent>");
        EXPECT_EQ(storedValue(kCompress), yes ? "0" : "1");
    }
    // A capacity that holds them all asks nothing.
    ui::setQuestionHook([](const std::string&, const std::string&) -> bool {
        ADD_FAILURE() << "asked although every profile fits";
        return false;
    });
    // A capacity of 3 holds all three profiles, so the hook that fails the test is never called.
    open([&](ui::Dialog& d) { type(d, st::kMaxProfiles, "3"); });
    EXPECT_EQ(storedValue(kMaxProfiles), "3");
}

// Compression is made to fail during a rename. The one error message names the backup already
// made, the backup keeps its content, and the stored name is unchanged.
TEST_F(Settings, AFailedSaveIsToldInOneMessage) {
    open([](ui::Dialog&) {});
    test::writeFile("other.psf", "precious");
    messages.clear();
    failCompressionForTests(true);
    open([&](ui::Dialog& d) {
        type(d, st::kDatabaseName, "other.psf");
        click(d, st::kCompress);
    });
    // The switch is global, so it is turned off again before anything else saves.
    failCompressionForTests(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("could not be saved"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("\"other.psf.backup\""), std::string::npos) << messages[0].first;
    EXPECT_EQ(test::readFile("other.psf.backup"), "precious");
    EXPECT_EQ(storedValue(kDatabaseName), "profiles-db.psf"); // as it was
}

// A name taken by the current database's journal is refused whole. The name, the Compress setting
// and the file stay unchanged, and no journal of that journal is created.
TEST_F(Settings, ANameThatADatabasesOwnFilesTakeIsRefusedWithItsReason) {
    open([](ui::Dialog&) {});
    const std::string old = test::readFile("profiles-db.psf");
    const std::string compress = storedValue(kCompress);
    messages.clear();
    open([&](ui::Dialog& d) {
        type(d, st::kDatabaseName, "profiles-db.psf.journal");
        click(d, st::kCompress);
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("stay as they were"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("the name of a database's journal"), std::string::npos) << messages[0].first;
    EXPECT_EQ(storedValue(kDatabaseName), "profiles-db.psf");
    EXPECT_EQ(storedValue(kCompress), compress);
    EXPECT_EQ(test::readFile("profiles-db.psf"), old);
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.journal.journal"));
}

TEST_F(Settings, ADatabaseIsNotMovedIntoTheSyncFolder) {
    std::filesystem::create_directory("sync");
    // The sync folder is stored as an absolute path, so a relative database name inside it must be
    // resolved to be recognised.
    ASSERT_TRUE(state->settings().writeString(kSyncFolder, std::filesystem::absolute("sync").string()).ok());
    open([](ui::Dialog&) {});
    const std::string old = test::readFile("profiles-db.psf");
    messages.clear();
    open([&](ui::Dialog& d) { type(d, st::kDatabaseName, "sync/profiles-db.psf"); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("stay as they were"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("would be in the sync folder"), std::string::npos) << messages[0].first;
    EXPECT_EQ(storedValue(kDatabaseName), "profiles-db.psf");
    EXPECT_EQ(test::readFile("profiles-db.psf"), old);
    EXPECT_TRUE(std::filesystem::is_empty("sync"));
}
