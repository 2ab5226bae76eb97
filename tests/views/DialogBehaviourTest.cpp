// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialogs do, on the back end this test is built for: in test_ui on Qt and in test_views on the
// Windows dialog manager (under Wine). The main window runs, each dialog it opens gets a script once its loop
// runs; a dialog the script left running is ended after it, so a fault fails the test instead of hanging it.
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "ui/Dialog.h"
#include "format/Seal.h"
#include "views/FindDialog.h"
#include "views/HelpDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

class DialogBehaviour : public testing::Test {
protected:
    void SetUp() override {
        ui::setModalHook([this](ui::Dialog& d) {
            if (auto script = scripts.find(d.templateId()); script != scripts.end()) script->second(d);
            if (d.isRunning()) d.endDialog();
        });
    }
    void TearDown() override { ui::setModalHook({}); }

    // The main window over `workspace`, with `script` run in it once it runs.
    void run(const std::function<void(MainWindow&)>& script) {
        MainWindow window(workspace);
        scripts[ids::MainWindow::kTemplate] = [&](ui::Dialog&) { script(window); };
        window.runModal();
    }

    test::TempDir dir;
    Workspace workspace;
    std::map<int, std::function<void(ui::Dialog&)>> scripts;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    lines.push_back(text.substr(from));
    return lines;
}

} // namespace

TEST_F(DialogBehaviour, SelectAndCloseEndSelectProfile) {
    // Select with an entry chosen, Select with none (a free slot's empty sheet), and Close: each ends the
    // dialog at once.
    workspace.table().addProfile(test::named("Ann", "Lee"));
    workspace.table().addProfile(test::named("Bob", "Cole"));
    namespace c = ids::SelectProfile;
    struct Case {
        int button, chosen;
        std::string shown; // on the sheet afterwards
    };
    for (const Case& k : {Case{c::kSelect, 1, "First Name(s): Bob"}, Case{c::kSelect, -1, "First Name(s): \n"},
                          Case{c::kClose, 0, "First Name(s): Ann"}}) {
        SCOPED_TRACE(k.button * 10 + k.chosen);
        bool ended = false;
        scripts[c::kTemplate] = [&](ui::Dialog& d) {
            d.listSelect(c::kProfileList, k.chosen);
            d.sendCommand(k.button);
            ended = !d.isRunning();
        };
        run([&](MainWindow& w) {
            w.sheet().showProfile(0);
            w.sendCommand(ids::MainMenu::kSelectProfile);
            EXPECT_TRUE(ended) << "the dialog stayed open";
            const std::string sheet = w.itemText(ids::MainWindow::kGeneralText, 4096);
            EXPECT_NE(sheet.find(k.shown), std::string::npos) << sheet;
        });
    }
}

TEST_F(DialogBehaviour, AboutNamesTheProductAsTheCaptionDoesThenAnEmptyLine) {
    std::string credits;
    scripts[ids::About::kTemplate] = [&](ui::Dialog& d) { credits = d.itemText(ids::About::kCredits, 1024); };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kAbout); });
    const std::vector<std::string> lines = linesOf(credits);
    ASSERT_GE(lines.size(), 4u) << credits;
    EXPECT_EQ(lines[0], "Quillmark") << "the product's name as the main window's caption has it";
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("Code: ", 0), 0u) << "the credits follow the empty line";
    EXPECT_EQ(lines.back(), std::string("v") + QM_VERSION + ", GPL-3.0-or-later")
        << "the version and the licence come after the credits";
}

TEST_F(DialogBehaviour, TheDatabaseIsSealedAndUnsealedFromTheWindow) {
    workspace.table().addProfile(test::named("Ann", "Lee"));
    ASSERT_TRUE(workspace.save().ok());
    std::vector<std::pair<std::string, std::string>> told;
    ui::setMessageHook([&](const std::string& t, const std::string& c) { told.emplace_back(t, c); });
    std::vector<std::string> asked;
    bool answer = false;
    ui::setQuestionHook([&](const std::string& t, const std::string&) {
        asked.push_back(t);
        return answer;
    });
    namespace c = ids::SealDatabase;
    namespace menu = ids::MainMenu;
    // Two passphrases that differ, then none: refused, the dialog stays open for another try.
    struct Try {
        std::string passphrase, again, why;
    } refused[] = {{"sesame", "sesam", "the two passphrases differ"}, {"", "", "passphrase"}};
    std::vector<std::string> menuWords;
    run([&](MainWindow& w) {
        menuWords.push_back(w.menuText(menu::kSealDatabase));
        scripts[c::kTemplate] = [&](ui::Dialog& d) {
            for (const Try& t : refused) {
                told.clear();
                d.setItemText(c::kPassphrase, t.passphrase);
                d.setItemText(c::kAgain, t.again);
                d.sendCommand(c::kSeal);
                EXPECT_TRUE(d.isRunning()) << t.why;
                ASSERT_EQ(told.size(), 1u) << t.why;
                EXPECT_EQ(told[0].first.rfind("The database was not sealed: ", 0), 0u) << told[0].first;
                EXPECT_NE(told[0].first.find(t.why), std::string::npos) << told[0].first;
                EXPECT_EQ(told[0].second, "Error");
                EXPECT_EQ(d.itemText(c::kPassphrase), "") << "typed anew";
            }
            told.clear();
            d.setItemText(c::kPassphrase, "open sesame");
            d.setItemText(c::kAgain, "open sesame");
            d.sendCommand(c::kSeal);
            EXPECT_FALSE(d.isRunning());
        };
        w.sendCommand(menu::kSealDatabase);
        menuWords.push_back(w.menuText(menu::kSealDatabase));
        EXPECT_EQ(test::readFile("profiles-db.psf").rfind("QMSEALED", 0), 0u);
        // Unsealing asks first: No keeps it sealed, Yes takes the seal off.
        w.sendCommand(menu::kSealDatabase);
        menuWords.push_back(w.menuText(menu::kSealDatabase));
        EXPECT_TRUE(workspace.sealed());
        answer = true;
        w.sendCommand(menu::kSealDatabase);
        menuWords.push_back(w.menuText(menu::kSealDatabase));
    });
    ui::setMessageHook({});
    ui::setQuestionHook({});
    EXPECT_EQ(menuWords, (std::vector<std::string>{"Seal Database...", "Unseal Database...", "Unseal Database...",
                                                   "Seal Database..."}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].first, "The database \"profiles-db.psf\" is sealed: it opens only with this passphrase, which "
                             "is kept nowhere.");
    EXPECT_EQ(told[1].first, "The database \"profiles-db.psf\" is no longer sealed.");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("Take the seal off the database \"profiles-db.psf\"?"), std::string::npos) << asked[0];
    EXPECT_FALSE(workspace.sealed());
    EXPECT_EQ(test::readFile("profiles-db.psf").rfind("0 0 0 N/A Ann Lee ", 0), 0u);
}

TEST_F(DialogBehaviour, ASealedDatabaseOpensWithThePassphraseSetInTheWindow) {
    workspace.table().addProfile(test::named("Ann", "Lee"));
    ASSERT_TRUE(workspace.seal("open sesame", fastestSealCost()).ok());
    EXPECT_EQ(test::readFile("profiles-db.psf").rfind("QMSEALED", 0), 0u);
    Workspace later;
    later.open();
    ASSERT_TRUE(later.needsPassphrase());
    ASSERT_TRUE(later.unlock("open sesame").ok());
    later.open();
    EXPECT_TRUE(later.sealed());
    MainWindow w(later);
    std::string words;
    scripts[ids::MainWindow::kTemplate] = [&](ui::Dialog&) { words = w.menuText(ids::MainMenu::kSealDatabase); };
    w.runModal();
    EXPECT_EQ(words, "Unseal Database...");
}

TEST_F(DialogBehaviour, TheSheetShowsFromTheStartTheProfileTheCommandsActOn) {
    // Slot 0 free: the template's labels, as designed.
    workspace.table().addProfile(test::named("Ann", "Lee"));
    workspace.table().addProfile(test::named("Bob", "Roe"));
    workspace.table().clearProfile(0);
    std::string sheet;
    run([&](MainWindow& w) { sheet = w.itemText(ids::MainWindow::kGeneralText, 4096); });
    EXPECT_EQ(sheet.rfind("First Name(s):\nLast Name:\n", 0), 0u) << sheet;
    // Slot 0 holds a profile: Edit Profile and the scoring window act on it, so the sheet names it.
    workspace.table().addProfile(test::named("Cy", "Ode"));
    ASSERT_FALSE(workspace.table().isFreeSlot(0));
    run([&](MainWindow& w) { sheet = w.itemText(ids::MainWindow::kGeneralText, 4096); });
    EXPECT_EQ(sheet.rfind("First Name(s): Cy\nLast Name: Ode\n", 0), 0u) << sheet;
}

TEST_F(DialogBehaviour, FindShowsAResultsProfileAndOpensItsJournalAtTheEntry) {
    workspace.open();
    ASSERT_TRUE(workspace.addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(workspace.addProfile("Bob", "Roe").ok());
    ASSERT_TRUE(workspace.save().ok());
    workspace.select(0);
    ASSERT_TRUE(workspace.addNote("lunch with Mr Roe").ok());
    ASSERT_TRUE(workspace.addNote("nothing to find here").ok());
    std::vector<std::pair<std::string, std::string>> told;
    ui::setMessageHook([&](const std::string& t, const std::string& c) { told.emplace_back(t, c); });
    namespace c = ids::Find;
    auto type = [](ui::Dialog& d, const std::string& words) {
        d.setItemText(c::kWords, words);
        d.sendCommand(c::kWords, ui::kTextChanged); // as the edit tells the user's typing
    };
    std::vector<std::string> lines;
    std::string wordless, journalLine;
    std::int32_t currentInJournal = -1;
    bool stayedOpen = false, endedOnFact = false;
    scripts[ids::ProfileJournal::kTemplate] = [&](ui::Dialog& d) {
        const int selected = d.listSelection(ids::ProfileJournal::kEntries);
        journalLine = selected < 0 ? "(none)" : d.listText(ids::ProfileJournal::kEntries, selected, 512);
        currentInJournal = workspace.currentIndex();
    };
    scripts[c::kTemplate] = [&](ui::Dialog& d) {
        // Nothing but blanks and marks is no search: no results, nothing said.
        type(d, " ,. ");
        wordless = std::to_string(d.listCount(c::kResults)) + "|" + d.itemText(c::kStatus);
        type(d, "roe");
        for (int i = 0; i < d.listCount(c::kResults); ++i)
            lines.push_back(d.listText(c::kResults, i, 512));
        // Ann's note: the sheet shows her, and her journal opens at the note; Find stays for the next one.
        d.listSelect(c::kResults, 1);
        d.sendCommand(c::kShow);
        stayedOpen = d.isRunning();
        // Bob's fact by Enter in the list: the sheet shows him, and Find is done.
        d.listSelect(c::kResults, 0);
        d.sendCommand(c::kResults, ui::kEntered);
        endedOnFact = !d.isRunning();
    };
    std::string sheet;
    run([&](MainWindow& w) {
        w.sendCommand(ids::MainMenu::kFind);
        sheet = w.itemText(ids::MainWindow::kGeneralText, 4096);
    });
    ui::setMessageHook({});
    EXPECT_EQ(wordless, "0|");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Bob Roe\t\tLast Name\tRoe");
    EXPECT_EQ(lines[1].rfind("Ann Lee\t", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\tlunch with Mr Roe"), std::string::npos) << lines[1];
    EXPECT_EQ(currentInJournal, 0);
    EXPECT_NE(journalLine.find("lunch with Mr Roe"), std::string::npos) << journalLine;
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(endedOnFact);
    EXPECT_EQ(workspace.currentIndex(), 1);
    EXPECT_EQ(sheet.rfind("First Name(s): Bob\nLast Name: Roe\n", 0), 0u) << sheet;
    EXPECT_TRUE(told.empty()) << told[0].first;
}

TEST(FindLine, NamesDatesWhatAndTheMatchInColumnsEachOnOneLineAndCutToFit) {
    auto hit = [](std::string first, std::string last, std::string time, std::string what, std::string snippet) {
        SearchHit h;
        h.firstNames = std::move(first);
        h.lastName = std::move(last);
        h.time = std::move(time);
        h.what = std::move(what);
        h.snippet = std::move(snippet);
        return h;
    };
    struct Case {
        SearchHit hit;
        std::string line;
    } cases[] = {
        {hit("Ann", "Lee", "", "Current Location", "London"), "Ann Lee\t\tCurrent Location\tLondon"},
        {hit("Ann", "Lee", "2026-12-13T09:30:05+01:00", "Note", "at the harbour"),
         "Ann Lee\t2026-12-13 09:30\tNote\tat the harbour"},
        {hit("Ann", "Lee", "yesterday", "Note", "x"), "Ann Lee\t(unreadable time)\tNote\tx"},
        // A tab or a line end in a stored text would move or break the columns.
        {hit("Ann\tMarie", "Lee", "", "Work", "line one\nline two\tend"),
         "Ann Marie Lee\t\tWork\tline one line two end"},
        // Longer than its column: cut with an ellipsis, never inside a character.
        {hit("Maximiliane", "Ostermann-Grünewald", "", "Goal Pattern: Towards Pleasure", "é"),
         "Maximiliane Oste\u2026\t\tGoal Pattern: To\u2026\t\u00e9"},
        // Names stored in Windows-1252 are shown as what they say.
        {hit("J\xf6rg", "M\xfcller", "", "First Name(s)", "J\u00f6rg"),
         "J\u00f6rg M\u00fcller\t\tFirst Name(s)\tJ\u00f6rg"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(findLine(k.hit), k.line);
}
