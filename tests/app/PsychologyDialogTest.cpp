// SPDX-License-Identifier: GPL-3.0-or-later
// Update Profile Psychology, run modally and scripted through the modal hook.
#include "views/PsychologyDialog.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "model/SheetText.h"
#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <climits>
#include <gtest/gtest.h>
#include <filesystem>

using namespace qm;
namespace psy = ids::Psychology;

namespace {

using Counter = std::int32_t ProfileRecord::*;

// Fixture with "today" fixed at 12/12/2026, so the maintained stamp written when the dialog closes
// can be predicted.
class Psychology : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        setTodayForTests(ProfileDate{12, 12, 2026});
    }
    // Opens the dialog through the menu, runs `script` on it, then closes it with the close box.
    void open(const std::function<void(ui::Dialog&)>& script) {
        // The hook captures `script` by reference; that holds because the hook is cleared before
        // open returns.
        ui::setModalHook([&](ui::Dialog& d) {
            script(d);
            // Closes the dialog after the script has run, which is where the maintained stamp and
            // the save happen.
            d.close();
        });
        window->sendCommand(ids::MainMenu::kUpdatePsychology);
        ui::setModalHook({});
    }
    static std::vector<std::string> items(ui::Dialog& d, int list) {
        // Both sides of a two-entry list, such as the goal pattern's Away and Towards.
        return {d.listText(list, 0), d.listText(list, 1)};
    }
    void store(const ProfileRecord& r) {
        // Slot 0 is put in the table and saved, so the file matches the table before the dialog
        // opens.
        state->table().putProfile(r, 0);
        ASSERT_TRUE(state->database().saveDatabase().ok());
    }
};

ProfileRecord withAllCounters(std::int32_t value) {
    ProfileRecord r = test::named("Ann", "Lee");
    // Every number field of the file layout whose name ends in "Score" gets `value`, whatever the
    // counter.
    for (const FieldInfo& f : kFileFields)
        if (f.kind == FieldKind::Number && f.name.ends_with("Score")) numberAt(r, f) = value;
    // An old maintained date, so a stamp written on close shows as a change to 2026.
    r.maintained = {1, 2, 2003};
    return r;
}

} // namespace

TEST_F(Psychology, OpensWithTheCountsAndTheLargerSideChosen) {
    ProfileRecord r = withAllCounters(0);
    r.awayScore = 3;
    // Away 3 against Towards 2 selects item 0, the larger side.
    r.towardsScore = 2; // 3 against 2: item 0
    r.logicalScore = 2;
    r.creativeScore = 2; // a tie: item 1
    r.visualScore = -1;  // hand-edited: shown signed
    store(r);
    open([&](ui::Dialog& d) {
        EXPECT_EQ(items(d, psy::kGoalPatternList),
                  (std::vector<std::string>{"Away from Pain (3)", "Towards Pleasure (2)"}));
        EXPECT_EQ(d.listSelection(psy::kGoalPatternList), 0);
        // Logical and Creative tie at 2, and a tie selects item 1.
        EXPECT_EQ(d.listSelection(psy::kTypeList), 1);
        EXPECT_EQ(items(d, psy::kAdaptionList), (std::vector<std::string>{"Judger (0)", "Perciever (0)"}));
        // All praise counters are 0, a tie, so item 1 is selected.
        EXPECT_EQ(d.listSelection(psy::kPraiseList), 1);
        EXPECT_EQ(d.itemText(psy::kVisualCount), "-1");
        EXPECT_EQ(d.itemText(psy::kAuditoryCount), "0");
        // Eleven counter groups (the cases of the reset test) plus "- ALL -" at index 11.
        EXPECT_EQ(d.listCount(psy::kResetList), 12);
        EXPECT_EQ(d.listText(psy::kResetList, 11), "- ALL -");
        EXPECT_EQ(d.listSelection(psy::kResetList), 0);
    });
}

TEST_F(Psychology, ScoringRaisesTheChosenSideAtOnceAndClosingStampsAndSaves) {
    store(withAllCounters(0));
    const std::string sheetBefore = window->itemText(ids::MainWindow::kPsychologyText, 4096);
    std::string sheetWhileOpen;
    open([&](ui::Dialog& d) {
        // Both goal counters start at 0; the tie selects item 1, so this score goes to Towards
        // Pleasure.
        d.sendCommand(psy::kGoalPatternScore); // item 1, Towards Pleasure, is chosen on a tie
        EXPECT_EQ(items(d, psy::kGoalPatternList),
                  (std::vector<std::string>{"Away from Pain (0)", "Towards Pleasure (1)"}));
        EXPECT_EQ(d.listSelection(psy::kGoalPatternList), 1);
        // After choosing item 0 by hand, each score raises Away, and the selection stays there
        // even while Away is still below or equal to Towards.
        d.listSelect(psy::kGoalPatternList, 0);
        d.sendCommand(psy::kGoalPatternScore);
        d.sendCommand(psy::kGoalPatternScore);
        EXPECT_EQ(d.listText(psy::kGoalPatternList, 0), "Away from Pain (2)");
        EXPECT_EQ(d.listSelection(psy::kGoalPatternList), 0); // stays on the side scored
        d.sendCommand(psy::kKinestheticScore);
        EXPECT_EQ(d.itemText(psy::kKinestheticCount), "1");
        // Each score is written to the table at once; the sheet, checked after close, is not
        // redrawn until then.
        EXPECT_EQ(state->table().getProfile(0).awayScore, 2); // in the table at once
        sheetWhileOpen = window->itemText(ids::MainWindow::kPsychologyText, 4096);
        // The date moves on while the dialog is open, and the stamp then reads 13, so it is taken
        // when the dialog closes, not when it opens.
        setTodayForTests(ProfileDate{13, 12, 2026}); // past midnight: the date of closing counts
    });
    EXPECT_EQ(sheetWhileOpen, sheetBefore);
    ProfileRecord after = state->table().getProfile(0);
    EXPECT_EQ(after.awayScore, 2);
    EXPECT_EQ(after.towardsScore, 1);
    EXPECT_EQ(after.kinestheticScore, 1);
    EXPECT_EQ(after.maintained.day, 13);
    EXPECT_EQ(after.maintained.year, 2026);
    EXPECT_EQ(window->itemText(ids::MainWindow::kMaintainedText), "Last Maintained: 13/12/2026");
    // After close the sheet reads Away from Pain, since Away (2) now exceeds Towards (1).
    EXPECT_NE(window->itemText(ids::MainWindow::kPsychologyText, 4096).find("Goal Pattern: Away from Pain"),
              std::string::npos);
    ProfileTable reread(0);
    ProfileDatabase(reread, state->settings()).loadDatabase();
    // Reading the file into a fresh table gives the same record, so closing saved every change.
    EXPECT_TRUE(reread.getProfile(0) == after);
}

TEST_F(Psychology, EachResetEntryClearsItsCountersOnly) {
    using R = ProfileRecord;
    struct Case {
        int entry;
        // Pointers to the counters the reset entry is expected to zero.
        std::vector<Counter> cleared;
    } cases[] = {
        {0, {&R::awayScore, &R::towardsScore}},
        {1, {&R::creativeScore, &R::logicalScore}},
        {2, {&R::thinkerScore, &R::feelerScore}},
        {3, {&R::introvertScore, &R::extrovertScore}},
        {4, {&R::optionsScore, &R::proceduresScore}},
        {5, {&R::judgerScore, &R::perceiverScore}},
        {6, {&R::sensorScore, &R::intuitorScore}},
        {7, {&R::proactiveScore, &R::reactiveScore}},
        {8, {&R::globalScore, &R::detailScore}},
        {9, {&R::internalScore, &R::externalScore}},
        {10, {&R::visualScore, &R::auditoryScore, &R::kinestheticScore}},
    };
    // All the counters of all the entries; the ones an entry does not clear must keep their 5.
    std::vector<Counter> all;
    for (const Case& c : cases)
        all.insert(all.end(), c.cleared.begin(), c.cleared.end());
    auto check = [&](int entry, const std::vector<Counter>& cleared) {
        SCOPED_TRACE(entry);
        // Each entry starts from a freshly stored record with every counter at 5, so one case
        // cannot affect the next.
        ProfileRecord before = withAllCounters(5);
        store(before);
        int resetSelection = -1;
        open([&](ui::Dialog& d) {
            d.listSelect(psy::kResetList, entry);
            d.sendCommand(psy::kReset);
            resetSelection = d.listSelection(psy::kResetList);
        });
        EXPECT_EQ(resetSelection, 0); // back on "Goal Pattern"
        ProfileRecord after = state->table().getProfile(0);
        for (Counter counter : all) {
            bool isCleared = std::find(cleared.begin(), cleared.end(), counter) != cleared.end();
            // For example entry 0 gives awayScore 0 and towardsScore 0, while logicalScore stays
            // 5.
            EXPECT_EQ(after.*counter, isCleared ? 0 : 5);
        }
        EXPECT_EQ(textOf(after.firstNames), "Ann");
        EXPECT_EQ(after.maintained.day, 12); // stamped at close
    };
    for (const Case& c : cases)
        check(c.entry, c.cleared);
    // Entry 11, "- ALL -", must clear every counter the other entries clear.
    check(11, all); // "- ALL -"
}

TEST_F(Psychology, CloseWithoutAChangeWritesNothingAndAResetOfZerosIsAChange) {
    store(withAllCounters(0));
    const std::string file = test::readFile("profiles-db.psf");
    open([&](ui::Dialog& d) {
        // Selecting a side without scoring changes no counter, so it counts as no change.
        d.listSelect(psy::kGoalPatternList, 0); // choosing a side is no change
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Neither Return nor Escape closes the dialog; the test checks it is still visible.
            QApplication::sendEvent(&d, &press);
        }
        EXPECT_TRUE(d.isVisible());
    });
    // The file is byte for byte the same and the old date is kept: a close without a change
    // neither stamps nor writes.
    EXPECT_EQ(test::readFile("profiles-db.psf"), file);
    EXPECT_EQ(state->table().getProfile(0).maintained.year, 2003);

    // The reset list starts on entry 0, so this clears goal counters that are already 0, and it is
    // still counted as a change.
    open([&](ui::Dialog& d) { d.sendCommand(psy::kReset); });
    EXPECT_EQ(state->table().getProfile(0).maintained.year, 2026);
    EXPECT_NE(test::readFile("profiles-db.psf"), file);
}

TEST_F(Psychology, CountersStopAtTheirLargestValueAndAFailedSaveKeepsThem) {
    // Every counter starts at the largest int32_t, 2147483647.
    store(withAllCounters(INT32_MAX));
    // The next save is pointed at a folder that does not exist, so it fails.
    ASSERT_TRUE(state->settings().writeString(kDatabaseName, "missing-folder/db.psf").ok());
    open([&](ui::Dialog& d) {
        d.sendCommand(psy::kPraiseScore);
        d.sendCommand(psy::kVisualScore);
        EXPECT_EQ(d.itemText(psy::kVisualCount), "2147483647");
    });
    // The praise score goes to externalScore, which stays at the maximum and does not wrap round.
    EXPECT_EQ(state->table().getProfile(0).externalScore, INT32_MAX);
    EXPECT_EQ(state->table().getProfile(0).visualScore, INT32_MAX);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    // The close stamped the record even though the save failed and was reported in the one Error
    // message.
    EXPECT_EQ(state->table().getProfile(0).maintained.day, 12); // the change stays in memory
}

TEST_F(Psychology, AFreeSlotZeroIsWorkedOnInMemory) {
    // Nothing is stored, so slot 0 is free; the social score raises extrovertScore in memory.
    open([&](ui::Dialog& d) { d.sendCommand(psy::kSocialScore); });
    EXPECT_EQ(state->table().getProfile(0).extrovertScore, 1);
    // Scoring does not mark the slot as used.
    EXPECT_TRUE(state->table().isFreeSlot(0));
}

// A journal that cannot take the scores is told when the dialog closes, in one message naming it; the
// profiles are saved all the same.
TEST_F(Psychology, AJournalThatCannotBeWrittenIsTold) {
    store(test::named("Ann", "Lee"));
    // A directory with the journal's name means the journal file cannot be written.
    std::filesystem::create_directory("profiles-db.psf.journal");
    const std::string file = test::readFile("profiles-db.psf");
    open([&](ui::Dialog& d) { d.sendCommand(psy::kVisualScore); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("observation journal"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("profiles-db.psf.journal"), std::string::npos) << messages[0].first;
    // The database file changed even though the journal failed.
    EXPECT_NE(test::readFile("profiles-db.psf"), file) << "the score is saved";
    // A file with the "-pending" suffix is left next to the journal path after the failed write.
    EXPECT_TRUE(std::filesystem::exists("profiles-db.psf.journal-pending"));
}
