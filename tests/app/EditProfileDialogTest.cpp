// SPDX-License-Identifier: GPL-3.0-or-later
// Edit Profile, run modally and scripted through the modal and message hooks.
#include "views/EditProfileDialog.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "model/SheetText.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QKeyEvent>
#include <QTest>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace qm;
namespace ed = ids::EditProfile;

namespace {

class EditProfile : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Fixing today at 12 December 2026 makes the year list run from 2026 down to 1766, the 261
        // entries checked below.
        setTodayForTests(ProfileDate{12, 12, 2026});
    }
    // Opens the dialog on slot 0, runs `script`; then Save, unless the script ended the dialog.
    void edit(const std::function<void(ui::Dialog&)>& script, bool pressSave = true) {
        // The script runs on the dialog the menu command opens. Save is sent only when pressSave
        // is set, and Cancel follows if the dialog is still visible. That way a Save refused with
        // an error, which leaves the dialog open, still ends the modal run.
        ui::setModalHook([&](ui::Dialog& d) {
            script(d);
            if (pressSave) d.sendCommand(ed::kSave);
            if (d.isVisible()) d.sendCommand(ed::kCancel);
        });
        window->sendCommand(ids::MainMenu::kEditProfile);
        // The hook is cleared so that later modal runs in the fixture's window are not scripted.
        ui::setModalHook({});
    }
    // Sets the text from code on either a one-line or a multi-line edit, with no key events.
    static void type(ui::Dialog& d, int id, const QString& text) {
        if (auto* line = qobject_cast<QLineEdit*>(d.item(id)))
            line->setText(text);
        else
            qobject_cast<QPlainTextEdit*>(d.item(id))->setPlainText(text);
    }
    // Writes to slot 0 of the in-memory table only.
    void put(const ProfileRecord& r) { state->table().putProfile(r, 0); }
    ProfileRecord stored() { return state->table().getProfile(0); }
    // Loads a fresh table from the database file named in the settings, so it shows what was
    // written to disk and not what is in memory.
    ProfileRecord reread() {
        ProfileTable table(0);
        ProfileDatabase(table, state->settings()).loadDatabase();
        return table.getProfile(0);
    }
};

} // namespace

TEST_F(EditProfile, TheDateOfBirthIsCheckedDayFirst) {
    struct Case {
        const char *day, *month, *message;
        std::int32_t storedDay, storedMonth;
    } cases[] = {
        {"31", "2", nullptr, 31, 2},
        {"", "", nullptr, 0, 0},
        {"32", "2", "Invalid Day (DOB)", 0, 0},
        {"5", "13", "Invalid Month (DOB)", 0, 0},
        {"32", "13", "Invalid Day (DOB)", 0, 0},
        {"4294967328", "1", "Invalid Day (DOB)", 0, 0}, // 2^32 + 32: never wraps to a valid day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.day) + "/" + c.month);
        // The record is reset for each case, because a successful case stores "typed" as the
        // location, and the error cases check that the location stays empty.
        put(test::named("Ann", "Lee"));
        messages.clear();
        bool stayedOpen = false;
        edit(
            [&](ui::Dialog& d) {
                type(d, ed::kBirthDay, c.day);
                type(d, ed::kBirthMonth, c.month);
                type(d, ed::kLocation, "typed");
                // Save is sent inside the script so that whether the dialog stayed open can be
                // observed. edit() then cancels a dialog that an error left open.
                d.sendCommand(ed::kSave);
                stayedOpen = d.isVisible();
                EXPECT_EQ(d.itemText(ed::kBirthDay), c.day); // the entries stay as typed
            },
            false);
        if (c.message) {
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], (std::pair<std::string, std::string>{c.message, "Error"}));
            // An empty location shows that the refused Save stored none of the fields.
            EXPECT_EQ(textOf(stored().location), ""); // nothing stored
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(stored().birthDate.day, c.storedDay);
            EXPECT_EQ(stored().birthDate.month, c.storedMonth);
            // Reading the location back from the file shows that the accepted Save wrote to disk.
            EXPECT_EQ(textOf(reread().location), "typed");
        }
    }
}

TEST_F(EditProfile, WhatTheDialogShowsAndStores) {
    ProfileRecord r = test::named("Ann", "Lee");
    r.birthDate = {3, 4, 19}; // the list selects 1999 by its leading digits
    copyText(r.photoPath, "images/j.smith.bmp");
    r.gender = 7;
    copyText(r.location, "caf\xE9"); // Windows-1252
    r.visualScore = 9;
    r.maintained = {1, 2, 2003};
    put(r);
    edit([&](ui::Dialog& d) {
        // The path "images/j.smith.bmp" is shown as just "j".
        EXPECT_EQ(d.itemText(ed::kPhotoName), "j");
        // Gender 7 has no list entry, so nothing is selected, yet the stored 7 must survive the
        // save untouched.
        EXPECT_EQ(d.listSelection(ed::kGender), -1);
        // 2026 down to 1766 inclusive is 261 years.
        EXPECT_EQ(d.listCount(ed::kBirthYear), 261);
        EXPECT_EQ(d.listText(ed::kBirthYear, 0), "2026");
        EXPECT_EQ(d.listText(ed::kBirthYear, 260), "1766");
        EXPECT_EQ(d.itemText(ed::kBirthYear), "1999");
        EXPECT_EQ(d.listText(ed::kGender, 3), "M->F"); // in insertion order, not sorted
        type(d, ed::kWork, "Engineer");                // the one change
    });
    // Every field the user did not touch is kept exactly: path, year, gender, bytes, counters, date.
    ProfileRecord after = stored();
    EXPECT_EQ(textOf(after.work), "Engineer");
    EXPECT_EQ(textOf(after.photoPath), "images/j.smith.bmp");
    EXPECT_EQ(after.birthDate.year, 19);
    EXPECT_EQ(after.gender, 7);
    EXPECT_EQ(textOf(after.location), "caf\xE9");
    EXPECT_EQ(after.visualScore, 9);
    EXPECT_EQ(after.maintained.year, 2003);
    // The file round trip gives back the same record, field for field.
    EXPECT_TRUE(reread() == after);

    // Changed by the user, they are stored from what the dialog shows.
    edit([&](ui::Dialog& d) {
        // 70 characters are cut to the 63 that the path stores between "images/" and ".bmp".
        type(d, ed::kPhotoName, QString(70, 'p'));
        d.listSelect(ed::kGender, 1);
        // Index 26 counts down from 2026 and gives 2000.
        d.listSelect(ed::kBirthYear, 26); // 2000
        type(d, ed::kPrimaryGoals, "Run\nand  swim ");
    });
    after = stored();
    EXPECT_EQ(textOf(after.photoPath), "images/" + std::string(63, 'p') + ".bmp");
    EXPECT_EQ(after.gender, 1);
    EXPECT_EQ(after.birthDate.year, 2000);
    // The newline typed in the edit is stored as CRLF, and the doubled space and trailing space
    // are kept.
    EXPECT_EQ(textOf(reread().primaryGoals), "Run\r\nand  swim ");
    edit([&](ui::Dialog& d) {
        type(d, ed::kPhotoName, "smith");
        // Selecting -1 clears the list selection, which is stored as year 0.
        d.listSelect(ed::kBirthYear, -1);
    });
    EXPECT_EQ(textOf(stored().photoPath), "images/smith.bmp");
    EXPECT_EQ(stored().birthDate.year, 0);
    edit([&](ui::Dialog& d) {
        EXPECT_EQ(d.itemText(ed::kPhotoName), "smith");
        type(d, ed::kPhotoName, "");
    });
    EXPECT_EQ(textOf(stored().photoPath), "N/A"); // an empty optional text, once saved
    EXPECT_FALSE(window->sheet().photoImage());   // the placeholder shows
}

TEST_F(EditProfile, TheGoalsHaveAVerticalScrollBarAlwaysAndScrollSideways) {
    put(test::named("Ann", "Lee"));
    edit(
        [&](ui::Dialog& d) {
            for (int id : {ed::kPrimaryGoals, ed::kSecondaryGoals}) {
                auto* goals = qobject_cast<QPlainTextEdit*>(d.item(id));
                ASSERT_TRUE(goals);
                goals->setPlainText(QStringLiteral("A goal far longer than the edit is wide, read by scrolling along"));
                goals->moveCursor(QTextCursor::End);
                // Lets the edits lay out and update their scroll bars before they are checked.
                QApplication::processEvents();
                EXPECT_TRUE(goals->verticalScrollBar()->isVisible()) << id << ": the bar is there with one line";
                EXPECT_FALSE(goals->horizontalScrollBar()->isVisible()) << id;
                EXPECT_EQ(goals->document()->lineCount(), 1) << id << ": one line, not wrapped";
                EXPECT_GT(goals->horizontalScrollBar()->value(), 0) << id << ": scrolled to the cursor";
            }
        },
        false);
}

TEST_F(EditProfile, PhotographNames) {
    struct Case {
        const char *path, *name;
    } cases[] = {{"N/A", ""},
                 {"", ""},
                 {"images/smith.bmp", "smith"},
                 {"images/j.smith.bmp", "j"},
                 {"/abs.bmp", ""},
                 {"a/..hidden.bmp", "..hidden"},
                 {"x/y/z.bmp", "y/z"}};
    for (const Case& c : cases)
        EXPECT_EQ(EditProfileDialog::photoNameOf(c.path), c.name) << c.path;
}

TEST_F(EditProfile, ClearingTheFirstNamesFreesTheSlotAndCancelStoresNothing) {
    state->table().addProfile(test::named("Ann", "Lee"));
    state->table().addProfile(test::named("Bob", "Stone"));
    edit(
        [&](ui::Dialog& d) {
            type(d, ed::kFirstNames, "Never");
            // The script cancels by itself, and pressSave is false, so the typed "Never" must not
            // be stored.
            d.sendCommand(ed::kCancel);
        },
        false);
    EXPECT_EQ(textOf(stored().firstNames), "Ann");
    edit([&](ui::Dialog& d) { type(d, ed::kFirstNames, ""); });
    // Saving with empty first names frees slot 0 in memory.
    EXPECT_TRUE(state->table().isFreeSlot(0));
    EXPECT_EQ(textOf(reread().firstNames), "Bob"); // not written to the file
}

TEST_F(EditProfile, AFailedSaveKeepsTheEditInMemoryAndOnTheSheet) {
    put(test::named("Ann", "Lee"));
    // The database name points into a folder that does not exist, so the save to disk fails.
    ASSERT_TRUE(state->settings().writeString(kDatabaseName, "missing-folder/db.psf").ok());
    edit([&](ui::Dialog& d) { type(d, ed::kLastName, "Smith"); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    // The failure is reported once, while the in-memory table and the main window's sheet both
    // keep the new last name.
    EXPECT_EQ(textOf(stored().lastName), "Smith");
    EXPECT_NE(window->itemText(ids::MainWindow::kGeneralText, 4096).find("Last Name: Smith\n"), std::string::npos);
}

TEST_F(EditProfile, EditsTakeNoMoreThanTheFieldsStore) {
    put(test::named("Ann", "Lee"));
    edit([&](ui::Dialog& d) {
        // Typed key by key, as a person types (any character; Return for a line end).
        auto keys = [&](int id, const QString& text) {
            for (QChar ch : text) {
                if (ch == u'\n') {
                    QTest::keyClick(d.item(id), Qt::Key_Return);
                    continue;
                }
                // A press and a release carrying the character as event text, so the edit takes it
                // as typed input and applies its limits to it.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(d.item(id), &press);
                QCoreApplication::sendEvent(d.item(id), &release);
            }
        };
        struct Case {
            int id;
            QString typed;
            std::size_t bytes; // what the edit holds afterwards
        } cases[] = {
            {ed::kWork, QString(300, u'w'), 255},
            {ed::kEducation, QString(200, u'\u00fc'), 254}, // two bytes each: never half a character
            {ed::kPhotoName, QString(100, u'p'), 63},
            {ed::kPrimaryGoals, QString(150, u'g') + u'\n' + QString(150, u'h'), 255}, // the line end counts two
        };
        for (const Case& c : cases) {
            keys(c.id, c.typed);
            // The limit of 4096 bytes is well above every case, so this read never cuts the text
            // itself.
            EXPECT_EQ(d.itemText(c.id, 4096).size(), c.bytes) << c.id;
        }
        // The day and month edits do not scroll: they take what their width shows.
        keys(ed::kBirthDay, QStringLiteral("1234567890123456"));
        auto* day = qobject_cast<QLineEdit*>(d.item(ed::kBirthDay));
        EXPECT_LT(day->text().size(), 16);
        EXPECT_LE(day->fontMetrics().horizontalAdvance(day->text()), day->contentsRect().width());
        // The day is cleared so that the Save that follows is not refused as an invalid day, which
        // would keep the work and photo edits from being stored.
        day->setText(QString());
    });
    EXPECT_EQ(textOf(stored().work), std::string(255, 'w'));
    EXPECT_EQ(textOf(stored().photoPath), "images/" + std::string(63, 'p') + ".bmp");
}
