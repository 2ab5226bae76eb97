// SPDX-License-Identifier: GPL-3.0-or-later
// Texts typed into Add Profile and Edit Profile, on the back end this test is built for: in test_ui on Qt and in
// test_views on the Windows dialog manager (under Wine). Both store a typed text in the form a peer reads the file
// in (Windows-1252 where it holds the text and reads back as typed, else UTF-8), read it back as typed, and keep
// the bytes of every field that was not typed into.
#include "TestSupport.h"
#include "TypedNames.h"
#include "app/MainWindow.h"
#include "io/FileIo.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "ui/Hooks.h"
#include "journal/JournalLabel.h"
#include "views/JournalDialog.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qm;

namespace {

// A workspace over settings in memory, in a folder of its own; the main window runs over it, and each dialog
// that opens runs its script, which ends it. Message boxes are collected.
class TypedText : public testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<MemorySettings>();
        workspace = std::make_unique<Workspace>(std::make_unique<MemorySettings>(*settings));
        workspace->open();
        ui::setMessageHook([this](const std::string& text, const std::string&) { messages.push_back(text); });
        ui::setModalHook([this](ui::Dialog& d) {
            auto script = scripts.find(d.templateId());
            if (script != scripts.end()) return script->second(d);
            ADD_FAILURE() << "no script for dialog " << d.templateId();
            d.endDialog();
        });
    }
    void TearDown() override {
        ui::setModalHook({});
        ui::setMessageHook({});
    }
    void run(const std::function<void(MainWindow&)>& script) {
        MainWindow window(*workspace);
        scripts[ids::MainWindow::kTemplate] = [&](ui::Dialog&) {
            script(window);
            window.endDialog();
        };
        window.runModal();
    }
    // The records of the file, as its lines hold them.
    static std::vector<ProfileRecord> linesOnDisk() {
        const std::string text = test::readFile("profiles-db.psf");
        std::vector<ProfileRecord> records;
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            records.push_back(recordFromLine(text.substr(at, end + 2 - at)));
        return records;
    }

    test::TempDir dir;
    std::unique_ptr<MemorySettings> settings;
    std::unique_ptr<Workspace> workspace;
    std::map<int, std::function<void(ui::Dialog&)>> scripts;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(TypedText, NamesTypedIntoAddProfileAreStoredAsPeersReadThem) {
    std::size_t next = 0;
    scripts[ids::ManageProfiles::kTemplate] = [](ui::Dialog& d) {
        for (std::size_t i = 0; i < test::kTypedNames.size(); ++i)
            d.sendCommand(ids::ManageProfiles::kAdd);
        d.sendCommand(ids::ManageProfiles::kClose);
    };
    scripts[ids::AddProfile::kTemplate] = [&](ui::Dialog& d) {
        const test::TypedName& n = test::kTypedNames[next++];
        // Set as text, an edit hands back the UTF-8 it holds, as it does once typed into.
        d.setItemText(ids::AddProfile::kFirstNames, n.first);
        d.setItemText(ids::AddProfile::kLastName, n.last);
        d.sendCommand(ids::AddProfile::kAddProfile);
    };
    run([](MainWindow& w) { w.sendCommand(ids::MainMenu::kManageProfiles); });
    EXPECT_TRUE(messages.empty());

    const std::vector<ProfileRecord> onDisk = linesOnDisk();
    ASSERT_EQ(onDisk.size(), test::kTypedNames.size());
    Workspace reread(std::make_unique<MemorySettings>(*settings));
    ASSERT_TRUE(reread.open().complete());
    const std::vector<ProfileTable::NameEntry> shown = reread.table().nameList();
    ASSERT_EQ(shown.size(), test::kTypedNames.size());
    for (std::size_t i = 0; i < onDisk.size(); ++i) {
        const test::TypedName& n = test::kTypedNames[i];
        SCOPED_TRACE(n.first);
        EXPECT_EQ(textOf(onDisk[i].firstNames), n.storedFirst);
        EXPECT_EQ(textOf(onDisk[i].lastName), n.storedLast);
        EXPECT_EQ(shown[i].name, std::string(n.first) + " " + std::string(n.last));
        EXPECT_EQ(reread.table().slotOfNames(n.first, n.last), static_cast<std::int32_t>(i));
    }
}

TEST_F(TypedText, EditProfileStoresWhatIsTypedAndKeepsTheBytesOfWhatIsNot) {
    ProfileRecord r = test::named("Ann", "Lee");
    copyText(r.location, "Caf\xC3\xA9 M\xC3\xBC"
                         "ller");            // UTF-8, as an older version stored typed texts
    copyText(r.work, "Zo\xEB");              // Windows-1252, as a peer stores them
    copyText(r.birthOrigin, "\xE6\x98\x8E"); // 明, to be typed over with a text stored in Windows-1252
    ASSERT_GE(workspace->table().addProfile(r), 0);
    ASSERT_TRUE(workspace->save().ok());
    std::filesystem::create_directory("images");
    test::writeFile(pathOf("images/Jos\xC3\xA9.bmp"), test::bitmapFile(8, 6, 0x60, 0x60, 0x60));

    namespace c = ids::EditProfile;
    scripts[c::kTemplate] = [](ui::Dialog& d) {
        d.setItemText(c::kFirstNames, "Jos\xC3\xA9");
        d.setItemText(c::kLastName, "\xC3\x83\xC2\xA9"); // "Ã©" typed literally
        d.setItemText(c::kNationality, "Fran\xC3\xA7"
                                       "ais \xE2\x80\x93 \xE2\x82\xAC"); // Français – €
        d.setItemText(c::kEducation, "Gr\xC3\xBC\xC3\x9F"
                                     "e \xE6\x98\x8E"); // Grüße 明
        d.setItemText(c::kPhotoName, "Jos\xC3\xA9");
        d.setItemText(c::kBirthOrigin, "Zo\xC3\xAB");
        d.sendCommand(c::kSave);
    };
    bool photoShown = false;
    std::string sheet;
    run([&](MainWindow& w) {
        w.sendCommand(ids::MainMenu::kEditProfile);
        photoShown = w.sheet().photoImage().has_value();
        sheet = w.itemText(ids::MainWindow::kGeneralText, 4096);
    });
    EXPECT_TRUE(messages.empty());

    const std::vector<ProfileRecord> onDisk = linesOnDisk();
    ASSERT_EQ(onDisk.size(), 1u);
    const ProfileRecord& s = onDisk[0];
    EXPECT_EQ(textOf(s.firstNames), "Jos\xE9");
    EXPECT_EQ(textOf(s.lastName), "\xC3\x83\xC2\xA9");
    EXPECT_EQ(textOf(s.nationality), "Fran\xE7"
                                     "ais \x96 \x80");
    EXPECT_EQ(textOf(s.education), "Gr\xC3\xBC\xC3\x9F"
                                   "e \xE6\x98\x8E");
    EXPECT_EQ(textOf(s.photoPath), "images/Jos\xE9.bmp");
    EXPECT_EQ(textOf(s.location), "Caf\xC3\xA9 M\xC3\xBC"
                                  "ller"); // not typed into: its bytes as they were
    EXPECT_EQ(textOf(s.work), "Zo\xEB");
    // Read back as typed, the photograph found by the name it shows.
    EXPECT_NE(sheet.find("First Name(s): Jos\xC3\xA9\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("Last Name: \xC3\x83\xC2\xA9\n"), std::string::npos) << sheet;
    EXPECT_TRUE(photoShown);
    // The journal holds the values as stored, under the names as stored, and finds them.
    Expected<std::vector<JournalEntry>> entries = workspace->journalOfCurrent();
    ASSERT_TRUE(entries.ok()) << entries.message();
    std::map<std::string, std::string> edited;
    for (const JournalEntry& e : *entries)
        if (e.kind == EntryKind::Edited) edited[e.what] = e.before + ">" + e.after;
    EXPECT_EQ(edited, (std::map<std::string, std::string>{
                          {"firstNames", "Ann>Jos\xE9"},
                          {"lastName", "Lee>\xC3\x83\xC2\xA9"},
                          {"nationality", "N/A>Fran\xE7"
                                          "ais \x96 \x80"},
                          {"education", "N/A>Gr\xC3\xBC\xC3\x9F"
                                        "e \xE6\x98\x8E"},
                          {"photoPath", "N/A>images/Jos\xE9.bmp"},
                          {"birthOrigin", "\xE6\x98\x8E>Zo\xEB"},
                      }));
    // The journal window reads each value on its own: one in UTF-8 beside one in Windows-1252 both show right.
    bool mixedShown = false;
    for (const JournalEntry& e : *entries)
        if (e.what == "birthOrigin") {
            const std::string line = journalLine(e, entryLabels({e}).front());
            mixedShown = isValidUtf8(line) && line.find("\xE6\x98\x8E") != std::string::npos &&
                         line.find("Zo\xC3\xAB") != std::string::npos;
            EXPECT_TRUE(mixedShown) << line;
        }
    EXPECT_TRUE(mixedShown);
}
