// SPDX-License-Identifier: GPL-3.0-or-later
// Machines that share a sync folder, in one process: each has its own data folder, settings and copy of the
// folder, and the test carries the folder's files between them when a sync tool would, whole or cut off.
#include "TestSupport.h"
#include "model/TextUtil.h"
#include "sync/SyncFiles.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <climits>
#include <filesystem>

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

TEST(SyncFolder, AMergeBeyondMaxProfilesKeepsEveryProfileAndSaysSo) {
    test::TempDir dir;
    std::time_t now = 1'800'000'000;
    Machine a(dir.path(), "a", &now, 2), b(dir.path(), "b", &now);
    a.add("Ann", "Lee");
    a.add("Bob", "Ray");
    b.add("Cy", "Ode");
    a.sync();
    b.sync();
    carry(b, a);
    const SyncReport r = a.sync();
    EXPECT_EQ(a.profiles().size(), 3u);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes[0].find("MaxProfiles"), std::string::npos);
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

    // The store taken away: the feed's numbering goes on, and the other machine receives the change.
    fs::remove(sync::storeFileOf((b.data / "profiles-db.psf").string()));
    b.restart();
    b.add("Cy", "Ode");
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

TEST(SyncFolder, AChangeIsStoredBeforeItsSaveOnceAndNeverLostToAStop) {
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
    // A save that fails after the store took its change, then succeeds: the change is stored once.
    a.select("Ann", "Lee");
    a.w->score(&ProfileRecord::towardsScore);
    blockSaves();
    EXPECT_FALSE(a.w->save().ok());
    unblock();
    ASSERT_TRUE(a.w->save().ok());
    saved = a.file();
    // A save that fails, and the program stops: the next merge applies the change from the store.
    a.w->score(&ProfileRecord::towardsScore);
    blockSaves();
    EXPECT_FALSE(a.w->save().ok());
    unblock();
    a.restart();
    a.sync();
    EXPECT_EQ(a.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    carry(a, b);
    b.sync();
    EXPECT_EQ(b.profiles(), (Lines{"Ann Lee towards=2 work=N/A"}));
    EXPECT_EQ(b.file(), a.file());
}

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
    // Another user's feed, private to them (root reads it whatever its mode).
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        fs::copy_file(aFeed, b.folder / "private.qmfeed");
        fs::permissions(b.folder / "private.qmfeed", fs::perms::none);
    }
    const SyncReport r = b.sync();
    EXPECT_EQ(r.feedsNotRead, asRoot ? 3u : 4u);
    std::string notes;
    for (const std::string& n : r.notes)
        notes += n + '\n';
    for (const char* told : {"renamed.qmfeed: its first line names machine", "link.qmfeed: it is a symbolic link",
                             "later.qmfeed: a feed of a form this version does not read"})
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
    if (!asRoot) fs::remove(b.folder / "private.qmfeed");
    const fs::path bFeed = b.folder / sync::feedNameOf(*b.w->machineId());
    fs::remove(bFeed);
    fs::create_symlink(aFeed, bFeed);
    EXPECT_EQ(b.sync().feedsNotRead, 0u);
}
