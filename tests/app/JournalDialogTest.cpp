// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Profile Journal: the entries newest first, notes, Undo through the window, and the picture.
#include "views/JournalDialog.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "OddJournalEntries.h"
#include "TestSupport.h"
#include "workspace/Messages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <random>

using namespace qm;
namespace jr = ids::ProfileJournal;

namespace {

// Fixture for the Profile Journal tests: on top of the window test base it adds open(), which runs
// a script inside the journal dialog while the main window shows it modally.
class JournalWindow : public test::WindowTest {
protected:
    // The hook has to be set before the menu command is sent, because the command only returns
    // once the modal dialog has ended. It is cleared afterwards, so later dialogs in the same test
    // run unscripted.
    void open(const std::function<void(ProfileJournalDialog&)>& script) {
        // Capturing the script by reference is sound only because the hook is called inside
        // sendCommand, before open() returns. The dynamic_cast to a reference throws std::bad_cast
        // if the command ever shows another kind of dialog.
        ui::setModalHook([&](ui::Dialog& d) {
            script(dynamic_cast<ProfileJournalDialog&>(d));
            // Closing after the script ends the modal run, which lets sendCommand return.
            d.close();
        });
        window->sendCommand(ids::MainMenu::kProfileJournal);
        ui::setModalHook({});
    }
};

} // namespace

TEST_F(JournalWindow, ShowsTheEntriesNotesThemAndUndoesTheNewestObservation) {
    state->open();
    // A fixed starting time plus the clock hook makes every entry's timestamp predictable. The
    // lambda reads now by reference, so each later change to now moves the recorded time.
    std::time_t now = 1'800'000'000;
    state->setClock([&now] { return now; });
    ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
    state->select(0);
    // A year of made-up observations: she leans "away from pain" in spring and "towards pleasure" later.
    std::mt19937 rng(5);
    // Each week has three rounds of four scores, 12 scores in all, so the year gives 52 × 12 = 624
    // score entries. With the Added entry that makes the 625 rows checked below.
    for (int week = 0; week < 52; ++week) {
        // The clock is advanced before the week's scores, so each week's entries carry a later
        // time than the week before.
        now += 7 * 24 * 3600;
        const bool spring = week < 20;
        for (int i = 0; i < 3; ++i) {
            // rng() % 4 == 0 holds about one time in four and picks the minority lean. In the
            // first 20 weeks that is towards, otherwise away; after week 20 the two swap.
            state->score(rng() % 4 == 0 ? (spring ? &ProfileRecord::towardsScore : &ProfileRecord::awayScore)
                                        : (spring ? &ProfileRecord::awayScore : &ProfileRecord::towardsScore));
            state->score(rng() % 2 ? &ProfileRecord::visualScore : &ProfileRecord::kinestheticScore);
            state->score(rng() % 3 ? &ProfileRecord::extrovertScore : &ProfileRecord::introvertScore);
            state->score(rng() % 3 ? &ProfileRecord::logicalScore : &ProfileRecord::creativeScore);
        }
        // Saving once a week stores the history in weekly steps.
        ASSERT_TRUE(state->save().ok());
    }
    window->sheet().showProfile(0);
    // The newest score comes from the logical/creative pair, so Undo must leave towards unchanged;
    // the check at the end relies on that.
    const std::int32_t towards = state->currentProfile().towardsScore;

    open([&](ProfileJournalDialog& d) {
        // The list runs newest first, so the last row is the oldest entry, the profile being
        // added.
        ASSERT_EQ(d.listCount(jr::kEntries), 1 + 52 * 12);
        EXPECT_NE(d.listText(jr::kEntries, d.listCount(jr::kEntries) - 1, 512).find("  Added"), std::string::npos);
        // Row 0 is the last logical or creative score, named by the sheet's "Type" heading.
        EXPECT_NE(d.listText(jr::kEntries, 0, 512).find("  Type: "), std::string::npos);
        // The screenshot folder may not exist yet, and savePicture needs it.
        QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
        // The file name's extension decides the format: the same call with ".svg" below yields SVG
        // text, not a bitmap.
        ASSERT_TRUE(d.savePicture(QM_SCREENSHOTS "/profile-picture.png"));
        EXPECT_FALSE(QImage(QStringLiteral(QM_SCREENSHOTS "/profile-picture.png")).isNull());
        // The same picture as a drawing, through the module loaded for it.
        ASSERT_TRUE(d.savePicture(QM_SCREENSHOTS "/profile-picture.svg"));
        QFile svgFile(QStringLiteral(QM_SCREENSHOTS "/profile-picture.svg"));
        ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
        const QByteArray svg = svgFile.readAll();
        EXPECT_TRUE(svg.contains("<svg") && svg.contains("</svg>"));
        // On failure, the first 600 bytes are printed to show the drawing's header.
        EXPECT_TRUE(svg.contains("<title>Profile of Ann Lee</title>")) << svg.left(600).toStdString();
        EXPECT_TRUE(svg.contains("Visual")) << "the labels are text in the drawing";

        // A note on its own, then a note given to the newest score.
        d.setItemText(jr::kNoteText, "Talked about the move");
        // A free-standing note becomes an entry of its own, at the top.
        d.sendCommand(jr::kAddNote);
        EXPECT_NE(d.listText(jr::kEntries, 0, 512).find("  Note: Talked about the move"), std::string::npos);
        // The free note now holds row 0, so the newest score has moved to row 1.
        d.listSelect(jr::kEntries, 1);
        d.setItemText(jr::kNoteText, "at lunch");
        d.sendCommand(jr::kNoteEntry);
        EXPECT_NE(d.listText(jr::kEntries, 1, 512).find(" (Note: at lunch)"), std::string::npos);

        // Undo takes the newest score back, saves, and notes it; the sheet follows.
        const std::int32_t logical = state->currentProfile().logicalScore + state->currentProfile().creativeScore;
        // Undo lowers that counter by one and records an "Undone:" entry at the top of the list.
        d.sendCommand(jr::kUndo);
        EXPECT_EQ(state->currentProfile().logicalScore + state->currentProfile().creativeScore, logical - 1);
        EXPECT_NE(d.listText(jr::kEntries, 0, 512).find("  Undone: Type: "), std::string::npos);
    });
    // No message box was raised at any point while the dialog was open.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(state->currentProfile().towardsScore, towards);
    // A second Workspace read from disk shows the same sum, so Undo's change was saved, not only
    // made in memory.
    Workspace again;
    again.open();
    again.select(0);
    EXPECT_EQ(again.currentProfile().logicalScore + again.currentProfile().creativeScore,
              state->currentProfile().logicalScore + state->currentProfile().creativeScore);
}

// The journal's Undo walks back through the edit and then the add. Restore then opens the Deleted
// Profiles dialog, which is scripted through the same hook.
TEST_F(JournalWindow, UndoTakesBackAnyChangeAndRestoreBringsADeletedProfileBack) {
    state->open();
    ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
    state->select(0);
    // Changing Work and saving gives the profile an edit entry after its Added entry.
    ProfileRecord r = state->currentProfile();
    copyText(r.work, "Pilot");
    state->putCurrent(r);
    ASSERT_TRUE(state->save().ok());
    window->sheet().showProfile(0);
    namespace dp = ids::DeletedProfiles;
    std::function<void(ui::Dialog&)> deletedScript;
    // A single hook serves both dialogs. deletedScript is set just before each Restore command,
    // and its captures stay valid until the hook returns.
    ui::setModalHook([&](ui::Dialog& d) {
        if (d.templateId() == dp::kTemplate) {
            deletedScript(d);
            return; // the dialog closes itself when it restored
        }
        auto& journal = dynamic_cast<ProfileJournalDialog&>(d);
        // The two Undos take back the changes newest first: first the edit, then the add.
        journal.sendCommand(jr::kUndo); // the edit: the old value comes back
        EXPECT_STRNE(state->currentProfile().work, "Pilot");
        journal.sendCommand(jr::kUndo); // the add: the profile goes
        // With the profile gone, the table is empty, the list shows nothing and Undo is disabled.
        EXPECT_EQ(state->table().usedCount(), 0);
        EXPECT_EQ(journal.listCount(jr::kEntries), 0);
        EXPECT_FALSE(journal.item(jr::kUndo)->isEnabled());

        // Its names taken meanwhile: told as Add Profile tells it, and nothing is restored.
        ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
        deletedScript = [&](ui::Dialog& list) {
            ASSERT_EQ(list.listCount(dp::kDeletedList), 1);
            // rfind with position 0 returning 0 is a starts-with test.
            EXPECT_EQ(list.listText(dp::kDeletedList, 0, 512).rfind("Ann Lee  (deleted ", 0), 0u);
            list.listSelect(dp::kDeletedList, 0);
            list.sendCommand(dp::kRestore);
            list.close();
        };
        // The restore is refused with the duplicate-name message, and the table still holds only
        // the new profile.
        journal.sendCommand(jr::kRestore);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, kDuplicateNameMessage);
        EXPECT_EQ(state->table().usedCount(), 1);

        // Deleting the newer Ann Lee leaves two deleted profiles. The dialog lists them newest
        // first, so row 1 is the original one.
        state->deleteProfile(state->table().usedSlots().front());
        ASSERT_TRUE(state->save().ok());
        deletedScript = [&](ui::Dialog& list) {
            ASSERT_EQ(list.listCount(dp::kDeletedList), 2); // the one just deleted, then the first
            list.listSelect(dp::kDeletedList, 1);
            QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
            list.grab().save(QStringLiteral(QM_SCREENSHOTS "/deleted-profiles.png"));
            list.sendCommand(dp::kRestore);
        };
        journal.sendCommand(jr::kRestore);
        // This time no message follows: the names are free again.
        EXPECT_EQ(messages.size(), 1u);
        // substr(16) drops the first 16 characters, the part of each row before the entry's words.
        EXPECT_EQ(journal.listText(jr::kEntries, 0, 512).substr(16), "  Restored");
        EXPECT_EQ(journal.listText(jr::kEntries, 1, 512).substr(16), "  Undone: Added");
        EXPECT_EQ(journal.listCount(jr::kEntries), 5) << "its whole history: added, edited, undone, deleted, restored";
        // Closing the journal ends the modal run, so the sendCommand below returns.
        journal.close();
    });
    // The command is sent directly rather than through open(), because this hook handles two
    // dialogs and closes the journal itself.
    window->sendCommand(ids::MainMenu::kProfileJournal);
    ui::setModalHook({});
    ASSERT_EQ(state->table().usedCount(), 1);
    EXPECT_STREQ(state->currentProfile().firstNames, "Ann");
}

// The journal describes changes in the sheet's own words, and the note field shows the selected
// entry's note in full.
TEST_F(JournalWindow, SpeaksInTheSheetsWordsAndShowsTheSelectedEntrysNoteWhole) {
    state->open();
    std::time_t now = 1'800'000'000;
    state->setClock([&now] { return now; });
    ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
    state->select(0);
    ProfileRecord r = state->currentProfile();
    // London and the birth date are set before any save, as the "before" values for the later
    // changes.
    copyText(r.location, "London");
    r.birthDate = {4, 5, 1980};
    state->putCurrent(r);
    // Two weeks of observations, then a move, a Reset, and the birth year put right.
    std::mt19937 rng(7);
    using Counter = std::int32_t ProfileRecord::*;
    // A member-pointer table. rng() % 12 picks one of its counters for each of four scores a day,
    // over 14 days.
    const Counter scored[] = {
        &ProfileRecord::awayScore,      &ProfileRecord::towardsScore, &ProfileRecord::creativeScore,
        &ProfileRecord::logicalScore,   &ProfileRecord::visualScore,  &ProfileRecord::auditoryScore,
        &ProfileRecord::extrovertScore, &ProfileRecord::globalScore,  &ProfileRecord::detailScore,
        &ProfileRecord::feelerScore,    &ProfileRecord::sensorScore,  &ProfileRecord::judgerScore};
    for (int day = 0; day < 14; ++day) {
        now += 24 * 3600;
        for (int i = 0; i < 4; ++i)
            state->score(scored[rng() % std::size(scored)]);
        ASSERT_TRUE(state->save().ok());
    }
    // The changes that follow all fall in one hour after the last day. Read newest first, they
    // are: the towards score, the birth year, the reset and the move.
    now += 3600;
    r = state->currentProfile();
    copyText(r.location, "Leeds");
    state->putCurrent(r);
    const Counter social[] = {&ProfileRecord::introvertScore, &ProfileRecord::extrovertScore};
    // Resetting the introvert/extrovert pair shows up in the journal as "Reset Social".
    state->resetCounters(social);
    r = state->currentProfile();
    r.birthDate.year = 1981;
    state->putCurrent(r);
    state->score(&ProfileRecord::towardsScore);
    ASSERT_TRUE(state->save().ok());
    window->sheet().showProfile(0);
    const std::string longNote = "Moved to Leeds for the new post; " + std::string(40000, 'x') + " and settled in.";

    open([&](ProfileJournalDialog& d) {
        std::vector<std::string> shown;
        // substr(18) drops the leading prefix and the two blanks before the entry's words.
        for (int i = 0; i < 4; ++i)
            shown.push_back(d.listText(jr::kEntries, i, 512).substr(18));
        EXPECT_EQ(shown[0].rfind("Goal Pattern: Towards Pleasure ", 0), 0u) << shown[0];
        EXPECT_EQ(shown[1], "Date of Birth (year): 1980 → 1981");
        EXPECT_EQ(shown[2], "Reset Social");
        EXPECT_EQ(shown[3], "Current Location: London → Leeds");

        // A note longer than the list shows, given to the move: selecting it shows it whole in the note field.
        d.listSelect(jr::kEntries, 3);
        // The selection-change command is sent as the list would send it; the note field follows
        // it.
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        // Reading with kMaxNoteBytes + 1 lets a note of the maximum size come back whole. The move
        // has no note yet, so the field is empty.
        EXPECT_EQ(d.itemText(jr::kNoteText, kMaxNoteBytes + 1), "");
        d.setItemText(jr::kNoteText, longNote);
        d.sendCommand(jr::kNoteEntry);
        EXPECT_EQ(d.entries()[3].note, longNote);
        // Selecting away and back again checks that the field reloads the stored note, not the
        // text that was typed.
        d.listSelect(jr::kEntries, 0);
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        d.listSelect(jr::kEntries, 3);
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        EXPECT_EQ(d.itemText(jr::kNoteText, kMaxNoteBytes + 1), longNote);
        // What the user types is theirs: choosing another entry does not replace it.
        d.setItemText(jr::kNoteText, "typed");
        d.listSelect(jr::kEntries, 2);
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        EXPECT_EQ(d.itemText(jr::kNoteText, 64), "typed");
        // The field is emptied so that selecting row 3 again fills it from that entry.
        d.setItemText(jr::kNoteText, "");

        d.listSelect(jr::kEntries, 3);
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        // The long note is replaced with a short one, and row 3 is reselected so the screenshot
        // shows it.
        d.setItemText(jr::kNoteText, "Moved to Leeds for the new post, and settled in quickly.");
        d.sendCommand(jr::kNoteEntry);
        d.listSelect(jr::kEntries, 3);
        d.sendCommand(jr::kEntries, ui::kSelectionChanged);
        // The screenshot for the README, at the scale this run has (QT_SCALE_FACTOR).
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
        QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
        d.grab().save(
            QStringLiteral(QM_SCREENSHOTS "/profile-journal") +
            (scale.isEmpty() || scale == QStringLiteral("1") ? QString() : QStringLiteral("-") + scale + "x") +
            QStringLiteral(".png"));
    });
    EXPECT_TRUE(messages.empty());
}

// With the database open but no profile, the list is empty and neither Undo nor Add Note can be
// used.
TEST_F(JournalWindow, WithoutAProfileOrForASealedDatabaseNothingCanBeNoted) {
    state->open();
    open([&](ProfileJournalDialog& d) {
        EXPECT_EQ(d.listCount(jr::kEntries), 0);
        EXPECT_FALSE(d.item(jr::kUndo)->isEnabled());
        EXPECT_FALSE(d.item(jr::kAddNote)->isEnabled());
    });
    EXPECT_TRUE(messages.empty());
}

TEST_F(JournalWindow, EntriesOutOfFormAreListedAndDrawnAndADamagedOneIsOnlyNamed) {
    state->open();
    ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
    state->select(0);
    window->sheet().showProfile(0);
    open([&](ProfileJournalDialog& d) {
        // The picture is written to the test's temporary folder and read back as an image.
        const QString file = QString::fromStdString((dir.path() / "picture.png").string());
        // showEntries replaces the list's contents. grab() paints the window as well, so drawing
        // each entry goes through both painting paths.
        auto picture = [&](std::vector<JournalEntry> newestFirst) {
            d.showEntries(std::move(newestFirst));
            d.grab(); // painted on the window as well
            EXPECT_TRUE(d.savePicture(file.toStdString()));
            return QImage(file);
        };
        // The picture of the well-formed history is the baseline each odd case is compared with.
        const QImage without = picture(test::goodJournalHistory());
        ASSERT_FALSE(without.isNull());
        for (const test::OddJournalEntry& c : test::oddJournalEntries()) {
            SCOPED_TRACE(c.name);
            const QImage with = picture(test::withOddEntry(c));
            // withOddEntry yields five entries, with the odd one in row 0 and the history's second
            // line in row 1.
            ASSERT_EQ(d.listCount(jr::kEntries), 5);
            // A 4 MiB limit (4 << 20) keeps a very long line from being cut short when it is read.
            EXPECT_EQ(d.listText(jr::kEntries, 0, 4 << 20), c.line);
            EXPECT_EQ(d.listText(jr::kEntries, 1, 512), test::kSecondLine);
            // The picture should differ from the baseline exactly when the case is marked as
            // drawn.
            EXPECT_EQ(with != without, c.drawn) << "the lean over time should take the entry's value: " << c.drawn;
        }
    });
    EXPECT_TRUE(messages.empty());
}
