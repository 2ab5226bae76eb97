// SPDX-License-Identifier: GPL-3.0-or-later
// Help > Instructions and Help > About, with the web addresses caught by the URL hook.
#include "views/HelpDialogs.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "TestSupport.h"
#include "views/WebAddresses.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qm;
namespace ins = ids::Instructions;

namespace {

class Help : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ui::setUrlHook([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void run(int command, const std::function<void(ui::Dialog&)>& script) {
        ui::setModalHook([&](ui::Dialog& d) {
            d.activateWindow();
            script(d);
            if (d.isVisible()) d.close();
        });
        window->sendCommand(command);
    }
    static void key(QWidget* to, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }

    std::vector<std::string> opened;
};

const std::string kSearch = "https://www.google.com/search?&&q=define:";
const std::string kTail = "&&sa=X&&oi=glossary_definition";

} // namespace

TEST_F(Help, LookupOpensTheSearchForTheTermAsTyped) {
    struct Case {
        const char* typed;
        std::string query;
    } cases[] = {
        {"Away from Pain", "Away%20from%20Pain"},
        {"R&D #1 100%", "R%26D%20%231%20100%25"},
        {"", ""},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr%C3%BC%C3%9Fe"},
    };
    run(ids::MainMenu::kInstructions, [&](ui::Dialog& d) {
        d.listSelect(ins::kTerm, 3); // a listed term: External
        d.sendCommand(ins::kLookup);
        for (const Case& c : cases) {
            qobject_cast<QComboBox*>(d.item(ins::kTerm))->setEditText(QString::fromUtf8(c.typed));
            d.sendCommand(ins::kLookup);
        }
        EXPECT_TRUE(d.isVisible()); // stays open
        d.sendCommand(ins::kMoreInformation);
    });
    ASSERT_EQ(opened.size(), 6u);
    EXPECT_EQ(opened[0], kSearch + "External" + kTail);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(opened[i + 1], kSearch + cases[i].query + kTail) << cases[i].typed;
    EXPECT_EQ(opened[5], "https://en.wikipedia.org/wiki/Neuro-linguistic_programming");
    // A long term is read up to 255 bytes; its escapes are never cut.
    std::string escapes;
    for (int i = 0; i < 255; ++i)
        escapes += "%26";
    EXPECT_EQ(definitionSearchUrl(std::string(255, '&')), kSearch + escapes + kTail);
}

TEST_F(Help, TheTermsAreSortedAndFilledAnewAtEachOpening) {
    for (int opening = 0; opening < 2; ++opening) {
        run(ids::MainMenu::kInstructions, [&](ui::Dialog& d) {
            std::vector<std::string> terms;
            for (int i = 0; i < d.listCount(ins::kTerm); ++i)
                terms.push_back(d.listText(ins::kTerm, i));
            EXPECT_EQ(terms, (std::vector<std::string>{"Auditory",  "Creative",    "Detail",   "External",  "Extrovert",
                                                       "Feeler",    "Global",      "Internal", "Introvert", "Intuitor",
                                                       "Judger",    "Kinesthetic", "Logical",  "Options",   "Perciever",
                                                       "Proactive", "Procedures",  "Reactive", "Sensor",    "Thinker",
                                                       "Visual"}));
            EXPECT_EQ(d.itemText(ins::kTerm), ""); // the edit field starts empty
        });
    }
}

TEST_F(Help, EnterPressesTheFocusedButtonAndEscapeNeverCloses) {
    run(ids::MainMenu::kInstructions, [&](ui::Dialog& d) {
        EXPECT_EQ(d.focusWidget(), d.item(ins::kMoreInformation));
        key(d.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(opened.size(), 1u);
        d.focusItem(ins::kTerm);
        key(d.focusWidget(), Qt::Key_Return); // in the combo box: nothing
        key(&d, Qt::Key_Escape);
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_TRUE(d.isVisible());
        d.sendCommand(ins::kClose);
        EXPECT_FALSE(d.isVisible());
    });
    run(ids::MainMenu::kAbout, [&](ui::Dialog& d) {
        EXPECT_EQ(d.focusWidget(), d.item(ids::About::kWebsite));
        // Every line of the credits shows: none is cut off at the box's bottom.
        auto* credits = qobject_cast<QLabel*>(d.item(ids::About::kCredits));
        ASSERT_NE(credits, nullptr);
        EXPECT_LE(credits->heightForWidth(credits->width()), credits->height());
        key(d.focusWidget(), Qt::Key_Return);
        key(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        d.sendCommand(ids::About::kSuperb);
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://www.corvane.com/");
}

TEST_F(Help, AnAddressNoBrowserCouldOpenIsShownToCopy) {
    ui::setUrlHook([](const std::string&) { return false; }); // no browser could be started
    run(ids::MainMenu::kAbout, [&](ui::Dialog& d) { d.sendCommand(ids::About::kWebsite); });
    run(ids::MainMenu::kInstructions, [&](ui::Dialog& d) { d.sendCommand(ids::Instructions::kMoreInformation); });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].first.find("No web browser could be started"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[0].first.find("https://www.corvane.com/"), std::string::npos) << messages[0].first;
    EXPECT_NE(messages[1].first.find("https://en.wikipedia.org/wiki/Neuro-linguistic_programming"), std::string::npos);
}
