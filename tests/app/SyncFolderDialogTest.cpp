// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Sync Folder... and the main window's merges: another machine, a workspace of its own over a data
// folder and settings of its own, publishes into the folder the program is pointed at.
#include "views/SyncFolderDialog.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "format/Seal.h"
#include "model/TextUtil.h"
#include "views/PassphraseDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;
namespace sf = ids::SyncFolder;
namespace fs = std::filesystem;

namespace {

class SyncWindow : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fs::create_directories(dir.path() / "other");
        fs::create_directories(dir.path() / "sync");
        auto settings = std::make_unique<MemorySettings>();
        settings->set(kDatabaseName, (dir.path() / "other" / "profiles-db.psf").string());
        settings->set(kSyncFolder, (dir.path() / "sync").string());
        other = std::make_unique<Workspace>(std::move(settings));
        other->open();
        state->open();
    }
    // The other machine adds a profile and saves: its save publishes it to the folder.
    void otherAdds(std::string_view first, std::string_view last) {
        ASSERT_TRUE(other->addProfile(first, last).ok());
        ASSERT_TRUE(other->save().ok());
    }
    void open(const std::function<void(ui::Dialog&)>& script) {
        ui::setModalHook([&](ui::Dialog& d) {
            script(d);
            if (d.isRunning()) d.endDialog();
        });
        window->sendCommand(ids::MainMenu::kSyncFolder);
        ui::setModalHook({});
    }
    static void type(ui::Dialog& d, const std::string& text) {
        qobject_cast<QLineEdit*>(d.item(sf::kFolder))->setText(QString::fromStdString(text));
    }
    bool holds(std::string_view first, std::string_view last) const {
        return findByNames(state->table(), first, last).has_value();
    }
    std::string sheetNames() { return window->itemText(ids::MainWindow::kGeneralText, 4096); }

    std::unique_ptr<Workspace> other;
};

} // namespace

TEST_F(SyncWindow, OkStoresTheFolderWholeAndMergesSyncNowAndTurnOffActAtOnce) {
    ASSERT_TRUE(state->addProfile("Bob", "Ray").ok());
    ASSERT_TRUE(state->save().ok());
    window->sheet().showProfile(0);
    otherAdds("Ann", "Lee");

    open([&](ui::Dialog& d) {
        EXPECT_EQ(d.itemText(sf::kFolder), "");
        EXPECT_EQ(d.itemText(sf::kState), "Off: nothing is published or merged.");
        EXPECT_FALSE(d.item(sf::kSyncNow)->isEnabled());
        EXPECT_FALSE(d.item(sf::kTurnOff)->isEnabled());
        EXPECT_EQ(d.item(sf::kFolder)->accessibleName(), "Folder");
        type(d, "sync"); // relative to the data folder: stored whole
        d.sendCommand(sf::kOk);
        EXPECT_FALSE(d.isRunning());
    });
    EXPECT_EQ(state->settings().readString(kSyncFolder), (dir.path() / "sync").lexically_normal().string());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Quillmark");
    EXPECT_NE(messages[0].first.find("1 change from 1 machine: "), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("\n  Ann Lee: Added"), std::string::npos) << messages[0].first;
    EXPECT_TRUE(holds("Ann", "Lee"));
    // Ann was added first, so the merge puts her first; the sheet goes on showing Bob.
    EXPECT_NE(sheetNames().find("Bob"), std::string::npos) << sheetNames();
    EXPECT_STREQ(state->currentProfile().firstNames, "Bob");

    messages.clear();
    otherAdds("Cy", "Day");
    open([&](ui::Dialog& d) {
        EXPECT_EQ(d.itemText(sf::kFolder), state->syncFolder());
        const std::string machine = *state->machineId();
        EXPECT_EQ(d.itemText(sf::kState), "This machine: " + machine.substr(0, 8) + ".");
        d.sendCommand(sf::kSyncNow);
        EXPECT_TRUE(d.isRunning());
        EXPECT_NE(d.itemText(sf::kState).find(". 1 change from 1 machine: "), std::string::npos)
            << d.itemText(sf::kState);
        EXPECT_TRUE(holds("Cy", "Day"));
        QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
        d.grab().save(QStringLiteral(QM_SCREENSHOTS "/sync-folder-merged.png"));
        d.sendCommand(sf::kTurnOff);
        EXPECT_TRUE(d.isRunning());
        EXPECT_EQ(d.itemText(sf::kState), "Off: nothing is published or merged.");
        EXPECT_FALSE(d.item(sf::kSyncNow)->isEnabled());
        d.sendCommand(sf::kCancel);
    });
    EXPECT_TRUE(messages.empty()) << messages[0].first;
    EXPECT_EQ(state->settings().storedText(kSyncFolder), "");
}

TEST_F(SyncWindow, AFolderThatCannotBeTheSyncFolderIsRefusedAndNothingIsStored) {
    test::writeFile("a-file", "not a folder");
    fs::path deep = dir.path();
    for (int i = 0; i < 3; ++i) // a folder whose path a setting cannot hold
        deep /= std::string(90, char('a' + i));
    fs::create_directories(deep);
    struct Case {
        std::string typed, told;
    } cases[] = {
        {"missing", "\"missing\" is not a folder."},
        {"a-file", "\"a-file\" is not a folder."},
        {deep.string(), "is longer than a setting holds (255 bytes)"},
        {".", "\".\" cannot be the sync folder: the database \"profiles-db.psf\" would be in the sync folder"},
        {dir.path().parent_path().string(), "would be in the sync folder"},
    };
    otherAdds("Ann", "Lee");
    for (const Case& c : cases) {
        messages.clear();
        open([&](ui::Dialog& d) {
            type(d, c.typed);
            d.sendCommand(sf::kOk);
            EXPECT_TRUE(d.isRunning()) << c.typed; // kept open to put it right
        });
        ASSERT_EQ(messages.size(), 1u) << c.typed;
        EXPECT_EQ(messages[0].second, "Error");
        EXPECT_NE(messages[0].first.find(c.told), std::string::npos) << messages[0].first;
        EXPECT_EQ(state->settings().storedText(kSyncFolder), std::nullopt) << c.typed;
        EXPECT_FALSE(holds("Ann", "Lee")) << c.typed;
    }
}

TEST_F(SyncWindow, AFolderThisDatabaseCannotJoinIsNotKeptByTheWindowEither) {
    // Another machine's sealed feeds: this plain database cannot join them, so the folder is not kept (every
    // save would try to publish there), and the dialog stays open for another.
    ASSERT_TRUE(other->seal("sesame", fastestSealCost()).ok());
    otherAdds("Ann", "Lee");
    ASSERT_TRUE(state->addProfile("Bob", "Ray").ok());
    ASSERT_TRUE(state->save().ok());
    open([&](ui::Dialog& d) {
        type(d, (dir.path() / "sync").string());
        d.sendCommand(sf::kOk);
        EXPECT_TRUE(d.isRunning());
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].first.find("cannot be this database's sync folder: the sync folder holds sealed feeds"),
              std::string::npos)
        << messages[0].first;
    EXPECT_NE(messages[0].first.find("The sync folder was not changed."), std::string::npos) << messages[0].first;
    EXPECT_EQ(state->settings().storedText(kSyncFolder), std::nullopt);
    EXPECT_FALSE(holds("Ann", "Lee"));
}

TEST_F(SyncWindow, BrowseChoosesTheFolderAndATildeIsTheHomeFolder) {
    // Browse... opens the folder chooser at the folder typed; the folder chosen is put in the edit, and
    // Cancel in the chooser leaves the edit as it was.
    fs::create_directories(dir.path() / "sync" / "chosen");
    for (const bool accept : {false, true}) {
        open([&](ui::Dialog& d) {
            type(d, (dir.path() / "sync").string());
            auto* poll = new QTimer; // until the chooser shows: the command runs it modally
            QObject::connect(poll, &QTimer::timeout, [poll, accept, chosen = dir.path() / "sync" / "chosen"] {
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!chooser) return;
                poll->deleteLater();
                EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
                if (accept) chooser->setDirectory(QString::fromStdString(chosen.string()));
                QDialog* asked = chooser;
                accept ? asked->accept() : asked->reject();
            });
            poll->start(10);
            d.sendCommand(sf::kBrowse);
            EXPECT_EQ(fs::path(d.itemText(sf::kFolder)), accept ? dir.path() / "sync" / "chosen" : dir.path() / "sync")
                << accept;
        });
    }
    // A leading "~" is the home folder, as a shell would have it; "~name" is a name like any other.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (dir.path() / "sync").c_str(), 1);
    EXPECT_EQ(syncFolderPathOf("~/chosen").ok() ? *syncFolderPathOf("~/chosen") : "",
              (dir.path() / "sync" / "chosen").string());
    EXPECT_EQ(syncFolderPathOf("~").ok() ? *syncFolderPathOf("~") : "", (dir.path() / "sync").string());
    EXPECT_EQ(syncFolderPathOf("~chosen").kind(), Fault::NotFound);
    // A link to a folder is that folder; a link to a file is not one.
    fs::create_directory_symlink(dir.path() / "sync" / "chosen", dir.path() / "sync" / "linked");
    EXPECT_TRUE(syncFolderPathOf("~/linked").ok());
    test::writeFile(dir.path() / "sync" / "file", "");
    fs::create_symlink(dir.path() / "sync" / "file", dir.path() / "sync" / "to-file");
    EXPECT_EQ(syncFolderPathOf("~/to-file").kind(), Fault::NotFound);
    open([&](ui::Dialog& d) {
        type(d, "~/chosen");
        d.sendCommand(sf::kOk);
    });
    EXPECT_EQ(state->settings().readString(kSyncFolder), (dir.path() / "sync" / "chosen").string());
    ::setenv("HOME", home.c_str(), 1);
}

TEST_F(SyncWindow, TheProgramMergesAtStartAndWheneverTheFolderChangesButNotUnderADialog) {
    ASSERT_TRUE(state->settings().writeString(kSyncFolder, (dir.path() / "sync").string()).ok());
    otherAdds("Ann", "Lee");
    ASSERT_FALSE(completeStart(*state, Startup{}));
    EXPECT_TRUE(holds("Ann", "Lee"));
    window->sheet().showProfile(0);
    EXPECT_FALSE(state->syncFolderChanged());

    // While a dialog runs above the main window, its merge waits: what the dialog shows stays true.
    otherAdds("Bob", "Ray");
    open([&](ui::Dialog&) {
        window->mergeIfFolderChanged();
        EXPECT_FALSE(holds("Bob", "Ray"));
    });
    // The window's timer brings it in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return holds("Bob", "Ray"); }, 10 * MainWindow::kSyncCheckMilliseconds));
    EXPECT_NE(sheetNames().find("Ann"), std::string::npos) << sheetNames();
    EXPECT_TRUE(messages.empty());

    // A folder that cannot be read is told once, however often it is tried, and again after a merge went well.
    fs::rename(dir.path() / "sync", dir.path() / "sync-away");
    test::writeFile(dir.path() / "sync", "a file where the folder was");
    for (int tick = 0; tick < 3; ++tick)
        window->mergeIfFolderChanged();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind("The sync folder \"" + state->syncFolder() + "\" could not be merged: ", 0), 0u)
        << messages[0].first;
    fs::remove(dir.path() / "sync");
    fs::rename(dir.path() / "sync-away", dir.path() / "sync");
    otherAdds("Cy", "Day");
    window->mergeIfFolderChanged();
    EXPECT_TRUE(holds("Cy", "Day"));
    EXPECT_EQ(messages.size(), 1u);
    fs::rename(dir.path() / "sync", dir.path() / "sync-away");
    test::writeFile(dir.path() / "sync", "a file again");
    window->mergeIfFolderChanged();
    EXPECT_EQ(messages.size(), 2u);
}

// Sealing from the menu seals this machine's feed in the folder at once; unsealing among another machine's sealed
// feeds leaves it sealed, and the message says so and what to do.
TEST_F(SyncWindow, SealingFromTheMenuSealsTheFeedAtOnceAndUnsealingSaysWhereItStaysSealed) {
    ASSERT_TRUE(state->settings().writeString(kSyncFolder, (dir.path() / "sync").string()).ok());
    ASSERT_TRUE(state->addProfile("Annabelle", "Leighton-Lee").ok());
    ASSERT_TRUE(state->save().ok());
    const fs::path feed = dir.path() / "sync" / ("quillmark-" + *state->machineId() + ".qmfeed");
    ASSERT_NE(test::readFile(feed).find("Annabelle"), std::string::npos);

    ui::setModalHook([](ui::Dialog& d) {
        qobject_cast<QLineEdit*>(d.item(ids::SealDatabase::kPassphrase))->setText("sesame");
        qobject_cast<QLineEdit*>(d.item(ids::SealDatabase::kAgain))->setText("sesame");
        d.sendCommand(ids::SealDatabase::kSeal);
    });
    window->sendCommand(ids::MainMenu::kSealDatabase);
    ui::setModalHook({});
    ASSERT_TRUE(state->sealed());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Quillmark") << messages[0].first;
    EXPECT_EQ(test::readFile(feed).find("Annabelle"), std::string::npos) << "sealed at once";

    ASSERT_TRUE(other->seal("sesame", fastestSealCost()).ok());
    otherAdds("Bartholomew", "Oyelaran"); // the other machine's sealed feed
    messages.clear();
    ui::setQuestionHook([](const std::string&, const std::string&) { return true; });
    window->sendCommand(ids::MainMenu::kSealDatabase);
    ui::setQuestionHook({});
    EXPECT_FALSE(state->sealed());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].first.find("is no longer sealed.\n\nThis machine's feed stays sealed in the sync folder"),
              std::string::npos)
        << messages[0].first;
    EXPECT_NE(messages[0].first.find("seal this database with the passphrase they use"), std::string::npos);
    EXPECT_EQ(test::readFile(feed).find("Annabelle"), std::string::npos);
}
