// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialogs do, on the back end this test is built for: in test_ui on Qt and in test_views on the
// Windows dialog manager (under Wine). The main window runs, each dialog it opens gets a script once its loop
// runs; a dialog the script left running is ended after it, so a fault fails the test instead of hanging it.
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "ui/Dialog.h"
#include "format/Seal.h"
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
