// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of several machines' changes: each history below is what two or three machines did, some of it
// while they could not see each other, and the profiles every machine must hold once it has read them all,
// whatever order the changes arrived in.
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "sync/Merge.h"
#include "sync/SyncFiles.h"
#include "History.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>

using namespace qm;
using namespace qm::sync;
using namespace qm::sync::test;

namespace {

// "Ann Lee towards=8 work=Smith", a profile a line, in slot order.
std::vector<std::string> held(std::vector<Change> changes) {
    sortChanges(changes);
    Merge m;
    m.apply(changes);
    std::vector<std::string> out;
    for (const MergedProfile* p : m.live())
        out.push_back(std::string(textOf(p->record.firstNames)) + " " + std::string(textOf(p->record.lastName)) +
                      " towards=" + std::to_string(p->record.towardsScore) +
                      " work=" + (textOf(p->record.work).empty() ? "N/A" : std::string(textOf(p->record.work))));
    return out;
}

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    History history;
    Lines expected;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        History h; // both machines score while apart: every observation counts
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.score(A, 20, ann, 3);
        h.score(B, 21, ann, 5);
        all.push_back({"ConcurrentScoresAllCount", h, {"Ann Lee towards=8 work=N/A"}});
    }
    {
        History h; // a reset counts the scores after it only, in the one order
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.score(A, 20, ann, 3);
        h.reset(B, 30, ann);
        h.score(A, 40, ann, 2);
        h.score(C, 25, ann, 4); // before the reset: gone with it
        all.push_back({"ResetThenScores", h, {"Ann Lee towards=2 work=N/A"}});
    }
    {
        History h; // a fact takes its latest value, whichever machine's
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.edit(A, 50, ann, "work", "Smith");
        h.edit(B, 40, ann, "work", "Baker");
        all.push_back({"LatestFactWins", h, {"Ann Lee towards=0 work=Smith"}});
    }
    {
        History h; // one name added on both: one profile, both sides' scores
        const std::string a = h.add(A, 10, "Bob", "Ray");
        const std::string b = h.add(B, 11, "Bob", "Ray");
        h.score(A, 20, a, 1);
        h.score(B, 20, b, 2);
        h.edit(B, 30, b, "work", "Mason");
        all.push_back({"OneNameAddedTwiceIsOneProfile", h, {"Bob Ray towards=3 work=Mason"}});
    }
    {
        History h; // two copies of one database joining: nothing counted twice, what came after counts
        const std::string a = h.add(A, 10, "Ann", "Lee", 5, true);
        const std::string b = h.add(B, 15, "Ann", "Lee", 5, true);
        h.score(A, 20, a, 3);
        h.score(B, 40, b, 1);
        all.push_back({"CopiesJoinWithoutCountingTwice", h, {"Ann Lee towards=9 work=N/A"}});
    }
    {
        History h; // a deletion wins over what came before it
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.score(B, 20, ann, 2);
        h.remove(A, 30, ann);
        all.push_back({"DeletionWinsOverEarlierChanges", h, {}});
    }
    {
        History h; // a change after it, from a machine that had not seen it, brings the profile back whole
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.score(B, 20, ann, 2);
        h.remove(A, 30, ann);
        h.score(B, 40, ann, 1);
        const std::string bob = h.add(C, 35, "Bob", "Ray");
        (void)bob;
        all.push_back(
            {"ChangeAfterDeletionBringsItBack", h, {"Ann Lee towards=3 work=N/A", "Bob Ray towards=0 work=N/A"}});
    }
    {
        History h; // a rename to names another profile holds is not made; both names of an edit go together
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.add(B, 20, "Bob", "Ray");
        h.add(B, 21, "Bob", "Lee");
        h.edit(A, 30, ann, "firstNames", "Bob");
        h.edit(A, 30, ann, "lastName", "Ray");
        h.changes.back().hlc = h.changes[h.changes.size() - 2].hlc; // one edit: one time
        Change& renamed = h.changes.back();
        (void)renamed;
        h.edit(A, 40, ann, "lastName", "Day");
        all.push_back({"RenameToTakenNamesIsNotMade",
                       h,
                       {"Ann Day towards=0 work=N/A", "Bob Ray towards=0 work=N/A", "Bob Lee towards=0 work=N/A"}});
    }
    {
        History h;                // three machines, each apart
        h.add(C, 5, "Cy", "Ode"); // added first of all: the first slot everywhere
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.score(A, 20, ann, 1);
        h.score(B, 20, ann, 2);
        h.score(C, 20, ann, 4);
        h.edit(C, 60, ann, "work", "Cook");
        h.edit(B, 61, ann, "work", "Tailor");
        all.push_back({"ThreeMachines", h, {"Cy Ode towards=0 work=N/A", "Ann Lee towards=7 work=Tailor"}});
    }
    // What a machine had seen decides, not its clock.
    constexpr std::uint64_t kYear = 365ULL * 24 * 3600 * 1000;
    {
        History h; // a clock a year ahead deletes; a change it had not seen keeps the profile
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.merges(B);
        h.merges(A);
        h.remove(A, 10 + kYear, ann);
        h.score(B, 20, ann, 1);
        all.push_back({"AClockAheadDoesNotDecideADeletion", h, {"Ann Lee towards=1 work=N/A"}});
    }
    {
        History h; // a clock behind deletes after it had seen the change: deleted
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.merges(B);
        h.score(B, 50, ann, 2);
        h.merges(A);
        h.remove(A, 30, ann);
        all.push_back({"ADeletionWinsOverWhatItHadSeenWhateverTheClocks", h, {}});
    }
    {
        History h; // a fact set where the other value had arrived is the latest, though its clock is behind
        const std::string ann = h.add(A, 10, "Ann", "Lee");
        h.merges(B);
        h.edit(B, 50, ann, "work", "Baker");
        h.merges(A);
        h.edit(A, 40, ann, "work", "Smith");
        all.push_back({"AFactSetAfterSeeingAnotherWinsWhateverTheClocks", h, {"Ann Lee towards=0 work=Smith"}});
    }
    {
        History h; // a restore made where other scores had not arrived keeps them
        const std::string bob = h.add(A, 10, "Bob", "Roe");
        h.merges(A);
        h.merges(B);
        h.score(B, 20, bob, 3);
        h.remove(A, 30, bob);
        h.restore(A, 31, bob, "Bob", "Roe", 0);
        all.push_back({"ARestoreKeepsScoresItHadNotSeen", h, {"Bob Roe towards=3 work=N/A"}});
    }
    {
        History h; // the same, with the scores after the restore in time
        const std::string bob = h.add(A, 10, "Bob", "Roe");
        h.merges(B);
        h.remove(A, 20, bob);
        h.restore(A, 21, bob, "Bob", "Roe", 0);
        h.score(B, 40, bob, 3);
        all.push_back({"ARestoreKeepsScoresMadeAfterItElsewhere", h, {"Bob Roe towards=3 work=N/A"}});
    }
    {
        History h; // a rename to names another profile holds: neither name is taken
        const std::string bob = h.add(A, 10, "Bob", "Roe");
        h.add(B, 20, "Ann", "Lee");
        h.edit(A, 30, bob, "firstNames", "Ann");
        h.edit(A, 30, bob, "lastName", "Lee");
        all.push_back(
            {"ARenameToTakenNamesIsNotMadeHalfway", h, {"Bob Roe towards=0 work=N/A", "Ann Lee towards=0 work=N/A"}});
    }
    {
        History h; // first names set empty: not taken, the profile stays
        const std::string bob = h.add(A, 10, "Bob", "Roe");
        h.edit(B, 30, bob, "firstNames", "");
        all.push_back({"EmptyFirstNamesAreNotTaken", h, {"Bob Roe towards=0 work=N/A"}});
    }
    {
        History h; // records that do not read as a profile: the names, or the record held before
        const std::string bob = h.add(A, 10, "Bob", "Roe", 2);
        h.remove(A, 20, bob);
        h.restore(A, 30, bob, "Bob", "Roe", 0);
        h.changes.back().record = "garbage";
        const std::string cy = h.add(B, 40, "Cy", "Ode");
        h.changes.back().record = " ";
        h.add(C, 50, "", "");
        h.changes.back().record.clear();
        (void)cy;
        all.push_back({"MalformedRecordsNeverMakeAProfileVanish",
                       h,
                       {"Bob Roe towards=2 work=N/A", "Cy Ode towards=0 work=N/A"}});
    }
    return all;
}

} // namespace

TEST(Merge, EveryMachineReachesTheSameProfilesWhateverTheOrderOfArrival) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held(c.history.changes), c.expected);
        std::mt19937 random(7);
        for (int round = 0; round < 5; ++round) {
            std::vector<Change> arrived = c.history.changes;
            std::shuffle(arrived.begin(), arrived.end(), random);
            EXPECT_EQ(held(arrived), c.expected);
        }
    }
}

TEST(Merge, TheJournalOfAReplacedFactSaysWhatReplacedIt) {
    History h;
    const std::string ann = h.add(A, 10, "Ann", "Lee");
    h.edit(B, 40, ann, "work", "Baker");
    h.edit(A, 50, ann, "work", "Smith");
    std::vector<Change> sorted = h.changes;
    sortChanges(sorted);
    std::unordered_set<std::string> told;
    for (const Change& c : sorted)
        if (c.machine == B) told.insert(idOf(c));
    Merge m;
    std::vector<Applied> applied;
    m.apply(sorted, &told, &applied);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].after, "Baker");
    EXPECT_NE(applied[0].note.find("replaced by the later change made on machine aaaaaaaa"), std::string::npos)
        << applied[0].note;
}

TEST(Feed, AChangeReadsBackAsWrittenAndACutOffEndIsLeftOut) {
    History h;
    const std::string ann = h.add(A, 10, "Ann", "Lee");
    h.edit(A, 20, ann, "primaryGoals", "line one\r\nline two\x01x");
    h.changes.back().note = std::string("é, a tab\t and a zero \0", 23);
    for (Change& c : h.changes) { // as a reader takes them: a time of this century, names, a local time
        c.hlc = hlcOf(1'781'000'000'000 + millisecondsOf(c.hlc), 0);
        c.firstNames = "Ann";
        c.lastName = "Lee";
        c.time = "2026-06-09T10:00:00+02:00";
    }
    std::string bytes;
    for (const Change& c : h.changes)
        appendFrame(bytes, encodeChange(c));
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        std::vector<Change> read;
        const std::size_t end = readFrames(std::string_view(bytes).substr(0, cut), 0, [&](std::string_view body) {
            std::optional<Change> c = decodeChange(body);
            ASSERT_TRUE(c);
            read.push_back(*c);
        });
        const std::size_t whole = cut < bytes.size() ? (read.size() == 1 ? 1u : 0u) : 2u;
        ASSERT_EQ(read.size(), whole) << "cut at " << cut;
        if (cut == bytes.size()) {
            EXPECT_EQ(end, bytes.size());
            EXPECT_EQ(read[1].after, h.changes[1].after);
            EXPECT_EQ(read[1].note, h.changes[1].note);
            EXPECT_EQ(read[0].record, h.changes[0].record);
        }
    }
    // A flipped byte ends the reading there, never a change read wrong.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string bad = bytes;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        std::size_t count = 0;
        readFrames(bad, 0, [&](std::string_view body) {
            if (decodeChange(body)) ++count;
        });
        EXPECT_LE(count, 1u) << "flipped at " << at;
    }
}
