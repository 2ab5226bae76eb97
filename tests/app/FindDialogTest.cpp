// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Find... on Qt: typed into, driven with the keyboard alone from Ctrl+F, named for a screen reader,
// and a journal that cannot be read told in the window.
#include "views/FindDialog.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "io/DatabaseFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;
namespace fd = ids::Find;

namespace {

class FindWindow : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        state->open();
        ASSERT_TRUE(state->addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(state->addProfile("Bob", "Roe").ok());
        ASSERT_TRUE(state->save().ok());
        state->select(0);
        ASSERT_TRUE(state->addNote("lunch with Mr Roe").ok());
    }
    // Runs the main window with `script` in it; each dialog opened on it goes to the script given for its
    // template.
    void run(const std::function<void()>& script) {
        ui::setModalHook([&](ui::Dialog& d) {
            if (&d == window.get()) {
                // A shortcut of the window's menu works while the window is active.
                EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
                script();
                window->endDialog();
            } else if (auto s = scripts.find(d.templateId()); s != scripts.end()) {
                s->second(d);
            }
            if (d.isRunning() && &d != window.get()) d.endDialog(); // a fault ends the test, not hangs it
        });
        window->runModal();
    }
    // The dialog's own focus: the offscreen platform does not make a dialog opened above the window active,
    // and keys go where an active dialog would send them.
    static QWidget* focused(ui::Dialog& d) { return d.focusWidget(); }
    static void press(ui::Dialog& d, int key) { QTest::keyClick(focused(d), static_cast<Qt::Key>(key)); }

    std::map<int, std::function<void(ui::Dialog&)>> scripts;
};

} // namespace

TEST_F(FindWindow, TheKeyboardAloneFindsAResultAndOpensTheJournalAtIt) {
    std::vector<QString> focusOrder;
    QString listNamed, statusNamed, entryNamed, journalSelected;
    std::int32_t currentInJournal = -1;
    bool closed = false;
    scripts[ids::ProfileJournal::kTemplate] = [&](ui::Dialog& d) {
        namespace jr = ids::ProfileJournal;
        const int selected = d.listSelection(jr::kEntries);
        journalSelected = QString::fromStdString(selected < 0 ? "(none)" : d.listText(jr::kEntries, selected, 512));
        currentInJournal = state->currentIndex();
        EXPECT_EQ(focused(d), d.item(jr::kEntries)) << "the list has the keyboard, at the entry";
    };
    scripts[fd::kTemplate] = [&](ui::Dialog& d) {
        focusOrder.push_back(focused(d)->accessibleName());
        QTest::keyClicks(focused(d), "roe");
        EXPECT_EQ(d.listCount(fd::kResults), 2);
        press(d, Qt::Key_Tab);
        focusOrder.push_back(focused(d)->accessibleName());
        press(d, Qt::Key_Down); // from Bob's fact to Ann's note
        listNamed = focused(d)->accessibleName();
        statusNamed = d.item(fd::kStatus)->accessibleName();
        auto* list = qobject_cast<QListWidget*>(d.item(fd::kResults));
        entryNamed = list->currentItem()->data(Qt::AccessibleTextRole).toString();
        press(d, Qt::Key_Return); // Show: the journal runs, its script ends it
        EXPECT_TRUE(d.isRunning());
        EXPECT_EQ(focused(d), d.item(fd::kResults)) << "back at the results";
        press(d, Qt::Key_Tab);
        focusOrder.push_back(qobject_cast<QAbstractButton*>(focused(d))->text());
        press(d, Qt::Key_Tab);
        focusOrder.push_back(qobject_cast<QAbstractButton*>(focused(d))->text());
        press(d, Qt::Key_Space);
        closed = !d.isRunning();
    };
    run([&] { QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier); });
    EXPECT_EQ(focusOrder,
              (std::vector<QString>{"Find what", "Results: name, date, what, said or noted", "Show", "Close"}));
    EXPECT_EQ(listNamed, "Results: name, date, what, said or noted");
    EXPECT_EQ(statusNamed, "Results: 2 found");
    EXPECT_TRUE(entryNamed.startsWith("Ann Lee, 20")) << entryNamed.toStdString();
    EXPECT_TRUE(entryNamed.endsWith(", Note, lunch with Mr Roe")) << entryNamed.toStdString();
    EXPECT_EQ(currentInJournal, 0);
    EXPECT_TRUE(journalSelected.contains("lunch with Mr Roe")) << journalSelected.toStdString();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FindWindow, EnterInTheTextShowsTheFirstResultAndADoubleClickAnother) {
    std::int32_t shownByEnter = -1;
    bool endedByEnter = false;
    std::string journalSelected;
    scripts[fd::kTemplate] = [&](ui::Dialog& d) {
        QTest::keyClicks(d.item(fd::kWords), "roe");
        QTest::keyClick(d.item(fd::kWords), Qt::Key_Return); // the first result, Bob's fact
        shownByEnter = state->currentIndex();
        endedByEnter = !d.isRunning();
    };
    run([&] { window->sendCommand(ids::MainMenu::kFind); });
    EXPECT_EQ(shownByEnter, 1);
    EXPECT_TRUE(endedByEnter);

    scripts[ids::ProfileJournal::kTemplate] = [&](ui::Dialog& d) {
        const int selected = d.listSelection(ids::ProfileJournal::kEntries);
        journalSelected = selected < 0 ? "(none)" : d.listText(ids::ProfileJournal::kEntries, selected, 512);
    };
    scripts[fd::kTemplate] = [&](ui::Dialog& d) {
        QTest::keyClicks(d.item(fd::kWords), "lunch");
        auto* list = qobject_cast<QListWidget*>(d.item(fd::kResults));
        ASSERT_EQ(list->count(), 1);
        const QRect first = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    };
    run([&] { window->sendCommand(ids::MainMenu::kFind); });
    EXPECT_NE(journalSelected.find("lunch with Mr Roe"), std::string::npos) << journalSelected;
    EXPECT_EQ(state->currentIndex(), 0);
}

TEST_F(FindWindow, AJournalThatCannotBeReadIsToldInTheWindowAndNothingIsShown) {
    // The journal replaced by something that is no journal: the search fails, and says why.
    test::writeFile(journalFileOf(state->databaseName()), std::string(4096, 'x'));
    std::string status;
    int results = -1;
    bool showEnabled = true;
    scripts[fd::kTemplate] = [&](ui::Dialog& d) {
        QTest::keyClicks(d.item(fd::kWords), "roe");
        status = d.itemText(fd::kStatus, 1024);
        results = d.listCount(fd::kResults);
        showEnabled = d.item(fd::kShow)->isEnabled();
        QTest::keyClick(d.item(fd::kWords), Qt::Key_Return); // nothing to show: nothing happens
        EXPECT_TRUE(d.isRunning());
    };
    run([&] { window->sendCommand(ids::MainMenu::kFind); });
    EXPECT_EQ(status.rfind("The search failed: ", 0), 0u) << status;
    EXPECT_EQ(results, 0);
    EXPECT_FALSE(showEnabled);
    EXPECT_EQ(test::readFile(journalFileOf(state->databaseName())), std::string(4096, 'x')) << "left as it is";
}
