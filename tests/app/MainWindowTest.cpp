// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"
#include "GuiTestSupport.h"
#include "settings/SettingsStore.h"
#include "views/Outcomes.h"
#include "views/PassphraseDialog.h"
#include "model/SheetText.h"
#include "LockProbe.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFileDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace qm;

namespace {

// The template's texts, shown before any profile is.
inline constexpr const char* kGeneralLabels = "First Name(s):\nLast Name:\nGender:\nDate of Birth:\nCurrent "
                                              "Age:\nCurrent Location:\nBirth Origin:\nNationality:\n";
inline constexpr const char* kPsychologyLabels =
    "Goal Pattern:\nType:\nDecision Making:\nSocial:\nOutlook:\nAdaption:\nSensory Management:\nEnergy:\n"
    "Information Approach:\nPraise:\n\nSensory Statistics:\nVisual:\nAuditory:\nKinesthetic:\n";
// The "..." lines stand under the two goal headings until a profile is shown.
inline constexpr const char* kAcademicLabels = "Work:\nEducation:\n\nPrimary Goals:\n...\n\nSecondary Goals:\n...\n";
inline constexpr const char* kMaintainedLabel = "Last Maintained:";

// Fixture with a fresh Workspace and a temporary folder for each test. Each test writes its own
// settings, pictures and database.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        // The tests give photo paths relative to "images", so that folder is made first.
        std::filesystem::create_directory("images");
        state = std::make_unique<Workspace>();
    }
    // Reads an item's text, up to 4096 bytes.
    std::string text(MainWindow& w, int id) { return w.itemText(id, 4096); }
    // Adds straight to the table, bypassing the Workspace, with the given photo path.
    void addWithPhoto(const std::string& first, const std::string& photo) {
        ProfileRecord r = test::named(first, "Lee");
        copyText(r.photoPath, photo);
        state->table().addProfile(r);
    }
    // Writes a solid-colour BMP, 40 × 30 unless given a size.
    static void writeBmp(const std::string& path, QColor colour, QSize size = QSize(40, 30)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path), "BMP");
    }

    // dir is declared before state, so state is destroyed first, while the folder still exists.
    test::TempDir dir;
    std::unique_ptr<Workspace> state;
};

} // namespace

TEST_F(MainWindowTest, TemplateMenuAndInitialSheet) {
    MainWindow w(*state);
    EXPECT_EQ(w.windowTitle(), "Quillmark");
    // The menu as built, against the command ids the C++ code dispatches on.
    namespace menu = ids::MainMenu;
    std::vector<std::pair<QString, int>> entries;
    QStringList menus;
    // Each menu-bar action is a menu, and each entry's data holds the command id it sends.
    for (QAction* popup : w.menuBar()->actions()) {
        menus << popup->text();
        for (QAction* a : popup->menu()->actions())
            entries.emplace_back(a->text(), a->data().toInt());
    }
    EXPECT_EQ(menus, (QStringList{"File", "Options", "Help"}));
    std::vector<std::pair<QString, int>> expected = {{"Select Profile", menu::kSelectProfile},
                                                     {"Manage Profiles", menu::kManageProfiles},
                                                     {"Import...", menu::kImport}, // ours
                                                     {"Print", menu::kPrint},
                                                     {"Exit", menu::kExit},
                                                     {"Update Profile Psychology", menu::kUpdatePsychology},
                                                     {"Edit Profile", menu::kEditProfile},
                                                     {"Application Settings", menu::kSettings},
                                                     {"Profile Journal", menu::kProfileJournal}, // ours
                                                     {"Brief...", menu::kBrief},                 // ours
                                                     {"Sync Folder...", menu::kSyncFolder},      // ours
                                                     {"Seal Database...", menu::kSealDatabase},  // ours
                                                     {"Find...", menu::kFind},                   // ours, last
                                                     {"Instructions", menu::kInstructions},
                                                     {"About", menu::kAbout}};
    // The comparison covers order as well as text and id.
    EXPECT_EQ(entries, expected);
    // The two ids are pinned to these exact numbers.
    EXPECT_EQ(menu::kExit, 32771);
    EXPECT_EQ(menu::kSettings, 32780);

    // Items 1002–1005 hold the general, psychology, Last Maintained and academic texts, and 1006
    // holds the photo placeholder.
    EXPECT_EQ(text(w, 1002), kGeneralLabels);
    EXPECT_EQ(text(w, 1003), kPsychologyLabels);
    EXPECT_EQ(text(w, 1005), kAcademicLabels);
    EXPECT_EQ(text(w, 1004), kMaintainedLabel);
    auto* placeholder = qobject_cast<QLabel*>(w.item(1006));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->pixmap().size(), QSize(201, 176));
    EXPECT_EQ(ProfileSheet::placeholder().depth(), 32); // loaded from a 24-bit picture
    EXPECT_FALSE(placeholder->isHidden());
    // Before any profile is shown there is no photo image, and slot 0 is current.
    EXPECT_FALSE(w.sheet().photoImage());
    EXPECT_EQ(state->currentIndex(), 0);
    // The photograph panel fits inside its group box.
    EXPECT_TRUE(w.client()->childrenRect().contains(w.sheet().photoFrame()));
}

TEST_F(MainWindowTest, ShowProfileTextsAndPhotographStates) {
    writeBmp("images/red.bmp", Qt::red);
    test::writeFile("images/broken.bmp", "not a picture");
    addWithPhoto("Red", "images/red.bmp");
    addWithPhoto("None", "N/A");
    addWithPhoto("Missing", "images/missing.bmp");
    addWithPhoto("Broken", "images/broken.bmp");
    addWithPhoto("Empty", "");
    MainWindow w(*state);
    w.show();

    // The sheet texts come from the same functions the window uses, given today's date for the
    // age.
    w.sheet().showProfile(0);
    ProfileRecord red = state->table().getProfile(0);
    EXPECT_EQ(text(w, 1002), generalText(red, today()));
    EXPECT_EQ(text(w, 1003), psychologyText(red));
    // A profile that has never been maintained shows zeros.
    EXPECT_EQ(text(w, 1004), "Last Maintained: 0/0/0");
    EXPECT_EQ(text(w, 1005), academicText(red));
    ASSERT_TRUE(w.sheet().photoImage());
    const QImage& canvas = *w.sheet().photoImage();
    // The canvas has the placeholder's size.
    EXPECT_EQ(canvas.size(), QSize(201, 176));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(198, 173), QColor(Qt::red)); // stretched to 199 x 174
    // The picture fills all but the last column and row, which keep the placeholder's pixels.
    EXPECT_EQ(canvas.pixel(200, 175), ProfileSheet::placeholder().pixel(200, 175));
    // While a photo is shown, the placeholder label is hidden.
    EXPECT_TRUE(w.item(1006)->isHidden());

    // Painted on the window inside the frame.
    // Painted on the window inside the frame exactly as stored: nothing of the group box lies over it.
    QImage shot = w.client()->grab().toImage();
    // The photo starts one pixel inside the frame, so its far corner lies 198 × 173 further on.
    QPoint inside = w.sheet().photoFrame().topLeft() + QPoint(1, 1);
    EXPECT_EQ(shot.pixelColor(inside), QColor(Qt::red)) << shot.pixelColor(inside).name().toStdString();
    EXPECT_EQ(shot.pixelColor(inside + QPoint(198, 173)), QColor(Qt::red));
    QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
    shot.save(QStringLiteral(QM_SCREENSHOTS "/sheet-with-photograph.png"));

    // "N/A", a missing file, a file that is no picture, an empty path: the placeholder.
    for (std::int32_t slot : {1, 2, 3, 4}) {
        w.sheet().showProfile(slot);
        EXPECT_FALSE(w.sheet().photoImage()) << slot;
        EXPECT_FALSE(w.item(1006)->isHidden()) << slot;
        EXPECT_TRUE(text(w, 1002).starts_with(generalText(state->table().getProfile(slot), today()))) << slot;
    }
    w.sheet().showProfile(0); // and back again
    EXPECT_TRUE(w.sheet().photoImage());
    EXPECT_TRUE(w.item(1006)->isHidden());
}

TEST_F(MainWindowTest, AnAmpersandIsShownAsTyped) {
    state->table().addProfile(test::named("Tom & Jerry", "R&D"));
    MainWindow w(*state);
    w.sheet().showProfile(0);
    auto* label = qobject_cast<QLabel*>(w.item(ids::MainWindow::kGeneralText));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QStringLiteral("First Name(s): Tom & Jerry\nLast Name: R&D\n")))
        << label->text().toStdString();
    // Neither mark-up nor a mnemonic: a label with a buddy would take "& " for one.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->buddy(), nullptr);
    QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
    w.client()->grab().save(QStringLiteral(QM_SCREENSHOTS "/sheet-with-ampersand.png"));
}

// showByDisplayName splits at the last blank, so "John van Dyke" is read as first "John van" and
// last "Dyke". Nothing matches, and slot 0 is shown and returned.
TEST_F(MainWindowTest, ShowByDisplayNameFallsBackToSlotZero) {
    state->table().addProfile(test::named("Ann", "Lee"));
    state->table().addProfile(test::named("John", "van Dyke"));
    MainWindow w(*state);
    EXPECT_EQ(w.sheet().showByDisplayName("John van Dyke"), 0); // split at the last blank: no match
    EXPECT_NE(text(w, 1002).find("First Name(s): Ann\n"), std::string::npos);
}

TEST_F(MainWindowTest, KeysAndUnknownCommandsDoNothingAndExitEndsTheWindow) {
    state->table().addProfile(test::named("Ann", "Lee"));
    MainWindow w(*state);
    w.sheet().showProfile(0);
    const std::string sheet = text(w, ids::MainWindow::kGeneralText);
    std::vector<std::string> messages;
    ui::setMessageHook([&](const std::string& t, const std::string&) { messages.push_back(t); });
    std::vector<std::string> stillOpen;
    // The single-shot timer runs once runModal's loop has started, so the events reach a live
    // window.
    QTimer::singleShot(0, &w, [&] {
        // Escape and Return must leave the window open; each case that passes adds one entry to
        // stillOpen.
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&w, &down);
            if (w.isVisible()) stillOpen.push_back("key " + std::to_string(key));
        }
        // Ids no menu entry has (Enter's and Escape's among them) change nothing and end nothing.
        for (int id : {1, 2, 0, 32776, 40000}) {
            w.sendCommand(id);
            if (w.isVisible()) stillOpen.push_back("command " + std::to_string(id));
        }
        w.sendCommand(0x10000 | ids::MainMenu::kExit); // only the low 16 bits count: Exit
    });
    // The window's modal run returns 0 when Exit ends it.
    EXPECT_EQ(w.runModal(), 0);
    ui::setMessageHook({});
    EXPECT_EQ(stillOpen.size(), 7u);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(text(w, ids::MainWindow::kGeneralText), sheet);
    EXPECT_EQ(state->currentIndex(), 0);

    MainWindow again(*state);
    // Closing the window directly also ends the run with 0.
    QTimer::singleShot(0, &again, [&] { again.close(); }); // the close box
    EXPECT_EQ(again.runModal(), 0);
}

TEST_F(MainWindowTest, LoadProblemsAreToldOnceWithTheBackupName) {
    // One database record; the loop appends 23 more zero fields.
    std::string line = "0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A";
    for (int i = 0; i < 23; ++i)
        line += " 0";
    line += " \r\n";
    // Three whole records and a cut-off fourth, against a maximum of 2: the load reports both
    // problems, keeps two profiles and names the backup file.
    test::writeFile("profiles-db.psf", line + line + line + "1 2 3");
    EXPECT_TRUE(SettingsStore().writeInt(kMaxProfiles, 2).ok());
    Workspace fresh;
    std::string message = openForProgram(fresh).text;
    EXPECT_TRUE(message.starts_with("You have exceeded the maximum number of profiles.")) << message;
    EXPECT_NE(message.find("cut short"), std::string::npos);
    EXPECT_NE(message.find("\"profiles-db.psf.backup\""), std::string::npos);
    EXPECT_EQ(fresh.table().usedCount(), 2);
    Workspace again;
    EXPECT_EQ(openForProgram(again).text, message); // the load wrote nothing, not even a backup
}

// A folder stands where the settings file belongs. Startup reports this, and the failed save is
// reported once without writing the database.
TEST_F(MainWindowTest, UnreadableSettingsAreToldAtStartAndNothingIsSaved) {
    EXPECT_TRUE(SettingsStore().writeString(kDatabaseName, "real.psf").ok());
    const QString ini = QString::fromStdString(SettingsStore::location());
    // The real settings file is moved aside and put back at the end.
    QFile::rename(ini, ini + ".saved");
    QDir().mkdir(ini); // a folder where the settings file should be
    Workspace broken;
    Startup start = openForProgram(broken);
    std::string message = start.text;
    EXPECT_NE(message.find("The settings cannot be read"), std::string::npos) << message;
    EXPECT_FALSE(start.inUse);
    broken.table().addProfile(test::named("Ann", "Lee"));
    std::vector<std::string> shown;
    ui::setMessageHook([&](const std::string& t, const std::string&) { shown.push_back(t); });
    EXPECT_FALSE(saveOrTell(broken));
    ui::setMessageHook({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("settings cannot be read"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));
    QDir().rmdir(ini);
    QFile::rename(ini + ".saved", ini);
}

TEST_F(MainWindowTest, ADatabaseInUseElsewhereKeepsTheProgramFromRunning) {
    // The child holds the database lock without waiting and writes "1" or "0" to the file "held",
    // then sleeps until it is killed.
    pid_t child = ::fork();
    if (child == 0) { // another writer holds the database until told to stop
        auto held = DatabaseLock::acquire("profiles-db.psf", std::chrono::milliseconds(0));
        test::writeFile("held", held.ok() ? "1" : "0");
        ::pause();
        ::_exit(0);
    }
    // The parent waits up to 1000 × 5 ms = 5 s for the child to report.
    for (int i = 0; i < 1000 && !std::filesystem::exists("held"); ++i)
        ::usleep(5000);
    ASSERT_EQ(test::readFile("held"), "1");
    Workspace second;
    // With only 50 ms to wait, opening finds the lock taken and reports the database as in use.
    Startup start = openForProgram(second, std::chrono::milliseconds(50));
    std::string message = start.text;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(start.inUse);
    EXPECT_NE(message.find("is in use by another Quillmark"), std::string::npos) << message;
}

namespace {
// Cancels the next file dialog once it has read the folder it shows (bounded: it is cancelled regardless after
// ten seconds, and the test is told).
void cancelFileDialogOnceItHasLookedAround(bool& shown, bool& loaded) {
    // Every 10 ms the timer looks for a modal file dialog. It rejects the dialog once its folder
    // has been read, or after 10 seconds, and then deletes itself. shown and loaded are captured
    // by reference, so the caller must keep them alive until then.
    auto* poll = new QTimer;
    auto started = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, [poll, &shown, &loaded, started] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = true;
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QModelIndex folder = model ? model->index(dialog->directory().absolutePath()) : QModelIndex();
        // canFetchMore being false means the model has finished reading the folder, and at least
        // one row must be listed.
        loaded = folder.isValid() && !model->canFetchMore(folder) && model->rowCount(folder) > 0;
        if (!loaded && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) return;
        dialog->reject();
        poll->deleteLater();
    });
    poll->start(10);
}
} // namespace

// The program holds the database's lock all along: a file dialog that reads the folder (and any file in it)
// never lets another writer in.
TEST_F(MainWindowTest, TheDatabaseStaysLockedThroughEveryDialogThatShowsFiles) {
    // Opening for the program takes the lock, and after the save another process still cannot get
    // in.
    ASSERT_FALSE(openForProgram(*state).inUse);
    state->table().addProfile(test::named("Ann", "Lee"));
    ASSERT_TRUE(state->save().ok());
    ASSERT_TRUE(test::anotherProcessIsKeptOut("profiles-db.psf"));
    MainWindow w(*state);
    w.show();
    // For each case: the menu command, the dialog it opens, and the button in it that opens a file
    // dialog.
    struct Case {
        int menu, dialog, button;
    } cases[] = {{ids::MainMenu::kProfileJournal, ids::ProfileJournal::kTemplate, ids::ProfileJournal::kSavePicture},
                 {ids::MainMenu::kSyncFolder, ids::SyncFolder::kTemplate, ids::SyncFolder::kBrowse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        bool shown = false, loaded = false;
        ui::setModalHook([&](ui::Dialog& d) {
            // Any other dialog, including the file dialog itself, is left alone.
            if (d.templateId() != c.dialog) return;
            // Both open where the database is.
            if (c.dialog == ids::SyncFolder::kTemplate) d.setItemText(ids::SyncFolder::kFolder, dir.path().string());
            // The watcher is started before the button is pressed, because the file dialog blocks
            // until it is rejected.
            cancelFileDialogOnceItHasLookedAround(shown, loaded);
            d.sendCommand(c.button);
            // The dialog is ended so the menu command returns.
            d.endDialog();
        });
        w.sendCommand(c.menu);
        ui::setModalHook({});
        EXPECT_TRUE(shown && loaded) << "the file dialog did not show the folder";
        EXPECT_TRUE(test::anotherProcessIsKeptOut("profiles-db.psf"));
    }
}

// A lock that cannot be taken at all (a folder stands where its file should be) is told at start; the profiles
// are read, and every save says why it is not made: never written without the lock.
TEST_F(MainWindowTest, ALockThatCannotBeTakenIsToldAndNothingIsSaved) {
    state->table().addProfile(test::named("Ann", "Lee"));
    ASSERT_TRUE(state->save().ok());
    const std::string database = test::readFile("profiles-db.psf");
    // The lock held so far guards a file no longer there: a new one is needed, and a folder has its name.
    std::filesystem::remove(DatabaseLock::lockFileFor("profiles-db.psf"));
    std::filesystem::create_directory(DatabaseLock::lockFileFor("profiles-db.psf"));
    Workspace locked;
    Startup start = openForProgram(locked);
    EXPECT_FALSE(start.inUse);
    EXPECT_NE(start.text.find("The profiles can be read, but not saved: the database profiles-db.psf cannot be locked"),
              std::string::npos)
        << start.text;
    // The profile can still be read, and one more is added in memory.
    EXPECT_EQ(locked.table().nameList().size(), 1u);
    locked.table().addProfile(test::named("Bob", "Ray"));
    std::vector<std::string> shown;
    ui::setMessageHook([&](const std::string& t, const std::string&) { shown.push_back(t); });
    // The save is refused with one message, and the database file stays byte for byte as it was.
    EXPECT_FALSE(saveOrTell(locked));
    ui::setMessageHook({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("never written without its lock"), std::string::npos) << shown[0];
    EXPECT_EQ(test::readFile("profiles-db.psf"), database);
    // Removing the empty folder clears the way for later tests.
    std::filesystem::remove(DatabaseLock::lockFileFor("profiles-db.psf"));
}

TEST_F(MainWindowTest, ASealedDatabaseAsksForItsPassphraseBeforeTheWindowOpens) {
    {
        state->table().addProfile(test::named("Ann", "Lee"));
        // The key is set before saving, so the database is written sealed.
        state->database().setSealKey(std::move(*SealKey::create("sesame", fastestSealCost())));
        ASSERT_TRUE(state->database().saveDatabase().ok());
    }
    std::vector<std::pair<std::string, std::string>> messages;
    ui::setMessageHook([&](const std::string& t, const std::string& c) { messages.emplace_back(t, c); });
    // Each attempt opens a new Workspace, which reports the database as sealed. The hook then
    // types each passphrase and presses Open, and presses Cancel if asked.
    auto attempt = [&](std::vector<const char*> passphrases, bool cancel) {
        Workspace fresh;
        EXPECT_TRUE(openForProgram(fresh).sealed);
        int result = -1;
        ui::setModalHook([&](ui::Dialog& d) {
            QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
            // "sesame" is typed only for the screenshot; the loop below overwrites it.
            qobject_cast<QLineEdit*>(d.item(ids::Passphrase::kPassphrase))->setText(QStringLiteral("sesame"));
            d.grab().save(QStringLiteral(QM_SCREENSHOTS "/passphrase.png"));
            for (const char* p : passphrases) {
                qobject_cast<QLineEdit*>(d.item(ids::Passphrase::kPassphrase))->setText(p);
                d.sendCommand(ids::Passphrase::kOpen);
            }
            if (cancel) d.sendCommand(ids::Passphrase::kCancel);
        });
        PassphraseDialog dialog(fresh);
        result = dialog.runModal();
        ui::setModalHook({});
        // Once opened, a second open reports no problem, the profile is there, and the save
        // succeeds.
        if (result == PassphraseDialog::kOpened) {
            EXPECT_EQ(openForProgram(fresh).text, "");
            EXPECT_EQ(fresh.table().usedCount(), 1);
            EXPECT_TRUE(saveOrTell(fresh)); // saved sealed with the same passphrase
        }
        return result;
    };
    // The wrong passphrase is reported once and the dialog asks again; the right one opens the
    // database.
    EXPECT_EQ(attempt({"wrong", "sesame"}, false), PassphraseDialog::kOpened);
    ASSERT_EQ(messages.size(), 1u); // the wrong one said so, and it asked again
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_EQ(messages[0].first,
              "The database could not be opened: the passphrase is wrong, or the file was changed or cut.");
    const std::string resealed = test::readFile("profiles-db.psf");
    EXPECT_TRUE(isSealed(resealed));
    // A wrong passphrase followed by Cancel returns 0, and the file keeps the bytes written by the
    // last save.
    EXPECT_EQ(attempt({"wrong"}, true), 0); // Cancel: the program ends with nothing written
    EXPECT_EQ(test::readFile("profiles-db.psf"), resealed);
    ui::setMessageHook({});
}
