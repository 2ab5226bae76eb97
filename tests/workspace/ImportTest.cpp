// SPDX-License-Identifier: GPL-3.0-or-later
// Contacts brought in through the workspace: planned card by card, safe to repeat, one change of the journal that
// is taken back whole, and refused whole when a profile of it changed since.
#include "TestSupport.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <filesystem>

using namespace qm;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder and a workspace opened there on settings kept in memory.
// The clock is incremented before every read, so the first time stamp is 1'800'000'001 and each
// later change has a time of its own.
struct Desk {
    test::TempDir dir;
    // This pointer does not own the settings: the workspace in `w` owns them. The test keeps it so
    // a restart can copy those settings into a new workspace.
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    std::time_t now = 1'800'000'000;

    // The capacity is passed straight to the workspace. In the first test, 4 shows up in the
    // plan's refusal as "MaxProfiles is 4".
    explicit Desk(std::int32_t capacity = 0) {
        auto s = std::make_unique<MemorySettings>();
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s), capacity);
        w->setClock([this] { return ++now; });
        w->open();
    }
    // A missing name fails the test but still returns a reset record. The caller's later checks
    // then run on that record instead of reading an empty optional.
    ProfileRecord profile(std::string_view first, std::string_view last) const {
        const std::optional<std::int32_t> slot = findByNames(w->table(), first, last);
        EXPECT_TRUE(slot) << first << ' ' << last;
        return slot ? w->table().getProfile(*slot) : resetRecord();
    }
    // Selecting the slot changes the workspace's current profile as a side effect, because the
    // journal is read for whichever profile is current.
    std::vector<JournalEntry> history(std::string_view first, std::string_view last) {
        const std::optional<std::int32_t> slot = findByNames(w->table(), first, last);
        if (!slot) return {};
        w->select(*slot);
        Expected<std::vector<JournalEntry>> e = w->journalOfCurrent();
        EXPECT_TRUE(e.ok()) << e.message();
        return e.ok() ? *e : std::vector<JournalEntry>();
    }
};

// Only names and uid are set; a test fills in any other field it needs on the returned card.
ContactCard card(std::string first, std::string last, std::string uid = {}) {
    ContactCard c;
    c.where = "card";
    c.firstNames = std::move(first);
    c.lastName = std::move(last);
    c.uid = std::move(uid);
    return c;
}

// Each plan card becomes one line, such as "add Bo Long" or "skip Cher: no last name". The colon
// and the reason are left off when `why` is empty.
std::vector<std::string> actions(const ImportPlan& plan) {
    std::vector<std::string> out;
    for (const CardPlan& c : plan.cards)
        out.push_back(std::string(actionName(c.action)) + " " + c.name + (c.why.empty() ? "" : ": " + c.why));
    return out;
}

// A photograph maker that writes what it was given, or refuses a card's "broken" picture.
Expected<std::string> fakePhoto(std::string_view encoded) {
    // The failure's message is what the plan reports as the reason a photograph was left out.
    if (encoded == "broken") return Status::failure(Fault::Invalid, "no image the platform reads");
    // With the "BM" prefix, "jpeg-bytes" comes out as "BMjpeg-bytes", which is what the test reads
    // back from the image file.
    return "BM" + std::string(encoded);
}

// The table holds José Müller plus room for three more. Matching ignores case and accents ("jose
// MULLER"), and names repeated within one file are skipped. Ann, Bo and Cy fill the table to 4, so
// Di is skipped.
TEST(Import, EachCardIsPlannedAndTheSameFileAgainAddsNobody) {
    Desk d(4);
    ASSERT_TRUE(d.w->addProfile("José", "Müller").ok());
    ASSERT_TRUE(d.w->save().ok());

    ContactFile file;
    ContactCard ann = card("Ann Marie", "Lee", "uid-ann");
    ann.gender = 2;
    ann.birthDay = 4, ann.birthMonth = 5; // a birthday without a year
    ann.location = "Zürich";
    ann.birthPlace = "Cork";
    ann.work = "Engineer, Acme";
    ann.rest = "Telephone (cell): +41 79 000 00 00\nE-mail (home): ann@example.org";
    ann.photo = "jpeg-bytes";
    ann.told = {"an unknown charset X-MAC was read as UTF-8"};
    file.cards = {ann,
                  card("jose", "MULLER"),
                  card("Cher", ""),
                  card("ANN MARIE", "lee"),
                  card("Bo", "Long"),
                  card("Cy", "Full"),
                  card("Di", "Over")};
    // Card 4 is Bo Long's card; the later checks expect its 300-byte work to be cut to 255 bytes.
    file.cards[4].work = std::string(300, 'w'); // longer than the field: cut, and told

    Expected<ImportPlan> plan = d.w->planImport(file, false);
    ASSERT_TRUE(plan.ok()) << plan.message();
    EXPECT_EQ(actions(*plan),
              (std::vector<std::string>{
                  "add Ann Marie Lee", "skip jose MULLER: already here as José Müller", "skip Cher: no last name",
                  "skip ANN MARIE lee: its names are an earlier card's in "
                  "this file",
                  "add Bo Long", "add Cy Full", "skip Di Over: no free slot (MaxProfiles is 4)"}));
    EXPECT_TRUE(plan->notAsGiven());
    EXPECT_EQ(d.w->table().usedCount(), 1) << "a plan changes nothing";

    ImportOptions options;
    options.photos = fakePhoto;
    ImportOutcome done = d.w->importCards(file, options);
    ASSERT_TRUE(done.ok()) << done.refused.message() << done.saved.status.message();
    // Four profiles after the import: the José Müller already saved plus the three cards planned
    // as adds.
    EXPECT_EQ(d.w->table().usedCount(), 4);

    const ProfileRecord r = d.profile("Ann Marie", "Lee");
    EXPECT_EQ(r.gender, 2);
    EXPECT_EQ(r.birthDate.day, 4);
    EXPECT_EQ(r.birthDate.month, 5);
    EXPECT_EQ(r.birthDate.year, 0);
    EXPECT_EQ(displayUtf8(textOf(r.location)), "Zürich");
    // ü fits Windows-1252 as a single byte, so the stored text differs from the UTF-8 input, and
    // `displayUtf8` turns it back.
    EXPECT_EQ(textOf(r.location), "Z\xFCrich") << "stored as a typed text is: Windows-1252 where it fits";
    EXPECT_EQ(textOf(r.birthOrigin), "Cork");
    EXPECT_EQ(textOf(r.work), "Engineer, Acme");
    EXPECT_EQ(textOf(r.photoPath), "images/Ann Marie Lee.bmp");
    EXPECT_EQ(test::readFile(d.dir.path() / "images" / "Ann Marie Lee.bmp"), "BMjpeg-bytes");
    EXPECT_EQ(textOf(d.profile("Bo", "Long").work).size(), 255u);
    const CardPlan& bo = done.plan.cards[4];
    ASSERT_EQ(bo.told.size(), 1u);
    EXPECT_EQ(bo.told[0], "Work was cut to its first 255 bytes");

    // Everything the profile has no field for is the note of its first entry, which marks the import and its uid.
    const std::vector<JournalEntry> h = d.history("Ann Marie", "Lee");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, EntryKind::Added);
    EXPECT_TRUE(isImportMark(h[0]));
    EXPECT_EQ(h[0].after, "uid-ann");
    EXPECT_EQ(h[0].note, ann.rest);

    // Again, after a restart: nobody is added; with --update, only what differs is brought in.
    d.w = std::make_unique<Workspace>(std::make_unique<MemorySettings>(*d.settings), 4);
    d.w->setClock([&d] { return ++d.now; });
    d.w->open();
    ImportOutcome again = d.w->importCards(file, options);
    ASSERT_TRUE(again.refused.ok());
    EXPECT_EQ(again.plan.count(CardAction::Add), 0u);
    EXPECT_EQ(d.w->table().usedCount(), 4);
    // Ann's card is matched by its uid, which the reason shows as "imported before".
    EXPECT_EQ(again.plan.cards[0].why, "already here as Ann Marie Lee (imported before)");

    file.cards[0].work = "Director, Acme";
    file.cards[1].location = "Basel"; // José Müller, known by his names
    Expected<ImportPlan> update = d.w->planImport(file, true);
    ASSERT_TRUE(update.ok());
    EXPECT_EQ(update->cards[0].action, CardAction::Update);
    EXPECT_EQ(update->cards[0].changes, (std::vector<std::string>{"Work: Engineer, Acme \xE2\x86\x92 Director, Acme"}));
    EXPECT_EQ(update->cards[1].action, CardAction::Update);
    // In update mode, a matched card with nothing different is still a skip, and the reason says
    // so.
    EXPECT_EQ(update->cards[4].why, "already here as Bo Long, nothing differs");
}

// The plan tells what the import will change of a card (a dry run shows it), and a photograph is never written
// through a link that has its name.
TEST(Import, WhatAnImportChangesIsToldBeforeAndNoPhotographGoesThroughALink) {
    // The link named like Kim's photograph points at a file that does not exist. The import must
    // write the photograph under another name and leave the link's target uncreated.
    Desk d(8);
    fs::create_directory(d.dir.path() / "images");
    fs::create_symlink(d.dir.path() / "elsewhere.bmp", d.dir.path() / "images" / "Kim Moss.bmp");
    ContactFile file;
    file.cards = {card("Kim", "Moss"), card("Eve", ""), card("Rae", "Note"), card("Pix", "Bad")};
    file.cards[0].photo = "jpeg";
    std::string accented;
    // This gives 400 bytes of UTF-8. The 255-byte limit in the reason counts those typed bytes,
    // not the 200 stored ones.
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // é: 200 bytes stored, 400 as typed
    file.cards[1].lastName = accented;
    file.cards[2].rest = std::string(70 * 1024, 'n');
    file.cards[3].photo = "broken";
    const std::vector<std::vector<std::string>> expected = {
        {},
        {"Last Name was cut to its first 255 bytes"},
        {"what the profile has no field for was cut to the 64 KiB a note holds"},
        {"its photograph was left out: no image the platform reads"}};

    // Passing the photograph maker lets the plan report a broken picture ahead of time. The images
    // folder still holds only the link afterwards, so planning wrote nothing.
    Expected<ImportPlan> plan = d.w->planImport(file, false, fakePhoto);
    ASSERT_TRUE(plan.ok()) << plan.message();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(plan->cards[i].told, expected[i]) << i;
    EXPECT_EQ(std::distance(fs::directory_iterator(d.dir.path() / "images"), fs::directory_iterator()), 1);

    ImportOptions options;
    options.photos = fakePhoto;
    ImportOutcome done = d.w->importCards(file, options);
    ASSERT_TRUE(done.ok()) << done.refused.message() << done.saved.status.message();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(done.plan.cards[i].told, expected[i]) << "as the plan told: " << i;
    // The name is taken by the link, so the photograph gets the suffix " 2".
    EXPECT_EQ(textOf(d.profile("Kim", "Moss").photoPath), "images/Kim Moss 2.bmp");
    EXPECT_TRUE(fs::is_symlink(d.dir.path() / "images" / "Kim Moss.bmp"));
    EXPECT_FALSE(fs::exists(d.dir.path() / "elsewhere.bmp"));
    bool eve = false;
    // Eve is found by scanning the slots, because her last name is the long accented text.
    for (std::int32_t slot : d.w->table().usedSlots())
        if (const ProfileRecord r = d.w->table().getProfile(slot); textOf(r.firstNames) == "Eve") {
            eve = true;
            // A cut at 255 typed bytes would fall inside the 128th é. The cut stops before it
            // instead, at 254 bytes (127 letters).
            EXPECT_EQ(displayUtf8(textOf(r.lastName)), accented.substr(0, 254)) << "cut where the plan said";
        }
    EXPECT_TRUE(eve);
}

// The import runs in update mode. Eve Stone gets new work and a photograph, Flo is added without
// her broken photograph, and Gus is added. That makes 2 added and 1 updated.
TEST(Import, AnImportIsTakenBackWholeOrNotAtAll) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Eve", "Stone").ok());
    ASSERT_TRUE(d.w->save().ok());

    ContactFile file;
    ContactCard eve = card("Eve", "Stone");
    eve.work = "Pilot";
    eve.photo = "eve";
    ContactCard bad = card("Flo", "Broken");
    bad.photo = "broken";
    ContactCard gus = card("Gus", "New", "uid-gus");
    gus.photo = "gus";
    file.cards = {eve, bad, gus};
    ImportOptions options;
    options.update = true;
    options.photos = fakePhoto;
    ImportOutcome done = d.w->importCards(file, options);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done.plan.cards[1].told,
              (std::vector<std::string>{"its photograph was left out: no image the platform reads"}));
    EXPECT_EQ(textOf(d.profile("Flo", "Broken").photoPath), "N/A");
    EXPECT_EQ(textOf(d.profile("Eve", "Stone").work), "Pilot");
    ASSERT_TRUE(fs::exists(d.dir.path() / "images" / "Eve Stone.bmp"));

    Expected<ImportSummary> last = d.w->lastImport();
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->added, 2u);
    EXPECT_EQ(last->updated, 1u);

    // Taken back whole: added profiles deleted (restorable), facts put back, photographs removed; a note on a
    // profile since is no change.
    d.w->select(*findByNames(d.w->table(), "Gus", "New"));
    ASSERT_TRUE(d.w->addNote("met at the airport").ok());
    ChangeResult undone = d.w->undoImport();
    ASSERT_TRUE(undone.ok()) << undone.refused.message();
    // Only Eve Stone is left. Flo and Gus are deleted and can be restored, so the list of deleted
    // profiles holds two.
    EXPECT_EQ(d.w->table().usedCount(), 1);
    EXPECT_EQ(textOf(d.profile("Eve", "Stone").work), "N/A");
    EXPECT_EQ(textOf(d.profile("Eve", "Stone").photoPath), "N/A");
    EXPECT_FALSE(fs::exists(d.dir.path() / "images" / "Eve Stone.bmp"));
    EXPECT_FALSE(fs::exists(d.dir.path() / "images" / "Gus New.bmp"));
    Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted->size(), 2u);
    EXPECT_EQ(d.w->lastImport()->batch, 0) << "nothing left to take back";
    EXPECT_EQ(d.w->undoImport().refused.kind(), Fault::NotFound);

    // Imported again, then a score on one of its profiles: refused, that profile named, nothing changed.
    ASSERT_TRUE(d.w->importCards(file, options).ok());
    d.w->select(*findByNames(d.w->table(), "Gus", "New"));
    // A score counts as a change to an imported profile, so taking the import back is refused. The
    // database file stays byte for byte as it was saved.
    d.w->score(&ProfileRecord::optionsScore);
    ASSERT_TRUE(d.w->save().ok());
    const std::string before = test::readFile(d.dir.path() / d.w->databaseName());
    ChangeResult refused = d.w->undoImport();
    EXPECT_EQ(refused.refused.kind(), Fault::Refused);
    EXPECT_NE(refused.refused.message().find("Gus New"), std::string::npos) << refused.refused.message();
    EXPECT_EQ(refused.refused.message().find("Eve"), std::string::npos) << refused.refused.message();
    EXPECT_EQ(test::readFile(d.dir.path() / d.w->databaseName()), before);
    EXPECT_TRUE(fs::exists(d.dir.path() / "images" / "Gus New.bmp"));
    ASSERT_TRUE(d.w->undoLastChange().ok());
    // Undoing the score is itself recorded as a change, so the import stays refused.
    EXPECT_EQ(d.w->undoImport().refused.kind(), Fault::Refused) << "an undone score is a change too";

    // A profile of the import taken back by itself: its uid belongs to no profile here now, and the card is new.
    ASSERT_TRUE(d.w->undoLastChange().ok()); // the add of Gus New
    Expected<ImportPlan> again = d.w->planImport(file, false);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->cards[2].action, CardAction::Add);
}

// The uid still matches the card to its profile after the last name changes to "Married". The plan
// therefore skips the card instead of adding Hal again.
TEST(Import, AUidFindsTheProfileItWasImportedAsAfterARename) {
    Desk d;
    ContactFile file;
    file.cards = {card("Hal", "Old", "uid-hal")};
    ASSERT_TRUE(d.w->importCards(file, {}).ok());
    d.w->select(*findByNames(d.w->table(), "Hal", "Old"));
    ProfileRecord r = d.w->currentProfile();
    copyText(r.lastName, "Married");
    d.w->putCurrent(r);
    ASSERT_TRUE(d.w->save().ok());

    Expected<ImportPlan> plan = d.w->planImport(file, false);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(actions(*plan), (std::vector<std::string>{"skip Hal Old: already here as Hal Married (imported "
                                                        "before)"}));
}

} // namespace
