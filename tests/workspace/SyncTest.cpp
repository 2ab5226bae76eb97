// SPDX-License-Identifier: GPL-3.0-or-later
// Machines that share a sync folder, in one process: each has its own data folder, settings and copy of the
// folder, and the test carries the folder's files between them when a sync tool would, whole or cut off.
#include "TestSupport.h"
#include "io/DatabaseFiles.h"
#include "io/FileIo.h"
#include "model/TextUtil.h"
#include "sync/SyncFiles.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <climits>
#include <filesystem>
#include <map>

#include <unistd.h>

using namespace qm;
namespace fs = std::filesystem;

namespace {

struct Machine {
    fs::path data, folder;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    std::time_t* now;

    Machine(const fs::path& root, const std::string& name, std::time_t* clock, std::int32_t maxProfiles = 0)
        : data(root / name), folder(root / (name + "-sync")), now(clock) {
        fs::create_directories(data);
        fs::create_directories(folder);
        auto s = std::make_unique<MemorySettings>();
        s->set(kDatabaseName, (data / "profiles-db.psf").string());
        s->set(kSyncFolder, folder.string());
        if (maxProfiles > 0) s->set(kMaxProfiles, std::to_string(maxProfiles));
        settings = s.get();
        open(std::move(s));
    }
    void open(std::unique_ptr<MemorySettings> s) {
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        w->setClock([this] { return *now; });
        w->open();
    }
    // Another run of the program: the same settings, a fresh workspace.
    void restart() { open(std::make_unique<MemorySettings>(*settings)); }
    void add(std::string_view first, std::string_view last) {
        ASSERT_TRUE(w->addProfile(first, last).ok());
        ASSERT_TRUE(w->save().ok());
    }
    void select(std::string_view first, std::string_view last) {
        const std::optional<std::int32_t> slot = findByNames(w->table(), first, last);
        ASSERT_TRUE(slot) << first << ' ' << last;
        w->select(*slot);
    }
    void score(std::string_view first, std::string_view last, int times) {
        select(first, last);
        for (int i = 0; i < times; ++i) {
            ++*now;
            w->score(&ProfileRecord::towardsScore);
            ASSERT_TRUE(w->save().ok());
        }
    }
    void edit(std::string_view first, std::string_view last, std::string_view work) {
        select(first, last);
        ProfileRecord r = w->currentProfile();
        copyText(r.work, work);
        w->putCurrent(r);
        ASSERT_TRUE(w->save().ok());
    }
    SyncReport sync() {
        SyncReport r = w->sync();
        EXPECT_TRUE(r.ok()) << r.status.message() << r.save.status.message();
        return r;
    }
    std::vector<std::string> profiles() const {
        std::vector<std::string> out;
        for (std::int32_t slot : w->table().usedSlots()) {
            const ProfileRecord r = w->table().getProfile(slot);
            out.push_back(displayNameOf(r) + " towards=" + std::to_string(r.towardsScore) +
                          " work=" + std::string(textOf(r.work)));
        }
        return out;
    }
    std::string file() const { return test::readFile(data / "profiles-db.psf"); }
    std::vector<JournalEntry> journalOf(std::string_view first, std::string_view last) {
        select(first, last);
        Expected<std::vector<JournalEntry>> e = w->journalOfCurrent();
        EXPECT_TRUE(e.ok()) << e.message();
        return e.ok() ? *e : std::vector<JournalEntry>();
    }
};

// What a sync tool does: every file of one copy of the folder that the other lacks or holds otherwise.
void carry(const Machine& from, const Machine& to) {
    for (const auto& f : fs::directory_iterator(from.folder))
        fs::copy_file(f.path(), to.folder / f.path().filename(), fs::copy_options::overwrite_existing);
}

// One machine merges and publishes, the sync tool carries its folder, the other merges.
void handOver(Machine& from, Machine& to) {
    from.sync();
    carry(from, to);
    to.sync();
}

// Both publish what they did apart, the sync tool carries both ways, both merge.
void meet(Machine& a, Machine& b) {
    a.sync();
    b.sync();
    carry(a, b);
    carry(b, a);
    a.sync();
    b.sync();
}

std::size_t count(const std::vector<JournalEntry>& entries, EntryKind kind) {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.kind == kind; }));
}

using Lines = std::vector<std::string>;

// What anyone who writes to the folder can put there: a feed whose first line names `machine`, of these changes.
void forge(const fs::path& file, const std::string& machine, const std::vector<sync::Change>& changes) {
    std::string bytes = sync::feedHeader(machine);
    for (const sync::Change& c : changes)
        sync::appendFrame(bytes, sync::encodeChange(c));
    test::writeFile(file, bytes);
}

// A change of a profile as another machine would make it, at `at` seconds (all else as that machine writes it).
sync::Change madeBy(const std::string& machine, std::uint64_t seq, std::time_t at, const std::string& profile,
                    EntryKind kind, std::string what, std::string before, std::string after) {
    sync::Change c;
    c.machine = machine;
    c.seq = seq;
    c.hlc = sync::hlcOf(static_cast<std::uint64_t>(at) * 1000, 0);
    c.kind = kind;
    c.profile = profile;
    c.what = std::move(what);
    c.before = std::move(before);
    c.after = std::move(after);
    c.firstNames = "Ann";
    c.lastName = "Lee";
    c.time = journalTime(at);
    return c;
}

// The id the folder knows a profile by: the change that added it, from the machine's store.
std::string profileIdOf(const Machine& m, std::string_view first, std::string_view last) {
    Expected<std::vector<sync::Change>> store =
        sync::readStore(sync::storeFileOf((m.data / "profiles-db.psf").string()), nullptr);
    EXPECT_TRUE(store.ok()) << store.message();
    for (const sync::Change& c : store.ok() ? *store : std::vector<sync::Change>())
        if (c.kind == EntryKind::Added && c.firstNames == first && c.lastName == last) return c.profile;
    ADD_FAILURE() << "no profile " << first << ' ' << last;
    return {};
}

// This machine's own changes as its feed holds them, read as another machine reads them.
std::vector<sync::Change> feedOf(Machine& m) {
    Expected<std::string> id = m.w->machineId();
    Expected<sync::FolderContents> read = sync::readFolder(m.folder.string(), "", nullptr);
    EXPECT_TRUE(read.ok());
    std::vector<sync::Change> mine;
    for (const sync::Change& c : read.ok() ? read->changes : std::vector<sync::Change>())
        if (c.machine == *id) mine.push_back(c);
    return mine;
}

const std::string C = "cccccccccccccccc";

} // namespace

TEST(SyncFolder, MachinesApartConvergeToOneFileWithEveryObservationAndEveryEntry) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    handOver(a, b);
    ASSERT_EQ(b.profiles(), (Lines{"Ann Lee towards=0 work=N/A"}));

    // Apart: both score, both add one name, both edit one fact (b's edit is the later one).
    a.score("Ann", "Lee", 3);
    b.score("Ann", "Lee", 5);
    now += 10;
    b.add("Bob", "Ray");
    a.add("Bob", "Ray");
    now += 10;
    a.edit("Ann", "Lee", "Smith");
    now += 10;
    b.edit("Ann", "Lee", "Baker");
    a.sync();
    b.sync();
    carry(a, b);
    carry(b, a);
    const SyncReport toA = a.sync();
    b.sync();
    EXPECT_EQ(toA.byMachine.size(), 1u);

    const Lines expected{"Ann Lee towards=8 work=Baker", "Bob Ray towards=0 work=N/A"};
    EXPECT_EQ(a.profiles(), expected);
    EXPECT_EQ(b.profiles(), expected);
    EXPECT_EQ(a.file(), b.file());
    for (Machine* m : {&a, &b}) {
        const std::vector<JournalEntry> history = m->journalOf("Ann", "Lee");
        EXPECT_EQ(count(history, EntryKind::Scored), 8u);
        EXPECT_EQ(count(history, EntryKind::Edited), 2u) << "the replaced fact stays in the journal";
    }
    const std::vector<JournalEntry> onA = a.journalOf("Ann", "Lee");
    const auto smith = std::find_if(onA.begin(), onA.end(), [](const JournalEntry& e) { return e.after == "Smith"; });
    const auto baker = std::find_if(onA.begin(), onA.end(), [](const JournalEntry& e) { return e.after == "Baker"; });
    ASSERT_NE(baker, onA.end());
    ASSERT_NE(smith, onA.end());
    EXPECT_EQ(baker->before, "Smith");
    EXPECT_NE(baker->note.find("from machine"), std::string::npos);

    // A conflict copy of a feed, and a file of another kind: merged once, left as they are.
    const fs::path feed = *std::find_if(fs::directory_iterator(b.folder), fs::directory_iterator(),
                                        [](const auto& f) { return f.path().extension() == ".qmfeed"; });
    fs::copy_file(feed, a.folder / (feed.stem().string() + ".sync-conflict-20261213-101010-ABCDEFG.qmfeed"));
    test::writeFile(a.folder / "notes.txt", "not a feed");
    test::writeFile(a.folder / "broken.qmfeed", "QMFEED 1 garbage");
    a.restart();
    const SyncReport again = a.sync();
    EXPECT_EQ(again.arrived, 0u);
    EXPECT_EQ(again.published, 0u) << "the table is what the changes make: nothing to reconcile";
    EXPECT_EQ(a.file(), b.file());
    EXPECT_TRUE(fs::exists(a.folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(a.folder / "broken.qmfeed"));
}

// A merged change's entry tells what it did here: this machine's value before and after the change was taken in,
// wherever the change stands in the order of all the machines' changes.
TEST(SyncFolder, AMergedEntryTellsWhatChangedHere) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.score("Ann", "Lee", 4);
    handOver(a, b);
    auto fromElsewhere = [](Machine& m, std::string_view what) {
        std::vector<JournalEntry> found;
        for (const JournalEntry& e : m.journalOf("Ann", "Lee"))
            if (e.what == what && e.note.starts_with("from machine ")) found.push_back(e);
        return found; // newest first
    };

    // Apart, b scores first and a after: b's score comes before a's in the order of every machine, yet a's
    // counter went 5 → 6 when it arrived (and b's, where a's arrived, too).
    b.score("Ann", "Lee", 1);
    a.score("Ann", "Lee", 1);
    b.sync();
    carry(b, a);
    const SyncReport toA = a.sync();
    carry(a, b);
    const SyncReport toB = b.sync();
    for (const SyncReport* r : {&toA, &toB}) {
        ASSERT_EQ(r->arrivedLines.size(), 1u);
        EXPECT_TRUE(
            r->arrivedLines[0].starts_with("Ann Lee: Goal Pattern: Towards Pleasure 5 → 6 (Note: from machine "))
            << r->arrivedLines[0];
    }

    // b resets the counter, then a scores twice: where the Reset arrives, a's counter goes from the 8 it held to
    // the 2 it scored since; b takes a's scores in on top of its 0.
    now += 10;
    b.select("Ann", "Lee");
    std::int32_t ProfileRecord::*const towards[] = {&ProfileRecord::towardsScore};
    b.w->resetCounters(towards);
    ASSERT_TRUE(b.w->save().ok());
    a.score("Ann", "Lee", 2);
    handOver(b, a);
    carry(a, b);
    b.sync();
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    EXPECT_EQ(b.profiles(), a.profiles());
    const std::vector<JournalEntry> onA = fromElsewhere(a, "towardsScore"), onB = fromElsewhere(b, "towardsScore");
    ASSERT_EQ(onA.size(), 2u);
    EXPECT_EQ(onA[0].kind, EntryKind::Reset);
    EXPECT_EQ(onA[0].before + " " + onA[0].after, "8 2");
    ASSERT_GE(onB.size(), 2u);
    EXPECT_EQ(onB[0].before + " " + onB[0].after + ", " + onB[1].before + " " + onB[1].after, "1 2, 0 1");

    // Undo here takes back exactly what the merged Reset did here.
    a.select("Ann", "Lee");
    ASSERT_TRUE(a.w->undoLastChange().ok());
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=8 work=N/A"}));
}

TEST(SyncFolder, AFeedCutOffMidWriteIsReadUpToItsLastWholeChange) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.sync();
    a.score("Ann", "Lee", 4);
    const fs::path feed = a.folder / sync::feedNameOf(a.settings->readString(kSyncMachine));
    const std::string whole = test::readFile(feed);
    // Cut in the last change: the ones before it arrive, the last with the rest of the feed later.
    test::writeFile(b.folder / feed.filename(), whole.substr(0, whole.size() - 5));
    const SyncReport cut = b.sync();
    ASSERT_EQ(cut.notes.size(), 1u);
    EXPECT_NE(cut.notes[0].find("cut off"), std::string::npos);
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=3 work=N/A"}));
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=4 work=N/A"}));
    EXPECT_EQ(count(b.journalOf("Ann", "Lee"), EntryKind::Scored), 4u);
}

TEST(SyncFolder, LaterMachinesReceiveEverythingAndACopiedDatabaseIsNotCountedTwice) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now);
    a.add("Ann", "Lee");
    a.score("Ann", "Lee", 2);
    a.sync();
    // b starts from a copy of a's database made before the folder was set, then scores once more.
    Machine b(dir.path(), "b", &now);
    fs::copy_file(a.data / "profiles-db.psf", b.data / "profiles-db.psf");
    b.restart();
    b.score("Ann", "Lee", 1);
    b.add("Cy", "Ode");
    b.sync();
    carry(b, a);
    carry(a, b);
    a.sync();
    b.sync();
    const Lines expected{"Ann Lee towards=3 work=N/A", "Cy Ode towards=0 work=N/A"};
    EXPECT_EQ(a.profiles(), expected);
    EXPECT_EQ(b.profiles(), expected);
    EXPECT_EQ(a.file(), b.file());

    // A third machine, empty, joins later: every profile, and the history of each.
    Machine c(dir.path(), "c", &now);
    carry(a, c);
    c.sync();
    EXPECT_EQ(c.profiles(), expected);
    EXPECT_EQ(count(c.journalOf("Ann", "Lee"), EntryKind::Scored), 2u);
    EXPECT_EQ(c.file(), a.file());
}

// A table holds MaxProfiles: a merge past it would be cut at the next load and save, so it is refused before
// anything is written (the database, its backup, the store and the feed as they were) until MaxProfiles is raised.
TEST(SyncFolder, AMergeBeyondMaxProfilesIsRefusedUntilItIsRaised) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now, 2), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.add("Bob", "Ray");
    b.add("Cy", "Ode");
    a.sync();
    b.sync();
    carry(b, a);
    auto files = [&] {
        std::map<std::string, std::string> out;
        for (const fs::path& folder : {a.data, a.folder})
            for (const auto& f : fs::directory_iterator(folder))
                out[f.path().string()] = test::readFile(f.path());
        return out;
    };
    const auto before = files();
    const SyncReport refused = a.w->sync();
    EXPECT_EQ(refused.status.kind(), Fault::Full);
    EXPECT_NE(refused.status.message().find("3 profiles"), std::string::npos) << refused.status.message();
    EXPECT_NE(refused.status.message().find("MaxProfiles 3"), std::string::npos) << refused.status.message();
    EXPECT_EQ(files(), before) << "nothing written, no backup left";
    a.restart();
    EXPECT_EQ(a.w->sync().status.kind(), Fault::Full) << "refused again, not taken in part";
    EXPECT_EQ(a.profiles().size(), 2u);

    // Raised, the same merge is taken whole.
    ASSERT_TRUE(a.w->applySettings({{kMaxProfiles, "3"}}).ok());
    a.restart();
    a.sync();
    EXPECT_EQ(a.profiles().size(), 3u);
    a.restart();
    EXPECT_EQ(a.profiles().size(), 3u);

    // A folder whose profiles this table cannot hold is not kept when it is set.
    Machine c(dir.path(), "c", &now, 1);
    c.settings->set(kSyncFolder, "");
    c.add("Di", "Orr");
    carry(b, c);
    const SyncFolderOutcome set = c.w->setSyncFolder(c.folder.string());
    EXPECT_EQ(set.refused.kind(), Fault::Full);
    EXPECT_EQ(set.refusedAt, SyncFolderOutcome::Step::Merge);
    EXPECT_EQ(c.settings->readString(kSyncFolder), "") << "the setting stays as it was";
    EXPECT_EQ(c.profiles().size(), 1u);
}

TEST(SyncFolder, DeletionAndAChangeMadeWhereItWasNotSeen) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    handOver(a, b);
    now += 10;
    a.select("Ann", "Lee");
    a.w->deleteProfile(a.w->currentIndex());
    ASSERT_TRUE(a.w->save().ok());
    now += 10;
    b.score("Ann", "Lee", 1); // after the deletion, where it was not seen: the profile comes back
    meet(a, b);
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
    EXPECT_EQ(a.file(), b.file());
    // The history goes on through the deletion, and says why the profile came back.
    const std::vector<JournalEntry> history = a.journalOf("Ann", "Lee");
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(history[0].kind, EntryKind::Scored);
    EXPECT_EQ(history[1].kind, EntryKind::Restored);
    EXPECT_NE(history[1].note.find("brought back"), std::string::npos) << history[1].note;
    EXPECT_EQ(history[2].kind, EntryKind::Deleted);
    EXPECT_EQ(history.back().kind, EntryKind::Added);
}

TEST(SyncFolder, ANoteIsPublishedAsItIsWritten) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.select("Ann", "Lee");
    ASSERT_TRUE(a.w->addNote("Calm under questioning").ok());
    carry(a, b);
    b.sync();
    const std::vector<JournalEntry> history = b.journalOf("Ann", "Lee");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().kind, EntryKind::Note);
    EXPECT_NE(history.front().note.find("Calm under questioning"), std::string::npos) << history.front().note;
}

TEST(SyncFolder, SealedDatabasesShareSealedFeedsAndOneFormPerFolder) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now), plain(dir.path(), "plain", &now),
        other(dir.path(), "other", &now);
    ASSERT_TRUE(a.w->seal("sesame", fastestSealCost()).ok());
    // Names too long to turn up by chance in a sealed feed's random bytes.
    a.add("Annabelle", "Leighton-Lee");
    a.score("Annabelle", "Leighton-Lee", 2);
    ASSERT_TRUE(a.w->addNote("Calm under questioning").ok());
    a.sync();
    // The folder shows no name, value or note.
    for (const auto& f : fs::directory_iterator(a.folder)) {
        const std::string bytes = test::readFile(f.path());
        for (const char* secret : {"Annabelle", "Leighton-Lee", "towardsScore", "Calm under questioning"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << f.path() << " shows " << secret;
    }
    // Another machine with the same passphrase opens it, under a salt of its own database's.
    ASSERT_TRUE(b.w->seal("sesame", fastestSealCost()).ok());
    carry(a, b);
    b.restart();
    ASSERT_TRUE(b.w->unlock("sesame").ok());
    b.w->open();
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Annabelle Leighton-Lee towards=2 work=N/A"}));
    b.score("Annabelle", "Leighton-Lee", 1);
    handOver(b, a);
    EXPECT_EQ(a.profiles(), (Lines{"Annabelle Leighton-Lee towards=3 work=N/A"}));

    // A plain database is refused, and so is another passphrase: nothing of theirs changes.
    carry(a, plain);
    plain.add("Cyprian", "Odegaard");
    const SyncReport refused = plain.w->sync();
    EXPECT_EQ(refused.status.kind(), Fault::Refused);
    EXPECT_NE(refused.status.message().find("sealed feeds"), std::string::npos) << refused.status.message();
    EXPECT_EQ(plain.profiles(), (Lines{"Cyprian Odegaard towards=0 work=N/A"}));
    ASSERT_TRUE(other.w->seal("another", fastestSealCost()).ok());
    carry(a, other);
    const SyncReport wrong = other.w->sync();
    EXPECT_EQ(wrong.status.kind(), Fault::Refused);
    EXPECT_NE(wrong.status.message().find("same passphrase"), std::string::npos) << wrong.status.message();
    // The plain machine never published into the sealed folder either.
    for (const auto& f : fs::directory_iterator(plain.folder))
        EXPECT_EQ(test::readFile(f.path()).find("Cyprian"), std::string::npos) << f.path();
    // And a sealed database does not join a folder of plain feeds.
    Machine fresh(dir.path(), "fresh", &now);
    fresh.add("Di", "Orr");
    carry(fresh, a);
    const SyncReport mixed = a.w->sync();
    EXPECT_EQ(mixed.status.kind(), Fault::Refused);
    EXPECT_NE(mixed.status.message().find("plain text"), std::string::npos) << mixed.status.message();
}

TEST(SyncFolder, TheStoreOfChangesFollowsTheDatabaseToANewName) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now);
    a.add("Ann", "Lee");
    a.sync();
    const std::string renamed = (a.data / "renamed.psf").string();
    ASSERT_TRUE(a.w->applySettings({{kDatabaseName, renamed}}).ok());
    EXPECT_TRUE(fs::exists(sync::storeFileOf(renamed)));
    EXPECT_FALSE(fs::exists(sync::storeFileOf((a.data / "profiles-db.psf").string())));
    const SyncReport again = a.sync();
    EXPECT_TRUE(again.notes.empty()) << again.notes.front();
    EXPECT_EQ(again.joined, 0u) << "nothing is given to the folder twice";
}

TEST(SyncFolder, TheCurrentProfileStaysCurrentWhenTheMergeMovesIt) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Bob", "Ray");
    now += 10;
    b.add("Ann", "Lee");
    b.select("Ann", "Lee");
    carry(a, b);
    b.sync();
    // Bob was added first, so he comes first; the sheet goes on showing Ann.
    ASSERT_EQ(b.profiles(), (Lines{"Bob Ray towards=0 work=N/A", "Ann Lee towards=0 work=N/A"}));
    EXPECT_STREQ(b.w->currentProfile().firstNames, "Ann");
}

// Each of these went wrong once: a deletion that came back from the machine that merged it, an undo that
// arrived as a damaged entry, a history hidden by a deletion its own machine had outrun, a store taken away
// that restarted the numbering, a damaged store whose merge took a score back, a stamp that never left.
TEST(SyncFolder, WhatMergedChangesLeaveBehind) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.add("Bob", "Roe");
    a.score("Ann", "Lee", 2);
    ProfileDate today{13, 12, 2026};
    a.select("Ann", "Lee");
    a.w->stampMaintained(today);
    a.score("Ann", "Lee", 1);
    handOver(a, b);
    EXPECT_EQ(b.w->table().getProfile(*findByNames(b.w->table(), "Ann", "Lee")).maintained.year, 2026);

    // b undoes one of a's scores; a merges it, and its own Undo still works after.
    b.select("Ann", "Lee");
    ASSERT_TRUE(b.w->undoLastChange().ok());
    a.select("Bob", "Roe");
    a.w->deleteProfile(a.w->currentIndex());
    ASSERT_TRUE(a.w->save().ok());
    meet(a, b);
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    EXPECT_EQ(a.file(), b.file());
    for (const JournalEntry& e : a.journalOf("Ann", "Lee"))
        EXPECT_FALSE(e.damaged) << kindName(e.kind) << ' ' << e.note;
    a.select("Ann", "Lee");
    ASSERT_TRUE(a.w->undoLastChange().ok());

    // b scores a profile that a deleted, before the deletion arrived: its history goes on unbroken there.
    handOver(a, b);
    now += 10;
    a.select("Ann", "Lee");
    a.w->deleteProfile(a.w->currentIndex());
    ASSERT_TRUE(a.w->save().ok());
    now += 10;
    b.score("Ann", "Lee", 1);
    handOver(a, b);
    const std::vector<JournalEntry> onB = b.journalOf("Ann", "Lee");
    ASSERT_GE(onB.size(), 3u);
    EXPECT_EQ(onB.back().kind, EntryKind::Added) << "the whole history, from the add";

    // The store taken away: a save publishes nothing and says so (the folder holds changes under this machine's
    // id, which only a merge can tell apart from another's); the merge gives it, and the other machine has it.
    fs::remove(sync::storeFileOf((b.data / "profiles-db.psf").string()));
    b.restart();
    b.add("Cy", "Ode");
    EXPECT_FALSE(b.w->syncStatus().ok());
    EXPECT_TRUE(b.w->syncFolderChanged());
    b.sync();
    carry(b, a);
    a.sync();
    EXPECT_TRUE(findByNames(a.w->table(), "Cy", "Ode"));

    // A damaged store: the merge is refused and changes nothing, the score made here stays.
    test::writeFile(sync::storeFileOf((b.data / "profiles-db.psf").string()), "damaged");
    b.restart();
    b.select("Cy", "Ode");
    b.w->score(&ProfileRecord::towardsScore);
    EXPECT_TRUE(b.w->save().ok());
    EXPECT_FALSE(b.w->syncStatus().ok()) << "a save that could not publish says so";
    const SyncReport refused = b.w->sync();
    EXPECT_EQ(refused.status.kind(), Fault::Unreadable);
    EXPECT_NE(refused.status.message().find("move"), std::string::npos) << refused.status.message();
    EXPECT_EQ(b.w->table().getProfile(*findByNames(b.w->table(), "Cy", "Ode")).towardsScore, 1);
}

TEST(SyncFolder, ASaveThatFailsIsAbsentFromTheStoreAsFromTheDatabase) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.sync();
    const fs::path file = a.data / "profiles-db.psf";
    std::string saved = a.file();
    auto blockSaves = [&] {
        fs::remove(file);
        fs::create_directory(file); // a save cannot replace a folder
    };
    auto unblock = [&] {
        fs::remove(file);
        test::writeFile(file, saved);
    };
    // A save that fails, then succeeds: the change is stored once.
    a.select("Ann", "Lee");
    a.w->score(&ProfileRecord::towardsScore);
    blockSaves();
    EXPECT_FALSE(a.w->save().ok());
    unblock();
    ASSERT_TRUE(a.w->save().ok());
    saved = a.file();
    // A save that fails, and the program stops: the change was told as not saved, and is nowhere.
    a.w->score(&ProfileRecord::towardsScore);
    blockSaves();
    EXPECT_FALSE(a.w->save().ok());
    unblock();
    a.restart();
    a.sync();
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
    EXPECT_EQ(b.file(), a.file());
}

TEST(SyncFolder, WhatChangedWhileSyncWasOffOrByAnotherProgramIsPublishedOnce) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Bob", "Roe");
    a.add("Eve", "Oak");
    handOver(a, b);
    // Off: three scores, a profile added, one deleted.
    a.settings->set(kSyncFolder, "");
    a.score("Bob", "Roe", 3);
    a.add("Cy", "Ode");
    a.w->deleteProfile(*findByNames(a.w->table(), "Eve", "Oak"));
    ASSERT_TRUE(a.w->save().ok());
    a.settings->set(kSyncFolder, a.folder.string());
    EXPECT_GT(a.sync().published, 0u);
    EXPECT_EQ(a.profiles(), (Lines{"Bob Roe towards=3 work=N/A", "Cy Ode towards=0 work=N/A"}));
    // Another program changes the database file.
    {
        auto other = std::make_unique<MemorySettings>(*a.settings);
        other->set(kSyncFolder, "");
        Workspace program(std::move(other));
        program.setClock([&] { return now; });
        program.open();
        ASSERT_TRUE(program.addProfile("Di", "Fay").ok());
        program.select(*findByNames(program.table(), "Bob", "Roe"));
        program.score(&ProfileRecord::towardsScore);
        ASSERT_TRUE(program.save().ok());
    }
    a.restart();
    a.sync();
    // Merged again after a restart: nothing is given twice.
    a.restart();
    EXPECT_EQ(a.sync().published, 0u);
    carry(a, b);
    b.sync();
    const Lines expected{"Bob Roe towards=4 work=N/A", "Cy Ode towards=0 work=N/A", "Di Fay towards=0 work=N/A"};
    EXPECT_EQ(a.profiles(), expected);
    EXPECT_EQ(b.profiles(), expected);
    EXPECT_EQ(b.file(), a.file());
    // Off again: a Reset takes a counter down; b scores meanwhile, and its score still counts after it.
    a.settings->set(kSyncFolder, "");
    a.select("Bob", "Roe");
    std::int32_t ProfileRecord::*const towards[] = {&ProfileRecord::towardsScore};
    a.w->resetCounters(towards);
    ASSERT_TRUE(a.w->save().ok());
    b.score("Bob", "Roe", 1);
    a.settings->set(kSyncFolder, a.folder.string());
    meet(a, b);
    EXPECT_EQ(a.w->table().getProfile(*findByNames(a.w->table(), "Bob", "Roe")).towardsScore, 1);
    EXPECT_EQ(b.file(), a.file());
}

TEST(SyncFolder, AMachineThatJoinsWithAProfileOfTheSameNameKeepsItsCountsAndItsHistory) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine laptop(dir.path(), "laptop", &now), desktop(dir.path(), "desktop", &now);
    for (Machine* m : {&laptop, &desktop})
        m->settings->set(kSyncFolder, "");
    laptop.add("Ann", "Lee");
    laptop.score("Ann", "Lee", 4);
    desktop.add("Ann", "Lee");
    desktop.select("Ann", "Lee");
    desktop.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(desktop.w->save().ok());
    const std::size_t historyBefore = desktop.journalOf("Ann", "Lee").size();
    for (Machine* m : {&laptop, &desktop})
        m->settings->set(kSyncFolder, m->folder.string());
    handOver(laptop, desktop);
    handOver(desktop, laptop);
    for (Machine* m : {&laptop, &desktop}) {
        const ProfileRecord ann = m->w->table().getProfile(*findByNames(m->w->table(), "Ann", "Lee"));
        EXPECT_EQ(ann.towardsScore, 4);
        EXPECT_EQ(ann.awayScore, 1);
    }
    const std::vector<JournalEntry> history = desktop.journalOf("Ann", "Lee");
    EXPECT_GT(history.size(), historyBefore) << "the desktop's own history goes on";
    EXPECT_EQ(count(history, EntryKind::Scored), 1u);
    EXPECT_EQ(count(history, EntryKind::Added), 1u);
    EXPECT_EQ(desktop.file(), laptop.file());
}

TEST(SyncFolder, AClockAYearAheadDecidesNothingAndIsTold) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000, ahead = now + 365 * 24 * 3600;
    Machine a(dir.path(), "a", &ahead), b(dir.path(), "b", &now);
    b.add("Bob", "Roe");
    handOver(b, a);
    // a, its clock a year ahead, deletes Bob; b, not having seen that, scores him.
    a.w->deleteProfile(*findByNames(a.w->table(), "Bob", "Roe"));
    ASSERT_TRUE(a.w->save().ok());
    b.score("Bob", "Roe", 1);
    a.sync();
    carry(a, b);
    const SyncReport toldAtB = b.sync();
    carry(b, a);
    a.sync();
    EXPECT_EQ(a.profiles(), (Lines{"Bob Roe towards=1 work=N/A"}));
    EXPECT_EQ(b.profiles(), a.profiles());
    ASSERT_FALSE(toldAtB.notes.empty());
    EXPECT_NE(toldAtB.notes.front().find("more than a day ahead"), std::string::npos) << toldAtB.notes.front();
    // b's later change is not put behind a's: its edit holds.
    b.edit("Bob", "Roe", "Smith");
    handOver(b, a);
    EXPECT_EQ(a.profiles(), (Lines{"Bob Roe towards=1 work=Smith"}));
}

// A clock far ahead orders its changes only among those made without seeing them: machines that read them at
// different times still agree, and a change made after seeing them comes after them.
TEST(SyncFolder, ThreeMachinesAgreeWhenOneClockIsAYearAheadWhateverTheyReadItWhen) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000, ahead = now + 365 * 24 * 3600;
    Machine p(dir.path(), "p", &ahead), q(dir.path(), "q", &now), r(dir.path(), "r", &now);
    q.add("Ann", "Lee");
    handOver(q, p);
    carry(q, r);
    r.sync();
    // p, a year ahead, sets a fact; r reads it at once; q, not having seen it, sets the same fact later.
    p.edit("Ann", "Lee", "Pilot");
    p.sync();
    carry(p, r);
    r.sync();
    now += 3600;
    q.edit("Ann", "Lee", "Queen");
    auto exchange = [&] {
        for (int round = 0; round < 2; ++round)
            for (Machine* from : {&p, &q, &r}) {
                from->sync();
                for (Machine* to : {&p, &q, &r})
                    if (to != from) carry(*from, *to);
            }
        for (Machine* m : {&p, &q, &r})
            m->sync();
        EXPECT_EQ(p.file(), q.file());
        EXPECT_EQ(r.file(), q.file());
    };
    exchange();
    EXPECT_EQ(r.profiles(), q.profiles());
    // Having seen p's value, q sets it again: this one holds everywhere, whatever p's clock says.
    now += 60;
    q.edit("Ann", "Lee", "Queen");
    exchange();
    EXPECT_EQ(p.profiles(), (Lines{"Ann Lee towards=0 work=Queen"}));
}

// A machine copied whole (its settings, database, store and folder): both go on under one id, and each finds the
// other's changes under it, the sync tool having kept both feeds (one as a conflict copy). Each takes a new id;
// every score counts once, on both.
TEST(SyncFolder, TwoCopiesOfOneMachineThatFindEachOtherCountEveryChangeOnce) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Cee", "One");
    a.sync();
    for (const auto& f : fs::directory_iterator(a.data))
        fs::copy_file(f.path(), b.data / f.path().filename(), fs::copy_options::overwrite_existing);
    carry(a, b);
    b.settings->set(kSyncMachine, *a.w->machineId());
    b.restart();
    a.score("Cee", "One", 3);
    now += 5;
    b.score("Cee", "One", 2);
    a.sync();
    b.sync();
    const std::string feed = sync::feedNameOf(*a.w->machineId());
    fs::copy_file(b.folder / feed, a.folder / (feed + ".sync-conflict-20261214-101010-B.qmfeed"));
    a.sync();
    for (int round = 0; round < 3; ++round) {
        carry(a, b);
        b.sync();
        carry(b, a);
        a.sync();
    }
    EXPECT_EQ(a.profiles(), (Lines{"Cee One towards=5 work=N/A"}));
    EXPECT_EQ(b.profiles(), a.profiles());
    EXPECT_EQ(a.file(), b.file());
    EXPECT_NE(*a.w->machineId(), *b.w->machineId());
}

TEST(SyncFolder, ANoteSetOnAnEntryLaterReachesTheOtherMachines) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.score("Ann", "Lee", 1);
    handOver(a, b);
    const std::vector<JournalEntry> history = a.journalOf("Ann", "Lee");
    auto scored =
        std::find_if(history.begin(), history.end(), [](const JournalEntry& e) { return e.kind == EntryKind::Scored; });
    ASSERT_NE(scored, history.end());
    ASSERT_TRUE(a.w->setNote(scored->id, "talked of sailing").ok());
    handOver(a, b);
    const std::vector<JournalEntry> there = b.journalOf("Ann", "Lee");
    EXPECT_TRUE(std::any_of(there.begin(), there.end(), [](const JournalEntry& e) {
        return e.note.find("talked of sailing") != std::string::npos;
    }));
}

#ifndef _WIN32
namespace {
// Runs `work` in a child process that stops at its `n`th write to reach the disk: true when it stopped there,
// false when it finished first.
bool stopsAtWrite(int n, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        static int left = 0;
        left = n;
        setAfterDurableWrite([] {
            if (--left == 0) ::_exit(42);
        });
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}
} // namespace

TEST(SyncFolder, AStopAtAnyWriteOfASaveOrAMergeLeavesItWholeOrAbsentAndEnteredOnce) {
    int points = 0;
    for (int n = 1;; ++n) { // a score, stopped at each of its writes
        SCOPED_TRACE("a save stopped at write " + std::to_string(n));
        test::TempDir dir;
        std::time_t now = 1'800'000'000;
        Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
        a.add("Ann", "Lee");
        handOver(a, b);
        const bool stopped = stopsAtWrite(n, [&] {
            a.select("Ann", "Lee");
            a.w->score(&ProfileRecord::towardsScore);
            (void)a.w->save();
        });
        a.restart();
        handOver(a, b);
        const std::int32_t towards = a.w->table().getProfile(0).towardsScore;
        EXPECT_TRUE(towards == 0 || towards == 1) << towards;
        EXPECT_EQ(count(a.journalOf("Ann", "Lee"), EntryKind::Scored), static_cast<std::size_t>(towards));
        EXPECT_EQ(b.profiles(), a.profiles());
        points += stopped;
        if (!stopped) break;
    }
    EXPECT_GE(points, 2);
    for (int n = 1;; ++n) { // a merge of three scores, stopped at each of its writes
        SCOPED_TRACE("a merge stopped at write " + std::to_string(n));
        test::TempDir dir;
        std::time_t now = 1'800'000'000;
        Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
        a.add("Ann", "Lee");
        handOver(a, b);
        a.score("Ann", "Lee", 3);
        a.sync();
        carry(a, b);
        const bool stopped = stopsAtWrite(n, [&] { (void)b.w->sync(); });
        b.restart();
        b.sync();
        EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=3 work=N/A"}));
        EXPECT_EQ(count(b.journalOf("Ann", "Lee"), EntryKind::Scored), 3u);
        points += stopped;
        if (!stopped) break;
    }
    EXPECT_GE(points, 5);
}

TEST(SyncFolder, AMergesStoreThatCannotTakeItsPlaceStopsTheNextMergeUntilItHas) {
    int staged = 0;
    for (int n = 1;; ++n) { // a merge stopped at each write, where its store was left beside the store
        SCOPED_TRACE("a merge stopped at write " + std::to_string(n));
        test::TempDir dir;
        std::time_t now = 1'800'000'000;
        Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
        a.add("Ann", "Lee");
        handOver(a, b);
        a.score("Ann", "Lee", 3);
        a.sync();
        carry(a, b);
        const bool stopped = stopsAtWrite(n, [&] { (void)b.w->sync(); });
        const fs::path store = sync::storeFileOf((b.data / "profiles-db.psf").string());
        if (stopped && fs::exists(syncMergedFileOf((b.data / "profiles-db.psf").string()))) {
            ++staged;
            fs::rename(store, store.string() + ".aside");
            fs::create_directory(store); // nothing can take its name
            b.restart();
            const bool taken = b.profiles() == Lines{"Ann Lee towards=3 work=N/A"}; // the database holds the merge
            const SyncReport refused = b.w->sync();
            EXPECT_FALSE(refused.ok()) << "no merge while the store cannot be made whole";
            if (taken) {
                EXPECT_NE(refused.status.message().find("could not take the merge's"), std::string::npos)
                    << refused.status.message();
            }
            fs::remove(store);
            fs::rename(store.string() + ".aside", store);
        }
        b.restart();
        b.sync();
        EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=3 work=N/A"}));
        EXPECT_EQ(count(b.journalOf("Ann", "Lee"), EntryKind::Scored), 3u);
        if (!stopped) break;
    }
    EXPECT_GE(staged, 1);
}
#endif

TEST(SyncFolder, AChangeAddedAfterAStopMidWriteOfTheStoreIsKept) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now);
    a.add("Ann", "Lee");
    a.sync();
    // A stop while a change was being added leaves part of it at the store's end.
    const fs::path store = sync::storeFileOf((a.data / "profiles-db.psf").string());
    test::writeFile(store, test::readFile(store) + std::string("\x40\x00\x00\x00partial", 11));
    a.restart();
    a.score("Ann", "Lee", 1);
    a.restart();
    a.sync();
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
}

TEST(SyncFolder, ThisMachinesFeedIsNeverWrittenThroughALinkAtItsName) {
    // Someone else who writes to a shared folder plants a link at this machine's feed's name, pointing at a file
    // of the user's: the feed replaces the link, and the file stays as it was, whether the feed is written whole
    // (a merge) or added to (a save).
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now);
    a.add("Ann", "Lee");
    a.sync();
    const fs::path feed = a.folder / sync::feedNameOf(*a.w->machineId());
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(feed)));
    const fs::path notes = a.data / "notes.txt";
    test::writeFile(notes, "the user's own notes");
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "a merge" : "a save");
        fs::remove(feed);
        fs::create_symlink(notes, feed);
        if (merge)
            a.sync();
        else
            a.score("Ann", "Lee", 1);
        if (!merge) a.sync(); // a save whose append was refused at the link writes the feed whole at the merge
        EXPECT_EQ(test::readFile(notes), "the user's own notes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(feed))) << "the link is replaced by the feed";
    }
    // Another machine reads all of it from the folder.
    Machine b(dir.path(), "b", &now);
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
}

// A merge is told in the changes a person made: an edit of two fields, a Reset of two counters and a score with
// the date it stamped are one change each, where they arrive and where they are published.
TEST(SyncFolder, AMergeCountsWhatAPersonCallsAChange) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    handOver(a, b);
    const fs::path feed = a.folder / sync::feedNameOf(*a.w->machineId());
    fs::remove(feed);
    fs::create_directory(feed); // nothing is published until the merge: it publishes them all

    a.select("Ann", "Lee");
    ++now;
    a.w->score(&ProfileRecord::towardsScore);
    a.w->score(&ProfileRecord::awayScore);
    a.w->stampMaintained(ProfileDate{14, 12, 2026});
    ASSERT_TRUE(a.w->save().ok());
    ++now;
    std::int32_t ProfileRecord::*const both[] = {&ProfileRecord::towardsScore, &ProfileRecord::awayScore};
    a.w->resetCounters(both);
    ASSERT_TRUE(a.w->save().ok());
    ProfileRecord r = a.w->currentProfile();
    copyText(r.work, "Baker");
    copyText(r.education, "School");
    a.w->putCurrent(r);
    ASSERT_TRUE(a.w->save().ok());
    a.score("Ann", "Lee", 2);
    fs::remove(feed);

    const SyncReport published = a.sync();
    EXPECT_EQ(published.published, 7u) << "the add (its feed was taken away) and six changes";
    carry(a, b);
    const SyncReport arrived = b.sync();
    EXPECT_EQ(arrived.arrived, 6u);
    ASSERT_EQ(arrived.byMachine.size(), 1u);
    EXPECT_EQ(arrived.byMachine.begin()->second, 6u);
    EXPECT_TRUE(syncSummaryOf(arrived).starts_with("6 changes from 1 machine: ")) << syncSummaryOf(arrived);
    EXPECT_EQ(b.w->table().getProfile(*findByNames(b.w->table(), "Ann", "Lee")).maintained.day, 14);
}

// A change of a profile whose add has not arrived (its feed comes later, or never: it may be forged) is told and
// left out, never entered under another profile's row; it is merged, with its journal entry, once the add comes.
TEST(SyncFolder, AChangeOfAProfileNeverAddedHereIsToldAndWaitsForItsAdd) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now), c(dir.path(), "c", &now);
    a.add("Ann", "Lee");
    handOver(a, c);
    c.score("Ann", "Lee", 1);
    c.sync();
    b.add("Bob", "Ray");
    b.sync();
    const std::string cFeed = sync::feedNameOf(*c.w->machineId());
    fs::copy_file(c.folder / cFeed, b.folder / cFeed); // c's feed arrives before a's

    const SyncReport early = b.sync();
    EXPECT_EQ(early.arrived, 0u);
    ASSERT_EQ(early.notes.size(), 1u);
    EXPECT_NE(early.notes[0].find("no feed read here added"), std::string::npos) << early.notes[0];
    EXPECT_EQ(b.profiles(), (Lines{"Bob Ray towards=0 work=N/A"}));
    EXPECT_EQ(b.journalOf("Bob", "Ray").size(), 1u) << "nothing entered under Bob's row";

    carry(a, b);
    const SyncReport whole = b.sync();
    EXPECT_TRUE(whole.notes.empty()) << whole.notes.front();
    EXPECT_EQ(whole.arrived, 2u);
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=1 work=N/A", "Bob Ray towards=0 work=N/A"}));
    EXPECT_EQ(count(b.journalOf("Ann", "Lee"), EntryKind::Scored), 1u);
}

namespace {

// What a sync tool carries of one machine's own doing: its feed, as it is now.
void carryFeed(Machine& from, Machine& to) {
    const std::string feed = sync::feedNameOf(*from.w->machineId());
    fs::copy_file(from.folder / feed, to.folder / feed, fs::copy_options::overwrite_existing);
}

// Whether any file of the folder shows one of the texts.
std::string shown(const fs::path& folder, std::initializer_list<const char*> secrets) {
    for (const auto& f : fs::directory_iterator(folder))
        for (const char* secret : secrets)
            if (test::readFile(f.path()).find(secret) != std::string::npos)
                return f.path().filename().string() + " shows " + secret;
    return {};
}

} // namespace

// Machines that shared a folder in plain text seal one by one: each one's feed is sealed the moment it seals, and a
// sealed machine goes on merging the plain feeds of the machines it shared the folder with until they seal too;
// it never publishes in plain text, and a plain machine is told to seal.
TEST(SyncFolder, AFolderOfPlainFeedsBecomesSealedAsItsMachinesSealOneByOne) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Annabelle", "Leighton-Lee");
    a.sync();
    carryFeed(a, b);
    b.sync(); // b made no change of its own before a sealed: its feed was in the folder, and that is enough
    carryFeed(b, a);
    a.sync();

    ASSERT_TRUE(a.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    EXPECT_EQ(shown(a.folder, {"Annabelle", "Leighton-Lee"}), "") << "sealed at once, before any sync";

    // b, still plain, scores; a merges it from b's plain feed and publishes its own score sealed.
    b.score("Annabelle", "Leighton-Lee", 1);
    carryFeed(b, a);
    a.sync();
    a.score("Annabelle", "Leighton-Lee", 2);
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    EXPECT_EQ(a.profiles(), (Lines{"Annabelle Leighton-Lee towards=3 work=N/A"}));
    a.sync();
    const std::string aFeed = test::readFile(a.folder / sync::feedNameOf(*a.w->machineId()));
    EXPECT_EQ(aFeed.find("towardsScore"), std::string::npos) << "b's feed is plain, a's never";

    // b is told to seal, and once it has, the folder is sealed whole and both hold every score.
    carryFeed(a, b);
    const SyncReport told = b.w->sync();
    EXPECT_EQ(told.status.kind(), Fault::Refused);
    EXPECT_NE(told.status.message().find("seal it with the passphrase"), std::string::npos) << told.status.message();
    ASSERT_TRUE(b.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_TRUE(b.w->syncStatus().ok()) << b.w->syncStatus().message();
    b.sync();
    carryFeed(b, a);
    a.sync();
    for (Machine* m : {&a, &b}) {
        EXPECT_EQ(m->profiles(), (Lines{"Annabelle Leighton-Lee towards=3 work=N/A"}));
        EXPECT_EQ(shown(m->folder, {"Annabelle", "Leighton-Lee", "towardsScore"}), "");
    }
    EXPECT_EQ(a.file().size(), b.file().size());

    // A machine never seen here does not get in with a plain feed: the sealed folder stays closed to it.
    Machine stranger(dir.path(), "stranger", &now);
    stranger.add("Di", "Orr");
    carryFeed(stranger, a);
    const SyncReport refused = a.w->sync();
    EXPECT_EQ(refused.status.kind(), Fault::Refused);
    EXPECT_NE(refused.status.message().find("never merged here"), std::string::npos) << refused.status.message();
}

// A machine that changes its passphrase rewrites its feed under the new one at once; the others go on merging
// what opens, are told to take the new passphrase, and merge everything once they have.
TEST(SyncFolder, ANewPassphraseDoesNotStopTheOthersMerges) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    ASSERT_TRUE(a.w->seal("sesame", fastestSealCost()).ok());
    ASSERT_TRUE(b.w->seal("sesame", fastestSealCost()).ok());
    a.add("Annabelle", "Leighton-Lee");
    a.sync();
    carryFeed(a, b);
    b.sync();
    carryFeed(b, a);
    a.sync();

    // The passphrase changes on a: unsealed, its feed stays sealed among the others' sealed feeds.
    ASSERT_TRUE(a.w->unseal().ok());
    EXPECT_EQ(a.w->syncStatus().kind(), Fault::Refused);
    EXPECT_NE(a.w->syncStatus().message().find("stays sealed"), std::string::npos) << a.w->syncStatus().message();
    EXPECT_EQ(shown(a.folder, {"Annabelle", "Leighton-Lee"}), "");
    ASSERT_TRUE(a.w->seal("open sesame", fastestSealCost()).ok());
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    a.score("Annabelle", "Leighton-Lee", 1);
    b.score("Annabelle", "Leighton-Lee", 2);

    // Each merges what it can open, and is told what to do about the rest.
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        carryFeed(*from, *to);
        const SyncReport r = to->sync();
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_NE(r.notes[0].find("does not open"), std::string::npos) << r.notes[0];
        EXPECT_NE(r.notes[0].find("seal it with the new passphrase"), std::string::npos) << r.notes[0];
    }
    EXPECT_EQ(a.profiles(), (Lines{"Annabelle Leighton-Lee towards=1 work=N/A"}));

    // b takes the new passphrase: its feed follows at once, and both merge everything.
    ASSERT_TRUE(b.w->unseal().ok());
    ASSERT_TRUE(b.w->seal("open sesame", fastestSealCost()).ok());
    EXPECT_TRUE(b.w->syncStatus().ok()) << b.w->syncStatus().message();
    carryFeed(b, a);
    const SyncReport toA = a.sync();
    EXPECT_TRUE(toA.notes.empty()) << toA.notes.front();
    carryFeed(a, b);
    const SyncReport toB = b.sync();
    EXPECT_TRUE(toB.notes.empty()) << toB.notes.front();
    EXPECT_EQ(a.profiles(), (Lines{"Annabelle Leighton-Lee towards=3 work=N/A"}));
    EXPECT_EQ(b.profiles(), a.profiles());
}

// The store moved away (as a damaged one is): sealing still seals the feed at once, from the plain feed itself,
// and keeps every change of it for the machines that have not merged them yet.
TEST(SyncFolder, AFeedIsSealedAtOnceWithItsStoreMovedAway) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Annabelle", "Leighton-Lee");
    a.add("Bartholomew", "Oyelaran");
    a.sync();
    fs::remove(sync::storeFileOf((a.data / "profiles-db.psf").string()));
    ASSERT_TRUE(a.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    EXPECT_EQ(shown(a.folder, {"Annabelle", "Bartholomew"}), "");
    ASSERT_TRUE(b.w->seal("sesame", fastestSealCost()).ok());
    carryFeed(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(),
              (Lines{"Annabelle Leighton-Lee towards=0 work=N/A", "Bartholomew Oyelaran towards=0 work=N/A"}));
}

TEST(SyncFolder, AChangeOfValuesNoOneCouldTypeIsToldAndLeftOutAndTheRestIsMerged) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    handOver(a, b);
    b.score("Ann", "Lee", 1);
    const std::string ann = profileIdOf(a, "Ann", "Lee");
    now += 10;
    // Machine C's feed: one score as any machine makes it, between changes no one could have made here.
    forge(b.folder / sync::feedNameOf(C), C,
          {madeBy(C, 1, now, ann, EntryKind::Scored, "towardsScore", "0", "-99999999999999"),
           madeBy(C, 2, now + 1, ann, EntryKind::Edited, "gender", "0", "77"),
           madeBy(C, 3, now + 2, ann, EntryKind::Scored, "towardsScore", "1", "2"),
           madeBy(C, 4, now + 3, ann, EntryKind::Edited, "birthDate.month", "0", "13"),
           madeBy(C, 5, now + 4, ann, EntryKind::Edited, "firstNames", "Ann", "")});
    now += 10;
    const SyncReport r = b.sync();
    EXPECT_EQ(r.feedsNotRead, 1u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find(sync::feedNameOf(C) + ": 4 changes were left out; the first: the change " + C +
                              "-1: its value is no value of towardsScore (a number within 32 bits)"),
              std::string::npos)
        << r.notes[0];
    EXPECT_EQ(r.arrived, 1u) << "the score between them is merged";
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    b.select("Ann", "Lee");
    EXPECT_EQ(b.w->currentProfile().gender, 0);
    EXPECT_EQ(b.w->currentProfile().birthDate.month, 0);
    // No damaged entry in the journal: Undo still acts on the profile's history.
    for (const JournalEntry& e : b.journalOf("Ann", "Lee"))
        EXPECT_FALSE(e.damaged) << kindName(e.kind) << ' ' << e.what << ' ' << e.before << " -> " << e.after;
    const ChangeResult undone = b.w->undoLastChange();
    EXPECT_TRUE(undone.ok()) << undone.refused.message();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=1 work=N/A"}));
}

TEST(SyncFolder, ATimeNearTheTopOfTheRangeIsRefusedAndTheClockGoesOn) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.add("Bob", "Roe");
    handOver(a, b);
    // A change whose time is near 2^64: taken, it would move every later change behind it, and the clock that
    // observed it would wrap to 0.
    sync::Change far = madeBy(C, 1, now, profileIdOf(a, "Ann", "Lee"), EntryKind::Scored, "towardsScore", "0", "1");
    far.hlc = ~sync::Hlc{0} - 3;
    forge(b.folder / sync::feedNameOf(C), C, {far});
    const SyncReport r = b.sync();
    EXPECT_EQ(r.feedsNotRead, 1u);
    EXPECT_EQ(r.notes.size(), 1u);
    for (const std::string& note : r.notes)
        EXPECT_NE(note.find("its time"), std::string::npos) << note;
    // Later changes here are ordered after those before them, everywhere: none is dropped.
    b.score("Ann", "Lee", 2);
    b.select("Bob", "Roe");
    b.w->deleteProfile(b.w->currentIndex());
    ASSERT_TRUE(b.w->save().ok());
    handOver(b, a);
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    EXPECT_EQ(b.profiles(), a.profiles());
    for (const sync::Change& c : feedOf(b)) {
        EXPECT_GE(sync::millisecondsOf(c.hlc), std::uint64_t{1'800'000'000'000}) << c.seq;
        EXPECT_LE(sync::millisecondsOf(c.hlc), std::uint64_t{1'800'000'100'000}) << c.seq;
    }
}

TEST(SyncFolder, AClockBefore1970NeitherWinsEveryConflictNorPinsTheTimes) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000, before1970 = -1;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &before1970);
    a.add("Ann", "Lee");
    handOver(a, b);
    // b's clock stands in 1969: its edit is made before a's, and is not later than every other machine's.
    b.edit("Ann", "Lee", "Baker");
    now += 60;
    a.edit("Ann", "Lee", "Smith");
    meet(a, b);
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=0 work=Smith"}));
    EXPECT_EQ(b.profiles(), a.profiles());
    for (const sync::Change& c : feedOf(b))
        EXPECT_LT(sync::millisecondsOf(c.hlc), std::uint64_t{1'900'000'000'000}) << "not near the top: " << c.seq;
}

TEST(SyncFolder, AChangeClaimingThisMachinesIdIsNeverTakenAsItsOwn) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.sync();
    const std::string id = *a.w->machineId();
    const std::string ann = profileIdOf(a, "Ann", "Lee");
    // A file made to look like a's feed: its last change numbered 2^64-1, another a number a has not reached.
    sync::Change last = madeBy(id, UINT64_MAX, now + 5, ann, EntryKind::Scored, "towardsScore", "0", "1");
    sync::Change ahead = madeBy(id, 50, now + 6, ann, EntryKind::Scored, "towardsScore", "0", "1");
    forge(a.folder / "planted.qmfeed", id, {ahead, last});
    now += 10;
    const SyncReport r = a.sync();
    EXPECT_EQ(r.feedsNotRead, 1u) << "the number out of range is told";
    const std::string fresh = *a.w->machineId();
    EXPECT_NE(fresh, id) << "a goes on under a new id";
    // Neither is in a's own feed; a's merges and saves go on.
    for (const sync::Change& c : feedOf(a))
        EXPECT_LE(c.seq, 10u);
    a.score("Ann", "Lee", 2);
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    a.sync();
    // The store moved away: what the folder holds is read again, and nothing breaks.
    fs::rename(sync::storeFileOf((a.data / "profiles-db.psf").string()), a.data / "store-aside");
    a.restart();
    a.sync();
    a.score("Ann", "Lee", 1);
    EXPECT_TRUE(a.w->syncStatus().ok()) << a.w->syncStatus().message();
    carry(a, b);
    b.sync();
    // The score numbered 50 is another machine's as far as anyone can tell: counted once, as any other's.
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=4 work=N/A"}));
    EXPECT_EQ(a.profiles(), b.profiles());
}

TEST(SyncFolder, TwoMachinesWithOneIdKeepEachOthersChanges) {
    // The settings copied from one machine to another: both publish under one id, into one file name, which the
    // sync tool carries over the other's. Each that finds changes under its id that it did not make draws a new id
    // and publishes again the changes of its own that the folder does not hold as it made them.
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    const std::string shared = *a.w->machineId();
    b.settings->set(kSyncMachine, shared);
    b.restart();
    a.add("Ann", "Lee");
    a.score("Ann", "Lee", 2);
    a.sync();
    now += 10;
    b.add("Bob", "Roe");
    b.score("Bob", "Roe", 3);
    b.sync();
    carry(a, b); // a's feed over b's
    const SyncReport found = b.sync();
    ASSERT_EQ(found.notes.size(), 1u);
    EXPECT_NE(found.notes[0].find("this machine's id " + shared +
                                  " turned up in the sync folder in changes it did "
                                  "not make"),
              std::string::npos)
        << found.notes[0];
    EXPECT_NE(*b.w->machineId(), shared);
    EXPECT_EQ(*a.w->machineId(), shared) << "a has not seen b's changes under it";
    handOver(b, a);
    now += 10;
    a.score("Bob", "Roe", 1);
    b.score("Ann", "Lee", 1);
    handOver(a, b);
    handOver(b, a);
    const Lines both{"Ann Lee towards=3 work=N/A", "Bob Roe towards=4 work=N/A"};
    EXPECT_EQ(a.profiles(), both);
    EXPECT_EQ(b.profiles(), both);
    EXPECT_EQ(a.file(), b.file());
    EXPECT_EQ(*a.w->machineId(), shared) << "its own feed was never another's: it keeps its id";
    EXPECT_EQ(count(a.journalOf("Bob", "Roe"), EntryKind::Scored), 4u);
    EXPECT_EQ(count(b.journalOf("Ann", "Lee"), EntryKind::Scored), 3u);
}

TEST(SyncFolder, AFeedThatCannotBeReadIsNamedWithWhy) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.score("Ann", "Lee", 1);
    a.sync();
    const fs::path aFeed = a.folder / sync::feedNameOf(*a.w->machineId());
    // A feed whose first line names another machine than its changes.
    test::writeFile(b.folder / "renamed.qmfeed",
                    sync::feedHeader(C) + test::readFile(aFeed).substr(sync::feedHeader(*a.w->machineId()).size()));
    // A link in the folder, at a feed's name: not followed.
    fs::create_symlink(aFeed, b.folder / "link.qmfeed");
    // A feed of a later version's form.
    test::writeFile(b.folder / "later.qmfeed", "QMFEED 2 " + C + " plain\n");
    // Names of feeds that are no file: a folder, and a link in a circle.
    fs::create_directory(b.folder / "folder.qmfeed");
    fs::create_symlink(b.folder / "loop.qmfeed", b.folder / "loop.qmfeed");
    // Another user's feed, private to them (root reads it whatever its mode).
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        fs::copy_file(aFeed, b.folder / "private.qmfeed");
        fs::permissions(b.folder / "private.qmfeed", fs::perms::none);
    }
    const SyncReport r = b.sync();
    EXPECT_EQ(r.feedsNotRead, asRoot ? 5u : 6u);
    std::string notes;
    for (const std::string& n : r.notes)
        notes += n + '\n';
    for (const char* told :
         {"renamed.qmfeed: its first line names machine", "link.qmfeed: it is a symbolic link",
          "later.qmfeed: a feed of a form this version does not read",
          "folder.qmfeed: it is named as a feed, and is no file", "loop.qmfeed: it is named as a feed"})
        EXPECT_NE(notes.find(told), std::string::npos) << told << " in\n" << notes;
    if (!asRoot) {
        EXPECT_NE(notes.find("private.qmfeed: "), std::string::npos) << notes;
    }
    EXPECT_EQ(b.profiles(), Lines{}) << "nothing of them is merged";
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=1 work=N/A"})) << "the rest is merged";
    // Only this machine's own feed's name is not told: the merge writes it anew.
    fs::remove(b.folder / "renamed.qmfeed");
    fs::remove(b.folder / "link.qmfeed");
    fs::remove(b.folder / "later.qmfeed");
    fs::remove(b.folder / "folder.qmfeed");
    fs::remove(b.folder / "loop.qmfeed");
    if (!asRoot) fs::remove(b.folder / "private.qmfeed");
    const fs::path bFeed = b.folder / sync::feedNameOf(*b.w->machineId());
    fs::remove(bFeed);
    fs::create_symlink(aFeed, bFeed);
    EXPECT_EQ(b.sync().feedsNotRead, 0u);
}

TEST(SyncFolder, AnImportArrivesAsAddsWithTheirNotesAndItsUndoAsDeletions) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    carry(a, b);
    b.sync();
    ContactFile file;
    for (const char* last : {"Moss", "Ng"}) {
        ContactCard c;
        c.where = "card";
        c.uid = std::string("uid-") + last;
        c.firstNames = "Kim";
        c.lastName = last;
        c.rest = std::string("Telephone: +44 ") + last;
        file.cards.push_back(c);
    }
    ContactCard ann;
    ann.firstNames = "Ann";
    ann.lastName = "Lee";
    ann.work = "Pilot";
    file.cards.push_back(ann);
    ImportOptions update;
    update.update = true;
    ++now;
    ImportOutcome imported = a.w->importCards(file, update);
    ASSERT_TRUE(imported.ok()) << imported.refused.message();
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), a.profiles());
    const std::vector<JournalEntry> history = b.journalOf("Kim", "Ng");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().kind, EntryKind::Added);
    EXPECT_NE(history.back().note.find("Telephone: +44 Ng"), std::string::npos) << history.back().note;
    EXPECT_FALSE(isImportMark(history.back())) << "the mark and its uid are the importing machine's own";

    ++now;
    ChangeResult undone = a.w->undoImport();
    ASSERT_TRUE(undone.ok()) << undone.refused.message();
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), a.profiles());
    EXPECT_EQ(b.w->table().usedCount(), 1);
    EXPECT_EQ(textOf(b.w->table().getProfile(*findByNames(b.w->table(), "Ann", "Lee")).work), "N/A");
}
