// SPDX-License-Identifier: GPL-3.0-or-later
// The profile list dialogs, run modally and scripted through the modal and message hooks.
#include "views/ProfileListDialogs.h"
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <deque>
#include <gtest/gtest.h>

using namespace qm;
namespace mng = ids::ManageProfiles;
namespace add = ids::AddProfile;
namespace sel = ids::SelectProfile;

namespace {

using Step = std::function<void(ui::Dialog&)>;

// Fixture that scripts modal dialogs in the order they open: every dialog, whether opened by the
// window or nested inside another dialog, takes the front Step of `steps` and runs it. A step
// either ends its dialog or sends a command that opens another one, which takes the next step
// before the first step carries on.
class ListDialogs : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Each dialog that opens runs the next step; a step ends its dialog or opens a nested one.
        ui::setModalHook([this](ui::Dialog& d) {
            // With no step left the assertion ends only this hook call, so the dialog gets no
            // script and the test fails here instead of hanging on input.
            ASSERT_FALSE(steps.empty()) << "no step for dialog " << d.templateId();
            // The step is taken off the queue before it runs because it may open a nested dialog,
            // which re-enters this hook and must get the following step, not this one again.
            Step step = std::move(steps.front());
            steps.pop_front();
            step(d);
        });
    }
    void TearDown() override {
        WindowTest::TearDown();
        // A step left over means a dialog the script expected never opened, for example because an
        // Add was refused before its dialog appeared.
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps were not run";
    }

    // The whole modal chain runs inside sendCommand, so by the time run returns every step that
    // was reached has finished and its captures can be checked.
    void run(int command, std::deque<Step> script) {
        steps = std::move(script);
        window->sendCommand(command);
    }
    static void type(ui::Dialog& d, int id, const QString& text) {
        // The item must be a QLineEdit: setText is called on the cast result without a null check.
        qobject_cast<QLineEdit*>(d.item(id))->setText(text);
    }
    // Chooses the entry that carries `slot`, as a click would.
    static void choose(ui::Dialog& d, int list, std::int32_t slot) {
        // Matches on the slot, not the text, so entries with the same display name (the two "Twin
        // Same" profiles) can be told apart. No match leaves the selection as it was, and if
        // several rows carried the slot the last one would win.
        for (int i = 0; i < d.listCount(list); ++i)
            if (d.listSlot(list, i) == slot) qobject_cast<QListWidget*>(d.item(list))->setCurrentRow(i);
    }
    static std::vector<std::string> entries(ui::Dialog& d, int list) {
        // The texts in the order shown, which is what the sorting checks compare.
        std::vector<std::string> out;
        for (int i = 0; i < d.listCount(list); ++i)
            out.push_back(d.listText(list, i));
        return out;
    }
    // The names stored in the file, read back through the store, by slot.
    std::vector<std::string> onDisk() {
        // A fresh table, settings store and database read the file on disk, so the result shows
        // what was saved and not the window's in-memory table.
        ProfileTable table(0);
        SettingsStore settings;
        ProfileDatabase db(table, settings);
        EXPECT_TRUE(db.loadDatabase().complete());
        std::vector<std::string> out;
        for (auto& e : table.nameList())
            out.push_back(std::to_string(e.slot) + ":" + e.name);
        return out;
    }
    Step addProfile(const char* first, const char* last) {
        // Captures the two pointers by value; the callers pass string literals, so they outlive
        // the deferred step.
        return [=](ui::Dialog& d) {
            type(d, add::kFirstNames, QString::fromUtf8(first));
            type(d, add::kLastName, QString::fromUtf8(last));
            d.sendCommand(add::kAddProfile);
        };
    }

    // Front is the step for the next dialog to open; run replaces the whole queue.
    std::deque<Step> steps;
};

} // namespace

TEST_F(ListDialogs, AddThroughManageSortsTheListAndSavesEachChange) {
    std::vector<std::string> shown;
    run(ids::MainMenu::kManageProfiles,
        {[&](ui::Dialog& m) {
             // Each Add opens the Add dialog nested inside this step, which takes the next
             // addProfile step, so the three Adds use the three steps in the order listed.
             m.sendCommand(mng::kAdd); // runs the two steps below, nested
             m.sendCommand(mng::kAdd);
             m.sendCommand(mng::kAdd);
             shown = entries(m, mng::kProfileList);
             m.sendCommand(mng::kClose);
         },
         addProfile("Mary Ann", "Smith"), addProfile("john", "van Dyke"), addProfile("Ann", "Lee")});
    // Sorted by display name with "john" before "Mary", so the order is not plain byte order,
    // where upper case comes first.
    EXPECT_EQ(shown, (std::vector<std::string>{"Ann Lee", "john van Dyke", "Mary Ann Smith"}));
    // On disk each profile keeps the slot it was added in: 0, 1, 2 in the order of the Add steps.
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"0:Mary Ann Smith", "1:john van Dyke", "2:Ann Lee"}));
    ProfileRecord mary = state->table().getProfile(0);
    EXPECT_EQ(textOf(mary.firstNames), "Mary Ann");
    // A profile added this way has only its names; gender and birth year stay 0.
    EXPECT_EQ(mary.gender, 0);
    EXPECT_EQ(mary.birthDate.year, 0);
    // A successful add and a successful save tell the user nothing.
    EXPECT_TRUE(messages.empty());
}

TEST_F(ListDialogs, AddRefusesDuplicatesAndEmptyNamesAndCancelAddsNothing) {
    state->table().addProfile(test::named("John", "Smith"));
    bool stillOpen = false;
    run(ids::MainMenu::kManageProfiles, {[&](ui::Dialog& m) {
                                             m.sendCommand(mng::kAdd);
                                             m.sendCommand(mng::kAdd);
                                             m.sendCommand(mng::kClose);
                                         },
                                         [&](ui::Dialog& a) {
                                             // An empty first or last name is ignored without a
                                             // message, and the dialog stays open for the next
                                             // try.
                                             for (auto [first, last] : {std::pair{"", "Smith"}, {"John", ""}}) {
                                                 type(a, add::kFirstNames, first);
                                                 type(a, add::kLastName, last);
                                                 a.sendCommand(add::kAddProfile); // nothing: no message
                                             }
                                             // "John Smith" already sits in slot 0, so this add is
                                             // refused with the one message and the dialog is left
                                             // open.
                                             addProfile("John", "Smith")(a);
                                             stillOpen = a.result() == 0 && a.isVisible();
                                             EXPECT_EQ(a.itemText(add::kFirstNames), "John"); // texts kept
                                             // Differs from the existing name only in case and is
                                             // accepted, which closes this Add dialog so the
                                             // manage step can send its second Add.
                                             addProfile("john", "smith")(a); // case matters: a new profile
                                         },
                                         [&](ui::Dialog& a) {
                                             type(a, add::kFirstNames, "Never");
                                             type(a, add::kLastName, "Added");
                                             // Cancel closes the second Add dialog and discards
                                             // the typed names.
                                             a.sendCommand(add::kCancel);
                                         }});
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::pair<std::string, std::string>{"An entery with this name already exists.", "Halt"}));
    // Slot 0 is the profile added before the dialogs ran and slot 1 the lower-case one; nothing
    // from the refused or cancelled attempts reached the file.
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"0:John Smith", "1:john smith"}));
}

TEST_F(ListDialogs, SelectAndDeleteActOnTheEntryChosen) {
    state->table().addProfile(test::named("Ann", "Lee"));       // 0
    state->table().addProfile(test::named("John", "van Dyke")); // 1: a blank in the last name
    state->table().addProfile(test::named("Twin", "Same"));     // 2
    state->table().addProfile(test::named("Twin", "Same"));     // 3: the same display name
    struct Case {
        std::int32_t chosen;
    } cases[] = {{1}, {3}, {2}};
    for (const Case& c : cases) {
        run(ids::MainMenu::kSelectProfile, {[&](ui::Dialog& s) {
                choose(s, sel::kProfileList, c.chosen);
                s.sendCommand(sel::kSelect);
            }});
        // The current profile is the slot chosen, not a lookup of its text.
        EXPECT_EQ(state->currentIndex(), c.chosen);
        const ProfileRecord chosen = state->table().getProfile(c.chosen);
        // The sheet's general text begins with the chosen record's names, so the window shows the
        // profile that became current.
        EXPECT_TRUE(window->itemText(ids::MainWindow::kGeneralText, 4096)
                        .starts_with("First Name(s): " + std::string(textOf(chosen.firstNames)) +
                                     "\nLast Name: " + std::string(textOf(chosen.lastName)) + "\n"));
    }
    // Close leaves everything as it was.
    run(ids::MainMenu::kSelectProfile, {[&](ui::Dialog& s) {
            choose(s, sel::kProfileList, 0);
            s.sendCommand(sel::kClose);
        }});
    // Still 2, the last slot selected in the loop above.
    EXPECT_EQ(state->currentIndex(), 2);

    for (std::int32_t slot : {1, 3}) {
        run(ids::MainMenu::kManageProfiles, {[&](ui::Dialog& m) {
                choose(m, mng::kProfileList, slot);
                m.sendCommand(mng::kDelete);
                // After each delete the list is refilled and has exactly as many rows as the table
                // has used slots.
                EXPECT_EQ(m.listCount(mng::kProfileList), state->table().usedCount());
                m.sendCommand(mng::kClose);
            }});
    }
    EXPECT_TRUE(state->table().isFreeSlot(3));
    EXPECT_FALSE(state->table().isFreeSlot(2)); // of the two equal names, the one chosen went
    // The file is written without gaps, so table slot 2 reads back as slot 1.
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"0:Ann Lee", "1:Twin Same"})); // the file keeps no gaps
    EXPECT_EQ(state->currentIndex(), 2); // the sheet and the current profile stay as they were
}

TEST_F(ListDialogs, NothingChosen) {
    state->table().addProfile(test::named("Ann", "Lee"));
    state->table().addProfile(test::named("Bob", "Stone"));
    // Slot 1 is current, so the later check shows that Select with nothing chosen moves away from
    // it.
    state->select(1);
    // Delete deletes nothing, yet the file is rewritten (it held nothing so far) and the list refilled.
    run(ids::MainMenu::kManageProfiles, {[&](ui::Dialog& m) {
            m.sendCommand(mng::kDelete);
            m.sendCommand(mng::kClose);
        }});
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"0:Ann Lee", "1:Bob Stone"}));
    // Select looks the empty name up: the first free slot shows, an empty sheet, and becomes current.
    run(ids::MainMenu::kSelectProfile, {[&](ui::Dialog& s) { s.sendCommand(sel::kSelect); }});
    // Slots 0 and 1 are used, so the first free slot is 2.
    EXPECT_EQ(state->currentIndex(), 2);
    EXPECT_NE(window->itemText(ids::MainWindow::kGeneralText, 4096).find("First Name(s): \n"), std::string::npos);
}

TEST_F(ListDialogs, FullTableAndFailedSave) {
    // The limit of one profile is stored before the workspace and window are rebuilt, so they
    // start from it, and the profile added next fills the table.
    EXPECT_TRUE(SettingsStore().writeInt(kMaxProfiles, 1).ok());
    state = std::make_unique<Workspace>();
    window = std::make_unique<MainWindow>(*state);
    state->table().addProfile(test::named("Ann", "Lee"));
    int listed = -1;
    run(ids::MainMenu::kManageProfiles, {[&](ui::Dialog& m) {
                                             m.sendCommand(mng::kAdd);
                                             listed = m.listCount(mng::kProfileList);
                                             m.sendCommand(mng::kClose);
                                         },
                                         addProfile("Bob", "Stone")}); // the Add dialog closes itself
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              (std::pair<std::string, std::string>{"You have exceeded the maximum number of profiles.", "Error"}));
    // Only Ann Lee is listed: Bob Stone was never added.
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"0:Ann Lee"})); // saved all the same

    // A save that fails is told; the change stays in memory and the dialogs go on.
    messages.clear();
    // Pointing the database at a folder that does not exist makes the next save fail.
    EXPECT_TRUE(SettingsStore().writeString(kDatabaseName, "missing-folder/db.psf").ok());
    run(ids::MainMenu::kManageProfiles, {[&](ui::Dialog& m) {
            choose(m, mng::kProfileList, 0);
            m.sendCommand(mng::kDelete);
            listed = m.listCount(mng::kProfileList);
            m.sendCommand(mng::kClose);
        }});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "Error");
    EXPECT_NE(messages[0].first.find("missing-folder/db.psf"), std::string::npos) << messages[0].first;
    // The delete still took effect in the dialog's list and in memory, though the file could not
    // be written.
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(state->table().usedCount(), 0);
}
