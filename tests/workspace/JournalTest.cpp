// SPDX-License-Identifier: GPL-3.0-or-later
// The observation journal under the workspace: what is written when, who an entry belongs to, undo, notes,
// and that a stop at any moment never leaves the journal ahead of the database.
#include "TestSupport.h"
#include "format/Codec.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace {

struct Desk {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    std::time_t now = 1'800'000'000;

    Desk() { reopen(); }
    Workspace& reopen() {
        auto s = std::make_unique<MemorySettings>(settings ? *settings : MemorySettings());
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        w->setClock([this] { return now; });
        w->open();
        return *w;
    }
    std::int32_t add(std::string_view first, std::string_view last) {
        Expected<std::int32_t> slot = w->addProfile(first, last);
        EXPECT_TRUE(slot.ok());
        w->select(*slot);
        return *slot;
    }
    std::vector<JournalEntry> entries() {
        Expected<std::vector<JournalEntry>> e = w->journalOfCurrent();
        EXPECT_TRUE(e.ok()) << e.message();
        return e.ok() ? *e : std::vector<JournalEntry>();
    }
};

// "kind what before>after", newest first.
std::vector<std::string> summary(const std::vector<JournalEntry>& entries) {
    std::vector<std::string> out;
    for (const JournalEntry& e : entries) // a deletion's record is left out
        out.push_back(std::string(kindName(e.kind)) + (e.what.empty() ? "" : " " + e.what) +
                      (e.kind == EntryKind::Deleted || (e.before.empty() && e.after.empty())
                           ? ""
                           : " " + e.before + ">" + e.after));
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(Journal, ChangesAreTimedWhenTheyHappenAndWrittenWithTheirSave) {
    Desk d;
    d.add("Ann", "Lee");
    d.now += 60;
    d.w->score(&ProfileRecord::awayScore);
    d.now += 60;
    d.w->score(&ProfileRecord::awayScore);
    EXPECT_TRUE(d.entries().empty()) << "nothing is written before the save";
    ASSERT_TRUE(d.w->save().ok());
    d.now += 3600;
    ASSERT_TRUE(d.w->save().ok()); // a later save does not re-time or repeat them

    const std::vector<JournalEntry> e = d.entries();
    EXPECT_EQ(summary(e), (Lines{"scored awayScore 1>2", "scored awayScore 0>1", "added"}));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].time, journalTime(1'800'000'120));
    EXPECT_EQ(e[2].time, journalTime(1'800'000'000));
    // Local time with its offset, as ISO 8601 has it.
    EXPECT_TRUE(std::regex_match(e[0].time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << e[0].time;
    EXPECT_TRUE(std::filesystem::exists("profiles-db.psf.journal"));
}

TEST(Journal, AFailedSaveKeepsItsEntriesForTheNextOne) {
    Desk d;
    d.add("Ann", "Lee");
    ASSERT_TRUE(d.w->save().ok());
    d.w->score(&ProfileRecord::visualScore);
    std::filesystem::create_directory("blocked");
    d.settings->set(kDatabaseName, "blocked/inside/profiles-db.psf"); // a folder that is not there
    EXPECT_FALSE(d.w->save().ok());
    d.settings->set(kDatabaseName, "profiles-db.psf");
    EXPECT_EQ(summary(d.entries()), (Lines{"added"}));
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(summary(d.entries()), (Lines{"scored visualScore 0>1", "added"}));
}

TEST(Journal, ASlotReusedOrChangedElsewhereNeverSharesAHistory) {
    Desk d;
    const std::int32_t slot = d.add("Ann", "Lee");
    d.w->score(&ProfileRecord::optionsScore);
    ASSERT_TRUE(d.w->save().ok());
    d.w->deleteProfile(slot);
    EXPECT_EQ(d.add("Bob", "Stone"), slot); // the same slot, another person
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(summary(d.entries()), (Lines{"added"}));

    // An edit of the names in the program keeps the history.
    ProfileRecord r = d.w->currentProfile();
    copyText(r.firstNames, "Robert");
    d.w->putCurrent(r);
    d.w->score(&ProfileRecord::logicalScore);
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(summary(d.entries()), (Lines{"scored logicalScore 0>1", "edited firstNames Bob>Robert", "added"}));

    // Another program puts someone else in the slot: the journal shows nothing of Robert for them.
    ProfileTable other(0);
    other.putProfile(test::named("Cleo", "Marsh"), slot);
    ProfileDatabase(other, *d.settings).saveDatabase();
    d.reopen();
    d.w->select(slot);
    EXPECT_TRUE(d.entries().empty());
    d.w->score(&ProfileRecord::creativeScore);
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(summary(d.entries()), (Lines{"scored creativeScore 0>1"}));
}

TEST(Journal, AProfileWhoseNamesAreStoredInWindows1252KeepsItsHistory) {
    Desk d;
    d.add("Ann", "Lee");
    d.add("Jos\xC3\xA9", "M\xC3\xBCller"); // typed: stored as peers read it
    EXPECT_EQ(textOf(d.w->currentProfile().firstNames), "Jos\xE9");
    d.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(d.w->save().ok());
    ProfileRecord r = d.w->currentProfile();
    copyText(r.firstNames, "J\xC3\xBCrgen");
    d.w->putCurrent(r);
    d.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(d.w->save().ok());
    const ChangeResult undone = d.w->undoLastChange(); // finds the history it acts on
    ASSERT_TRUE(undone.ok()) << undone.refused.message();
    const Lines history{"undone awayScore 2>1", "scored awayScore 1>2", "edited firstNames Jos\xE9>J\xFCrgen",
                        "scored awayScore 0>1", "added"};
    EXPECT_EQ(summary(d.entries()), history) << "the values as stored";

    // After a new start, with the profile moved up a slot (the one before it was deleted): found by its names,
    // looked up as typed.
    d.w->deleteProfile(0);
    ASSERT_TRUE(d.w->save().ok());
    d.reopen();
    const std::optional<std::int32_t> slot = d.w->table().slotOfNames("J\xC3\xBCrgen", "M\xC3\xBCller");
    ASSERT_EQ(slot, 0);
    d.w->select(*slot);
    EXPECT_EQ(summary(d.entries()), history);
    d.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(summary(d.entries()).size(), history.size() + 1);
}

TEST(Journal, UndoTakesBackTheNewestObservationAndKeepsTheHistory) {
    Desk d;
    d.add("Ann", "Lee");
    for (int i = 0; i < 3; ++i)
        d.w->score(&ProfileRecord::awayScore);
    d.w->score(&ProfileRecord::towardsScore);
    ASSERT_TRUE(d.w->save().ok());
    std::int32_t ProfileRecord::*const group[] = {&ProfileRecord::awayScore, &ProfileRecord::towardsScore};
    d.w->resetCounters(group);
    ASSERT_TRUE(d.w->save().ok());
    d.w->score(&ProfileRecord::awayScore); // scored after the Reset: stays when the Reset is undone
    ASSERT_TRUE(d.w->save().ok());

    ASSERT_TRUE(d.w->undoLastChange().ok()); // the last score
    EXPECT_EQ(d.w->currentProfile().awayScore, 0);
    ASSERT_TRUE(d.w->undoLastChange().ok()); // the Reset: its counts come back
    EXPECT_EQ(d.w->currentProfile().awayScore, 3);
    EXPECT_EQ(d.w->currentProfile().towardsScore, 1);
    ASSERT_TRUE(d.w->undoLastChange().ok()); // then the score before it
    EXPECT_EQ(d.w->currentProfile().towardsScore, 0);

    // Saved: a new start reads what the undo left.
    d.reopen();
    d.w->select(0);
    EXPECT_EQ(d.w->currentProfile().awayScore, 3);
    const Lines lines = summary(d.entries());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undone towardsScore 1>0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undone awayScore 0>3"), 1);
    EXPECT_EQ(lines.size(), 1u + 4u + 2u + 1u + 1u + 2u + 1u) << "nothing of the history is removed";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(d.w->undoLastChange().ok());
    EXPECT_EQ(d.w->currentProfile().awayScore, 0);
    ASSERT_TRUE(d.w->undoLastChange().ok()); // then the add: the profile goes, and can come back
    EXPECT_EQ(d.w->table().usedCount(), 0);
    EXPECT_EQ(d.w->undoLastChange().refused.kind(), Fault::NotFound);
}

TEST(Journal, UndoPutsEditsBackAndRefusesWhatWouldClash) {
    Desk d;
    const std::int32_t ann = d.add("Ann", "Lee");
    ProfileRecord r = d.w->currentProfile();
    copyText(r.firstNames, "Anna");
    copyText(r.location, "Leeds");
    r.birthDate.year = 1971;
    d.w->putCurrent(r);
    ASSERT_TRUE(d.w->save().ok());
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());

    ASSERT_TRUE(d.w->undoLastChange().ok()); // the score
    ASSERT_TRUE(d.w->undoLastChange().ok()); // the edit, every field of it
    d.reopen();
    d.w->select(ann);
    const ProfileRecord back = d.w->currentProfile();
    EXPECT_STREQ(back.firstNames, "Ann");
    EXPECT_EQ(std::string_view(back.location), kNotAvailable) << "as a new profile of this file has it";
    EXPECT_EQ(back.birthDate.year, 0);
    EXPECT_EQ(back.visualScore, 0);
    const Lines lines = summary(d.entries()); // one history across the names it had
    EXPECT_EQ(lines.front().substr(0, 6), "undone");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "undone firstNames Anna>Ann"), 1);
    EXPECT_EQ(lines.back(), "added");

    // An undo that would give the names of a profile added since is refused, and changes nothing.
    copyText(r.firstNames, "Anna");
    d.w->putCurrent(r);
    ASSERT_TRUE(d.w->save().ok());
    d.add("Ann", "Lee");
    ASSERT_TRUE(d.w->save().ok());
    d.w->select(ann);
    const std::size_t before = d.entries().size();
    const ChangeResult clash = d.w->undoLastChange();
    EXPECT_EQ(clash.refused.kind(), Fault::Duplicate) << clash.refused.message();
    EXPECT_STREQ(d.w->currentProfile().firstNames, "Anna");
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_EQ(d.entries().size(), before);
}

TEST(Journal, ADeletedProfileComesBackWholeWithItsHistory) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        Desk d;
        if (sealed) {
            ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
        }
        const std::int32_t slot = d.add("Ann", "Lee");
        ProfileRecord r = d.w->currentProfile();
        copyText(r.work, "Pilot");
        r.towardsScore = 4;
        d.w->putCurrent(r);
        ASSERT_TRUE(d.w->save().ok());
        ASSERT_TRUE(d.w->addNote("met at the station").ok());
        const Lines history = summary(d.entries());
        d.w->deleteProfile(slot);
        ASSERT_TRUE(d.w->save().ok());

        d.reopen();
        if (sealed) {
            ASSERT_TRUE(d.w->unlock("sesame").ok());
            d.w->open();
        }
        Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
        ASSERT_TRUE(deleted.ok()) << deleted.message();
        ASSERT_EQ(deleted->size(), 1u);
        EXPECT_EQ(deleted->front().firstNames, "Ann");

        // Refused while its names are taken, or no slot is free; nothing changes.
        d.add("Ann", "Lee");
        EXPECT_EQ(d.w->restoreProfile(deleted->front().id).refused.kind(), Fault::Duplicate);
        d.w->deleteProfile(d.w->currentIndex());
        ASSERT_TRUE(d.w->save().ok());
        const std::int64_t first = deleted->front().id;

        ASSERT_TRUE(d.w->restoreProfile(first).ok());
        const ProfileRecord back = d.w->currentProfile();
        EXPECT_STREQ(back.work, "Pilot");
        EXPECT_EQ(back.towardsScore, 4);
        Lines expected = history;
        expected.insert(expected.begin(), {"restored", "deleted"});
        EXPECT_EQ(summary(d.entries()), expected);
        EXPECT_EQ(d.w->restoreProfile(first).refused.kind(), Fault::NotFound) << "restored once";

        // Undo takes the restore back; it can be restored again.
        ASSERT_TRUE(d.w->undoLastChange().ok());
        EXPECT_EQ(d.w->table().usedCount(), 0);
        deleted = d.w->deletedProfiles();
        ASSERT_TRUE(deleted.ok());
        ASSERT_EQ(deleted->size(), 2u); // newest first: the undone restore, then the profile added and deleted
        ASSERT_TRUE(d.w->restoreProfile(deleted->front().id).ok());
        EXPECT_EQ(summary(d.entries()).size(), expected.size() + 2);
    }
}

TEST(Journal, AFullTableRefusesARestore) {
    Desk d;
    d.settings->set(kMaxProfiles, "1");
    d.reopen();
    d.add("Ann", "Lee");
    d.w->deleteProfile(d.w->currentIndex());
    d.add("Bo", "Lind");
    ASSERT_TRUE(d.w->save().ok());
    Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
    ASSERT_TRUE(deleted.ok());
    ASSERT_EQ(deleted->size(), 1u);
    EXPECT_EQ(d.w->restoreProfile(deleted->front().id).refused.kind(), Fault::Full);
    EXPECT_EQ(d.w->table().usedCount(), 1);
}

TEST(Journal, NotesOnTheirOwnAndOnEntries) {
    Desk d;
    d.add("Ann", "Lee");
    d.w->score(&ProfileRecord::feelerScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("Met at the \"station\"\nfirst time").ok());
    const std::int64_t scored = d.entries()[1].id;
    ASSERT_TRUE(d.w->setNote(scored, "cried at the film").ok());
    const std::vector<JournalEntry> e = d.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, EntryKind::Note);
    EXPECT_EQ(e[0].note, "Met at the \"station\"\nfirst time");
    EXPECT_EQ(e[1].note, "cried at the film");
    EXPECT_EQ(d.w->setNote(9999, "x").kind(), Fault::NotFound);
}

TEST(Journal, FollowsARename) {
    Desk d;
    d.add("Ann", "Lee");
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->applySettings({{kDatabaseName, "friends.psf"}}).ok());
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.journal"));
    EXPECT_EQ(summary(d.entries()), (Lines{"added"}));
}

// Whether any of the journal's files holds the text.
bool journalShows(std::string_view text, const std::string& file = "profiles-db.psf.journal") {
    for (const std::string& f : {file, file + "-journal", file + "-wal"})
        if (std::filesystem::exists(f) && test::readFile(f).find(text) != std::string::npos) return true;
    return false;
}

TEST(Journal, IsSealedWithItsDatabaseAndFollowsItsKey) {
    Desk d;
    // A name too long to turn up by chance in the sealed file's random bytes.
    const std::int32_t slot = d.add("Annabelle", "Leighton-Lee");
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("met at the station").ok());
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(journalShows("met at the station"));
    const Lines history{"scored visualScore 0>1", "note", "added"};

    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_TRUE(d.w->journalStatus().ok()) << d.w->journalStatus().message();
    for (std::string_view text : {"met at the station", "Leighton-Lee", "visualScore", "scored", "2027-"})
        EXPECT_FALSE(journalShows(text)) << text;
    EXPECT_EQ(summary(d.entries()), history);
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("a second secret").ok());
    EXPECT_FALSE(journalShows("a second secret"));

    // Another start: nothing of it before the passphrase, all of it after.
    d.reopen();
    EXPECT_EQ(d.w->journalOfCurrent().kind(), Fault::Refused);
    ASSERT_TRUE(d.w->unlock("sesame").ok());
    d.w->open();
    d.w->select(slot);
    EXPECT_EQ(d.entries().size(), 5u);

    // A new passphrase: the journal opens under it, and no longer under the old one.
    ASSERT_TRUE(d.w->seal("other", fastestSealCost()).ok());
    EXPECT_TRUE(d.w->journalStatus().ok()) << d.w->journalStatus().message();
    d.reopen();
    ASSERT_FALSE(d.w->unlock("sesame").ok());
    ASSERT_TRUE(d.w->unlock("other").ok());
    d.w->open();
    d.w->select(slot);
    EXPECT_EQ(d.entries().size(), 5u);
    EXPECT_EQ(d.entries()[0].note, "a second secret");

    ASSERT_TRUE(d.w->unseal().ok());
    EXPECT_TRUE(journalShows("a second secret"));
    d.reopen();
    d.w->select(slot);
    EXPECT_EQ(d.entries().size(), 5u);
}

// A save of thousands of changes (an import) writes its rows many to a statement, and rebuilds the identities'
// indexes rather than growing them row by row: every history is whole after it, in either form, the next
// saves find each profile's history through the indexes, and the indexes are the schema's own.
TEST(Journal, ASaveOfThousandsOfChangesKeepsEveryHistory) {
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        Desk d;
        d.settings->set(kMaxProfiles, "20000");
        d.reopen();
        if (sealed) {
            ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
        }
        constexpr int kMany = 5000; // beyond the rebuild's least, and no whole number of chunks
        for (int i = 0; i < kMany; ++i)
            ASSERT_TRUE(d.w->addProfile("P" + std::to_string(i), "Many").ok());
        ASSERT_TRUE(d.w->save().ok());
        ASSERT_TRUE(d.w->journalStatus().ok()) << d.w->journalStatus().message();
        // One save of scores here and there, adds between them (rows waiting for their chunk while a score
        // looks its profile up), a rename and a deletion.
        for (int i : {0, 1, 2499, 4999}) {
            d.w->select(i);
            d.w->score(&ProfileRecord::awayScore);
            for (int k = 0; k < 40; ++k)
                ASSERT_TRUE(d.w->addProfile("Q" + std::to_string(i) + "-" + std::to_string(k), "More").ok());
        }
        d.w->select(7);
        ProfileRecord renamed = d.w->currentProfile();
        copyText(renamed.lastName, "Renamed");
        d.w->putCurrent(renamed);
        d.w->deleteProfile(4998);
        ASSERT_TRUE(d.w->save().ok());
        ASSERT_TRUE(d.w->journalStatus().ok()) << d.w->journalStatus().message();

        if (sealed) {
            d.reopen();
            ASSERT_TRUE(d.w->unlock("sesame").ok());
            d.w->open();
        }
        // By names: a load moves the profiles after the deleted one up a slot.
        auto historyOf = [&d](const std::string& first, const std::string& last) {
            const std::optional<std::int32_t> slot = findByNames(d.w->table(), first, last);
            if (!slot) return Lines{"no such profile"};
            d.w->select(*slot);
            return summary(d.entries());
        };
        for (int i : {0, 1, 2499, 4999})
            EXPECT_EQ(historyOf("P" + std::to_string(i), "Many"), (Lines{"scored awayScore 0>1", "added"})) << i;
        for (int i : {3, 4997})
            EXPECT_EQ(historyOf("P" + std::to_string(i), "Many"), (Lines{"added"})) << i;
        EXPECT_EQ(historyOf("P7", "Renamed"), (Lines{"edited lastName Many>Renamed", "added"}));
        EXPECT_EQ(historyOf("Q4999-39", "More"), (Lines{"added"}));
        Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
        ASSERT_TRUE(deleted.ok()) << deleted.message();
        ASSERT_EQ(deleted->size(), 1u);
        EXPECT_EQ((*deleted)[0].firstNames, "P4998");

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2("profiles-db.psf.journal", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::vector<std::string> indexes;
        sqlite3_exec(
            db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'profile' ORDER BY name",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
                return 0;
            },
            &indexes, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(indexes, (Lines{"CREATE INDEX profile_names ON profile (names, ended)",
                                  "CREATE INDEX profile_slot ON profile (slot, ended)"}));
    }
}

TEST(Journal, ASealingWhoseSaveFailsLeavesTheJournalInTheFormOfTheFile) {
    Desk d;
    d.add("Ann", "Lee");
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("plain words").ok());
    // A folder where the database was: every save fails.
    auto blockSaves = [](bool block) {
        std::filesystem::remove_all("profiles-db.psf");
        if (block) std::filesystem::create_directories("profiles-db.psf/in-the-way");
    };

    blockSaves(true);
    EXPECT_FALSE(d.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_TRUE(journalShows("plain words")) << "the database is not sealed, nor is its journal";
    EXPECT_EQ(summary(d.entries()), (Lines{"note", "added"}));

    blockSaves(false);
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    blockSaves(true);
    EXPECT_FALSE(d.w->unseal().ok());
    EXPECT_FALSE(journalShows("plain words")) << "the database is still sealed, so is its journal";
    EXPECT_EQ(summary(d.entries()), (Lines{"note", "added"}));
    blockSaves(false);
}

// A stop between the database's write and the journal's settling: the next use puts the journal in the
// database's form, and nothing is lost.
TEST(Journal, AStopWhileTheKeyChangesLeavesTheJournalReadable) {
    test::TempDir dir;
    const std::shared_ptr<const JournalKey> key = JournalKey::random();
    struct Case {
        const char* name;
        bool sealedBefore;
        bool sealedAfter;
    };
    for (const Case& c : {Case{"sealing", false, true}, Case{"unsealing", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".journal";
        {
            Journal j;
            j.setFile(file);
            j.setDatabaseKey(c.sealedBefore ? key : nullptr);
            std::vector<JournalEntry> e(1);
            e[0].time = "2027-01-15T08:00:00+01:00";
            e[0].firstNames = "Ann";
            e[0].note = "under the old form";
            ASSERT_TRUE(j.write(e).ok());
            ASSERT_TRUE(c.sealedAfter ? j.addDatabaseKey(*key).ok() : j.prepareUnsealed().ok());
        } // the database is written under its new form here, and the program stops
        Journal j;
        j.setFile(file);
        j.setDatabaseKey(c.sealedAfter ? key : nullptr);
        Expected<std::vector<JournalEntry>> e = j.entriesOf(0, "Ann", "");
        ASSERT_TRUE(e.ok()) << e.message();
        ASSERT_EQ(e->size(), 1u);
        EXPECT_EQ((*e)[0].note, "under the old form");
        EXPECT_EQ(j.sealed(), c.sealedAfter);
        EXPECT_EQ(journalShows("under the old form", file), !c.sealedAfter);
    }
}

// The rows a save writes beside its database's save are committed once the database is saved, and taken back
// with the entries as they were when it is not: the next save writes each entry once, its batches whole.
TEST(Journal, RowsWrittenBesideTheDatabaseWaitForItsSave) {
    test::TempDir dir;
    Journal j;
    j.setFile("beside.journal");
    j.setRecordsNow([](std::int32_t, std::string_view, std::string_view) { return std::string("not saved"); }, true);
    std::vector<JournalEntry> e(3);
    for (JournalEntry& x : e) {
        x.time = "2027-01-15T08:00:00+01:00";
        x.firstNames = "Ann";
        x.recordSaved = "saved";
    }
    e[0].kind = EntryKind::Added;
    e[1].kind = e[2].kind = EntryKind::Reset;
    e[1].what = "awayScore";
    e[2].what = "visualScore";
    e[1].batch = e[2].batch = 7; // one Reset of two counters
    const std::vector<JournalEntry> made = e;
    auto history = [&j] {
        Expected<std::vector<JournalEntry>> read = j.entriesOf(0, "Ann", "");
        EXPECT_TRUE(read.ok()) << read.message();
        std::vector<std::string> lines;
        for (const JournalEntry& x : read.ok() ? *read : std::vector<JournalEntry>())
            lines.push_back(std::string(kindName(x.kind)) + " " + x.what + " " + std::to_string(x.batch));
        return lines;
    };
    // The database's save fails: nothing of the rows stays, and the entries are as they were made.
    ASSERT_TRUE(j.prepareSave(e).ok());
    ASSERT_TRUE(j.stageConfirm(e).ok());
    ASSERT_TRUE(j.finishConfirm(e, false).ok());
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].id, made[i].id);
        EXPECT_EQ(e[i].batch, made[i].batch);
    }
    EXPECT_TRUE(history().empty());
    // The next save's does not: each entry once, the Reset's two in one batch of their own.
    ASSERT_TRUE(j.prepareSave(e).ok());
    ASSERT_TRUE(j.stageConfirm(e).ok());
    ASSERT_TRUE(j.finishConfirm(e, true).ok());
    EXPECT_EQ(history(), (Lines{"reset visualScore 2", "reset awayScore 2", "added  1"}));
}

TEST(Journal, AReaderHoldsNoLockThatKeepsAnotherWriterOut) {
    // The program reads a history while the tool writes one, each with a connection of its own.
    test::TempDir dir;
    Journal reader, writer;
    reader.setFile("shared.journal");
    writer.setFile("shared.journal");
    std::vector<JournalEntry> e(1);
    e[0].firstNames = "Ann";
    ASSERT_TRUE(writer.write(e).ok());
    auto count = [&reader] {
        Expected<std::vector<JournalEntry>> read = reader.entriesOf(0, "Ann", "");
        return read.ok() ? read->size() : 0u;
    };
    ASSERT_EQ(count(), 1u);
    e[0].kind = EntryKind::Scored;
    EXPECT_TRUE(writer.write(e).ok()) << "the reader's connection must not hold the file";
    EXPECT_EQ(count(), 2u);
}

TEST(Journal, ASealedEntryMovedOrChangedIsRefusedNotShown) {
    test::TempDir dir;
    Journal j;
    j.setFile("moved.journal");
    j.setDatabaseKey(JournalKey::random());
    std::vector<JournalEntry> e(2);
    for (int i = 0; i < 2; ++i) {
        e[i].slot = i;
        e[i].firstNames = i ? "Bob" : "Ann";
        e[i].note = i ? "about Bob" : "about Ann";
    }
    ASSERT_TRUE(j.write(e).ok());
    j.close();
    struct Case {
        const char* change;
        const char* sql;
    };
    for (const Case& c :
         {Case{"Ann's entry given to Bob",
               "UPDATE entry SET sealed = (SELECT sealed FROM entry WHERE id = 1) WHERE id = 2"},
          Case{"a byte of Bob's entry", "UPDATE entry SET sealed = zeroblob(length(sealed)) WHERE id = 2"}}) {
        SCOPED_TRACE(c.change);
        std::filesystem::copy_file("moved.journal", "changed.journal",
                                   std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("changed.journal", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Journal changed;
        changed.setFile("changed.journal");
        changed.setDatabaseKey(nullptr);
        EXPECT_EQ(changed.entriesOf(1, "Bob", "").kind(), Fault::Refused) << "no key: nothing";
        j.setFile("changed.journal");
        EXPECT_EQ(j.entriesOf(1, "Bob", "").kind(), Fault::Unreadable);
        j.setFile("moved.journal");
    }
}

TEST(Journal, AKillAtAnyMomentLeavesTheJournalExactlyWithTheDatabase) {
    test::TempDir dir;
    MemorySettings settings;
    {
        Workspace w(std::make_unique<MemorySettings>(settings));
        w.open();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(w.addProfile("Person" + std::to_string(i), "Lee").ok());
        ASSERT_TRUE(w.save().ok());
    }
    std::mt19937 rng(7);
    std::int64_t written = 0;
    for (int kill = 0; kill < 60; ++kill) {
        std::unique_ptr<Workspace> worker;
        unsigned n = 0;
        ASSERT_TRUE(test::killWhileItWorks(rng, 30000, [&] {
            if (!worker) {
                worker = std::make_unique<Workspace>(std::make_unique<MemorySettings>(settings));
                worker->open();
            }
            worker->select(static_cast<std::int32_t>(n++ % 20));
            worker->score(&ProfileRecord::awayScore);
            (void)worker->save();
        }));

        Workspace w(std::make_unique<MemorySettings>(settings));
        ASSERT_TRUE(w.open().complete());
        for (std::int32_t slot = 0; slot < 20; ++slot) {
            w.select(slot);
            Expected<std::vector<JournalEntry>> e = w.journalOfCurrent();
            ASSERT_TRUE(e.ok()) << e.message();
            const std::int32_t stored = w.currentProfile().awayScore;
            const std::int32_t journaled =
                e->empty() || e->front().kind != EntryKind::Scored ? 0 : parseLeadingInt(e->front().after);
            // Whenever the kill came, the history has every saved score and none that was not saved.
            ASSERT_EQ(journaled, stored) << "after kill " << kill << ", slot " << slot;
            written += journaled;
        }
    }
    EXPECT_GT(written, 0) << "every child finished a save before its kill";
}
