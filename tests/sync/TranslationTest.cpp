// SPDX-License-Identifier: GPL-3.0-or-later
// What the journal and the sync folder say of one another: a save's entries as this machine's changes, and what
// a merge did with other machines' changes as this machine's journal entries.
#include "History.h"
#include "model/ProfileTable.h"
#include "sync/Translation.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qm;
using namespace qm::sync;
using namespace qm::sync::test;

namespace {

// An empty seen-list, given as the last member of the context passed to changesOfEntries, so
// nothing already seen bears on what a save turns into.
const std::vector<Change::Seen> kNothingSeen;

// Every entry gets the same fixed time, so entries differ only in the fields a case sets; entries
// that share a batch number, like the two batch-3 edits below, stand for one edit.
JournalEntry entry(EntryKind kind, std::int32_t slot, std::string first, std::string last, std::string what = {},
                   std::string before = {}, std::string after = {}, std::int64_t batch = 0) {
    JournalEntry e;
    e.kind = kind;
    e.slot = slot;
    e.firstNames = std::move(first);
    e.lastName = std::move(last);
    e.what = std::move(what);
    e.before = std::move(before);
    e.after = std::move(after);
    e.batch = batch;
    e.time = "2026-12-14 10:00:00 +0000";
    return e;
}

// Starts from resetRecord, so every field but the two names keeps its reset value.
ProfileRecord named(const std::string& first, const std::string& last) {
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, first);
    copyText(r.lastName, last);
    return r;
}

// Gives "kind what", or the kind alone when what is empty, so the expected lists read like "scored
// visualScore".
std::vector<std::string> kindsOf(const std::vector<Change>& changes) {
    std::vector<std::string> out;
    for (const Change& c : changes)
        out.push_back(std::string(kindName(c.kind)) + (c.what.empty() ? "" : " " + c.what));
    return out;
}

} // namespace

TEST(Translation, ASavesEntriesBecomeThisMachinesChanges) {
    struct Case {
        const char* name;
        bool changedAgain; // the added profile's slot was written again before the save
        bool known;        // the folder knew Ann before (another machine added her)
        std::vector<std::string> made;
    } cases[] = {
        // Added, scored, and two fields of one edit; Bob, whom the folder does not know, waits for the next merge.
        {"as the table holds it", false, false, {"added", "scored visualScore", "edited work", "edited education"}},
        // Her later entries are in the record her add goes with.
        {"as the save leaves it", true, false, {"added"}},
        // Scoring stamped today's date on her: it goes along, in the scoring's time.
        {"known already",
         false,
         true,
         {"scored visualScore", "edited work", "edited education", "edited maintained.day", "edited maintained.month",
          "edited maintained.year"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileTable table(10);
        ASSERT_EQ(table.addProfile(named("Ann", "Lee")), 0);
        // The stamp of slot 0 right after Ann's add, taken before any later write to the slot;
        // every entry is handed this same value below.
        const std::uint64_t added = table.stamp(0);
        Merge state;
        History elsewhere;
        std::vector<JournalEntry> entries;
        // Known case: another history adds Ann and the merge state applies it before the save, so
        // no Added entry is journaled here. Slot 0 then gets its maintained date written, and the
        // expected list ends with the three maintained edits.
        if (c.known) {
            elsewhere.add(B, 1, "Ann", "Lee");
            state.apply(elsewhere.changes);
            ProfileRecord stamped = table.getProfile(0);
            stamped.maintained = {14, 12, 2026};
            table.putProfile(stamped, 0);
        } else {
            entries.push_back(entry(EntryKind::Added, 0, "Ann", "Lee"));
        }
        // Bob's batch-2 edit names a profile the state does not know, so no expected list holds
        // it. Ann's two batch-3 fields must come out with one hlc.
        entries.push_back(entry(EntryKind::Scored, 0, "Ann", "Lee", "visualScore", "0", "1", 1));
        entries.push_back(entry(EntryKind::Edited, 0, "Bob", "Roe", "work", "N/A", "Pilot", 2));
        entries.push_back(entry(EntryKind::Edited, 0, "Ann", "Lee", "work", "N/A", "Engineer", 3));
        entries.push_back(entry(EntryKind::Edited, 0, "Ann", "Lee", "education", "N/A", "Yale", 3));
        // One stamp per entry, in step with entries, each the value taken right after the add.
        std::vector<std::uint64_t> stamps(entries.size(), added);
        if (c.changedAgain) {
            ProfileRecord later = table.getProfile(0);
            later.visualScore = 1;
            table.putProfile(later, 0);
        }
        // The clock's source always returns 5000, so any order checked between the hlcs below
        // cannot come from passing time.
        HlcClock clock([] { return std::uint64_t{5'000}; });
        // changesOfEntries advances seq from 0 as it numbers changes. In the first case four
        // changes get seq 1 to 4, and seq ends at 4.
        std::uint64_t seq = 0;
        const std::vector<Change> made = changesOfEntries(entries, stamps, table, state, {A, clock, seq, kNothingSeen});
        EXPECT_EQ(kindsOf(made), c.made);
        ASSERT_FALSE(made.empty());
        // In the known case Ann's id comes from the other history's add, since no Added change is
        // made here; otherwise it comes from the Added change.
        const std::string ann = c.known ? elsewhere.changes[0].profile : made[0].profile;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].machine, A);
            EXPECT_EQ(made[i].seq, i + 1) << "numbered on, none skipped";
            EXPECT_EQ(made[i].profile, ann) << made[i].what;
            if (i > 0) {
                EXPECT_LE(made[i - 1].hlc, made[i].hlc);
            }
        }
        EXPECT_EQ(seq, made.size());
        // Only the plain case checks that the Added change carries the table's stored line, and
        // that the score comes before the edit.
        if (!c.known && !c.changedAgain) {
            EXPECT_EQ(made[0].record, table.storedLine(0));
            EXPECT_EQ(made[2].hlc, made[3].hlc) << "one edit, one time";
            EXPECT_LT(made[1].hlc, made[2].hlc);
        }
        // After the later write the Added change carries the slot as the table now holds it,
        // visualScore 1, and the later entries make no changes of their own.
        if (c.changedAgain) {
            EXPECT_EQ(recordFromLine(made[0].record).visualScore, 1);
        }
        // The state now names Ann. Her work is "Engineer" from batch 3, not Bob's "Pilot", and it
        // stays empty when only the add went out.
        ASSERT_NE(state.named("Ann", "Lee"), nullptr);
        EXPECT_EQ(std::string(textOf(state.named("Ann", "Lee")->record.work)), c.changedAgain ? "" : "Engineer");
    }
}

TEST(Translation, AMergesChangesBecomeThisMachinesEntries) {
    // Machine A is this one; B's changes are told. `deletion` is what the journal here knows of Ann's deletion.
    struct Case {
        const char* name;
        // deletionOf below returns this value for any name. It is 9 where the journal knows a
        // deletion, and a Restored entry must undo it.
        std::int64_t deletion;
        std::vector<std::string> entries; // kind, and the note after "from machine bbbbbbbb" to its first "," or ":"
    } cases[] = {
        {"a score", 0, {"scored"}},
        {"a deletion that a later change here took back", 0, {"note; deleted there"}},
        {"an undo made there", 0, {"edited; an undo made there"}},
        {"a restore of a profile deleted here", 9, {"restored"}},
        {"a restore of a profile this machine never deleted", 0, {"added; restored there"}},
        {"a change that brought back a profile deleted here", 9, {"restored; brought back", "scored"}},
        {"the same, where this journal knows no deletion", 0, {"scored"}},
        {"a stamp of scoring", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        const std::string ann = h.add(A, 1, "Ann", "Lee");
        const std::string name = c.name;
        // Each history is picked by the case's name. The "a deletion" and "a restore" prefixes
        // cover their cases; the last branch serves both "brought back" cases, which differ only
        // in deletion.
        if (name == "a score") {
            h.score(B, 2, ann);
        } else if (name.starts_with("a deletion")) {
            h.remove(B, 2, ann);
            h.score(A, 3, ann);
        } else if (name == "an undo made there") {
            Change& u = h.make(B, 2, EntryKind::Undone, ann);
            u.what = "towardsScore";
            u.before = "1";
            u.after = "0";
        } else if (name.starts_with("a restore")) {
            h.remove(A, 2, ann);
            Change& r = h.make(B, 3, EntryKind::Restored, ann);
            r.firstNames = "Ann";
            r.lastName = "Lee";
            r.record = h.changes[0].record;
        } else if (name == "a stamp of scoring") {
            h.edit(B, 2, ann, "maintained.day", "14");
        } else { // brought back
            h.remove(A, 2, ann);
            h.score(B, 3, ann);
        }
        // Sorted before apply, so the merge sees the changes in sortChanges' order.
        sortChanges(h.changes);
        // Only the other machine's changes go into told, and they alone should become entries.
        std::unordered_set<std::string> told;
        for (const Change& ch : h.changes)
            if (ch.machine == B) told.insert(idOf(ch));
        Merge merged;
        std::vector<Applied> applied;
        merged.apply(h.changes, &told, &applied);
        HereAndNow here;
        // Ann maps to slot 0. The digest is a fixed text, so every entry's recordBefore can be
        // checked against it.
        here.slotAfter[ann] = 0;
        here.digestBefore = [](const std::string&, const std::string&) { return std::string("digest"); };
        here.deletionOf = [&](const std::string&, const std::string&) { return c.deletion; };
        const std::vector<JournalEntry> entries = entriesOfMerge(merged, applied, here);
        std::vector<std::string> said;
        for (const JournalEntry& e : entries) {
            // A note must start with this prefix. The two characters after it are skipped, and the
            // rest is cut at its first ',' or ':'. A note that is only the prefix leaves the kind
            // name alone, as in "scored".
            const std::string from = "from machine bbbbbbbb";
            ASSERT_EQ(e.note.rfind(from, 0), 0u) << e.note;
            std::string words = std::string(kindName(e.kind));
            if (e.note.size() > from.size()) {
                const std::string rest = e.note.substr(from.size() + 2);
                words += "; " + rest.substr(0, rest.find_first_of(",:"));
            }
            said.push_back(words);
            EXPECT_EQ(e.recordBefore, "digest");
            // Slot 0 while the merged profile is live, -1 once it is not.
            EXPECT_EQ(e.slot, merged.byId(ann) && merged.byId(ann)->live ? 0 : -1);
            if (e.kind == EntryKind::Restored) {
                EXPECT_EQ(e.undoes, c.deletion);
            }
        }
        EXPECT_EQ(said, c.entries);
    }
}
