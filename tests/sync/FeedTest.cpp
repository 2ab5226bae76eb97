// SPDX-License-Identifier: GPL-3.0-or-later
// A change's bytes and what a reader takes of them: a feed is written by whoever can write to the shared folder,
// so every value is checked as typed input is, and a time or a number out of range is refused on its face.
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "sync/Change.h"
#include "sync/SyncFiles.h"

#include <gtest/gtest.h>
#include <climits>

using namespace qm;
using namespace qm::sync;

namespace {

const std::string A = "aaaaaaaaaaaaaaaa", B = "bbbbbbbbbbbbbbbb", C = "cccccccccccccccc";
constexpr std::uint64_t k2026 = 1'781'000'000'000; // milliseconds: a day in 2026

std::string lineOf(std::string_view first, std::string_view last) {
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, first);
    copyText(r.lastName, last);
    std::string line;
    appendLine(line, r);
    return line;
}

// A change as this version makes it: a score of B's, made on 2026-06-09.
Change scored() {
    Change c;
    c.machine = B;
    c.seq = 2;
    c.hlc = hlcOf(k2026, 0);
    c.kind = EntryKind::Scored;
    c.profile = B + "-1";
    c.what = "towardsScore";
    c.before = "4";
    c.after = "5";
    c.firstNames = "Ann";
    c.lastName = "Lee";
    c.time = "2026-06-09T10:00:00+02:00";
    return c;
}

std::string why(const Change& c) {
    Expected<Change> read = readChange(encodeChange(c));
    return read.ok() ? std::string("taken") : read.message();
}

std::string feedOf(const std::string& machine, const std::vector<Change>& changes) {
    std::string bytes = feedHeader(machine);
    for (const Change& c : changes)
        appendFrame(bytes, encodeChange(c));
    return bytes;
}

} // namespace

TEST(Feed, EveryValueIsCheckedAsTypedInputIs) {
    struct Case {
        const char* name;
        void (*change)(Change&);
        const char* refusal; // in the reason; nullptr: taken
    } cases[] = {
        {"a score as made here", [](Change&) {}, nullptr},
        {"a difference beyond 32 bits", [](Change& c) { c.after = "-99999999999999"; }, "within 32 bits"},
        {"a number with a leading zero", [](Change& c) { c.after = "05"; }, "within 32 bits"},
        {"a number in no decimal form", [](Change& c) { c.before = "4x"; }, "value before"},
        {"a score of a fact", [](Change& c) { c.what = "work"; }, "no counter"},
        {"a score down to the lowest number", [](Change& c) { c.after = "-2147483648"; }, "counts are 0 or more"},
        {"a score that takes away",
         [](Change& c) {
             c.before = "5";
             c.after = "1";
         },
         "a score adds"},
        {"a gender of 77",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "gender";
             c.before = "0";
             c.after = "77";
         },
         "a gender is 0 to 4"},
        {"a month of 13",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "birthDate.month";
             c.before = "0";
             c.after = "13";
         },
         "a month is 0 to 12"},
        {"a day of 32",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "birthDate.day";
             c.before = "0";
             c.after = "32";
         },
         "a day is 0 to 31"},
        {"a day of 31 and a month of 12",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "birthDate.day";
             c.before = "0";
             c.after = "31";
         },
         nullptr},
        {"a legacy gender before an edit",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "gender";
             c.before = "77"; // what a database may hold
             c.after = "1";
         },
         nullptr},
        {"first names emptied",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "firstNames";
             c.before = "Ann";
             c.after = "";
         },
         "empties the first names"},
        {"a text longer than its field",
         [](Change& c) {
             c.kind = EntryKind::Edited;
             c.what = "work";
             c.before = "";
             c.after = std::string(256, 'x');
         },
         "fits the field"},
        {"a field of a later version", [](Change& c) { c.what = "shoeSize"; }, nullptr},
        {"no names", [](Change& c) { c.firstNames.clear(); }, "names"},
        {"a note of 64 KiB", [](Change& c) { c.note = std::string(kMaxNoteBytes, 'n'); }, nullptr},
        {"a note longer than 64 KiB", [](Change& c) { c.note = std::string(kMaxNoteBytes + 1, 'n'); }, "64 KiB"},
        {"a local time not of the journal's form", [](Change& c) { c.time = "yesterday"; }, "local time"},
        {"a local time in month 13", [](Change& c) { c.time = "2026-13-09T10:00:00+02:00"; }, "local time"},
        {"a time near 2^64", [](Change& c) { c.hlc = ~Hlc{0} - 5; }, "out of range"},
        {"a time in 1970", [](Change& c) { c.hlc = hlcOf(1'000, 0); }, "out of range"},
        {"a time in 2300", [](Change& c) { c.hlc = hlcOf(10'413'792'000'000, 0); }, "out of range"},
        {"sequence number 2^64-1", [](Change& c) { c.seq = UINT64_MAX; }, "out of range"},
        {"sequence number 2^48", [](Change& c) { c.seq = kLastSeq + 1; }, "out of range"},
        {"a profile that is no change's id", [](Change& c) { c.profile = "Bob"; }, "no change's id"},
        {"a profile numbered 0", [](Change& c) { c.profile = B + "-0"; }, "no change's id"},
        {"an add of a record without a last name",
         [](Change& c) {
             c.kind = EntryKind::Added;
             c.what = c.before = c.after = "";
             c.profile = B + "-2";
             c.record = lineOf("Ann", "");
         },
         "record"},
        {"an add of a record not as the database writes it",
         [](Change& c) {
             c.kind = EntryKind::Added;
             c.what = c.before = c.after = "";
             c.record = lineOf("Ann", "Lee");
             c.record.insert(0, " ");
         },
         "record"},
        {"an add with a record",
         [](Change& c) {
             c.kind = EntryKind::Added;
             c.what = std::string(kJoined);
             c.before = c.after = "";
             c.record = lineOf("Ann", "Lee");
         },
         nullptr},
        {"a deletion of what no database holds",
         [](Change& c) {
             c.kind = EntryKind::Deleted;
             c.what = c.before = c.after = "";
             c.record = "not a line";
         },
         "record"},
        {"what it had seen, of its own machine",
         [](Change& c) {
             c.seen = std::vector<Change::Seen>{{B, 1}};
         },
         nullptr}, // left out when written
        {"what it had seen, numbered beyond the range",
         [](Change& c) {
             c.seen = std::vector<Change::Seen>{{A, UINT64_MAX}};
         },
         "had seen"},
    };
    for (const Case& k : cases) {
        Change c = scored();
        k.change(c);
        const std::string got = why(c);
        if (!k.refusal) {
            EXPECT_EQ(got, "taken") << k.name;
        } else {
            EXPECT_NE(got.find(k.refusal), std::string::npos) << k.name << ": " << got;
            EXPECT_EQ(got.find("the change " + idOf(c)), 0u) << k.name << ": the change is named: " << got;
        }
    }
}

TEST(Feed, TheClockNeverWrapsAndNeverLeavesTheTimesAChangeCanHave) {
    // A time read near 2^64: the clock stays at the latest time rather than wrapping to 0.
    HlcClock far([] { return std::int64_t{k2026}; });
    far.observe(~Hlc{0});
    EXPECT_EQ(far.next(), kLatestTime);
    EXPECT_EQ(far.next(), kLatestTime) << "saturated, never wrapped";
    HlcClock top([] { return std::int64_t{k2026}; });
    top.observe(kLatestTime - 1);
    EXPECT_EQ(top.next(), kLatestTime);
    EXPECT_EQ(top.next(), kLatestTime);

    // A wall clock before 1970 (a negative time) counts as 2000, not as a time near the top of the range.
    HlcClock before1970([] { return millisecondsOfSeconds(-1); });
    const Hlc first = before1970.next();
    EXPECT_EQ(first, kEarliestTime);
    EXPECT_GT(before1970.next(), first);
    HlcClock farPast([] { return millisecondsOfSeconds(INT64_MIN); });
    EXPECT_EQ(farPast.next(), kEarliestTime);
    HlcClock farFuture([] { return millisecondsOfSeconds(INT64_MAX); });
    EXPECT_EQ(farFuture.next(), hlcOf(kLatestMilliseconds, 0));

    // Every time it makes is one a reader takes.
    Change c = scored();
    c.hlc = far.next();
    EXPECT_EQ(why(c), "taken");
    c.hlc = before1970.next();
    EXPECT_EQ(why(c), "taken");
}

TEST(Feed, WhatAMachineHadSeenIsWrittenInOneFormAfterTheFirstFormsFields) {
    Change c = scored();
    const std::string firstForm = encodeChange(c);
    c.seen = std::vector<Change::Seen>{{C, 7}, {A, 3}, {B, 1}, {A, 9}};
    const std::string body = encodeChange(c);
    // A reader of the first form reads its fields and stops: they are the same bytes.
    ASSERT_GT(body.size(), firstForm.size());
    EXPECT_EQ(body.substr(0, firstForm.size()), firstForm);
    // Then: how many machines (LEB128), and for each, by id, its id as a text and its last number seen.
    std::string seen;
    seen += '\x02';
    seen += '\x10' + A + '\x09';
    seen += '\x10' + C + '\x07';
    EXPECT_EQ(body.substr(firstForm.size()), seen) << "by id, once each (the larger number), its own machine left out";

    Expected<Change> read = readChange(body);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_TRUE(read->seen);
    EXPECT_EQ(*read->seen, (std::vector<Change::Seen>{{A, 9}, {C, 7}}));
    EXPECT_TRUE(sameChange(*read, c));

    // A change of the first form has no `seen`; one that had seen nothing has an empty one.
    Expected<Change> old = readChange(firstForm);
    ASSERT_TRUE(old.ok());
    EXPECT_FALSE(old->seen);
    c.seen = std::vector<Change::Seen>{};
    Expected<Change> none = readChange(encodeChange(c));
    ASSERT_TRUE(none.ok());
    ASSERT_TRUE(none->seen);
    EXPECT_TRUE(none->seen->empty());

    // Fields a later version adds after `seen` are left.
    Expected<Change> later = readChange(body + "later");
    ASSERT_TRUE(later.ok()) << later.message();
    EXPECT_EQ(later->seen->size(), 2u);

    // Not in its one form, or cut off: no change.
    std::string unordered = firstForm + '\x02' + '\x10' + C + '\x07' + '\x10' + A + '\x09';
    EXPECT_EQ(readChange(unordered).kind(), Fault::Unreadable);
    EXPECT_EQ(readChange(body.substr(0, body.size() - 1)).kind(), Fault::Unreadable);
    EXPECT_EQ(readChange(firstForm + '\x05').kind(), Fault::Unreadable) << "five machines in no bytes";
}

TEST(Feed, AChangeThatIsNotTakenIsToldAndTheRestOfTheFeedIsRead) {
    Change good = scored();
    Change gender = scored();
    gender.seq = 3;
    gender.kind = EntryKind::Edited;
    gender.what = "gender";
    gender.before = "0";
    gender.after = "77";
    Change huge = scored();
    huge.seq = 4;
    huge.after = "-99999999999999";
    Change later = scored();
    later.seq = 5;
    FolderContents read;
    readFeed(feedOf(B, {good, gender, huge, later}), "quillmark-" + B + ".qmfeed", A, nullptr, read);
    ASSERT_EQ(read.changes.size(), 2u);
    EXPECT_EQ(read.changes[0].seq, 2u);
    EXPECT_EQ(read.changes[1].seq, 5u) << "the changes after those left out are read";
    EXPECT_TRUE(read.damaged.empty());
    ASSERT_EQ(read.leftOut.size(), 1u);
    EXPECT_NE(read.leftOut[0].find("quillmark-" + B + ".qmfeed: 2 changes were left out; the first: the change " + B +
                                   "-3: a gender is 0 to 4"),
              std::string::npos)
        << read.leftOut[0];

    // A feed whose first line names another machine than its changes: they are not that machine's to tell.
    FolderContents other;
    readFeed(feedOf(C, {good}), "copy.qmfeed", A, nullptr, other);
    EXPECT_TRUE(other.changes.empty());
    ASSERT_EQ(other.leftOut.size(), 1u);
    EXPECT_NE(other.leftOut[0].find("copy.qmfeed: its first line names machine " + C), std::string::npos)
        << other.leftOut[0];

    // A first line of no form this version reads is told, not passed over.
    FolderContents odd;
    readFeed("QMFEED 1 " + B + " compressed\n", "odd.qmfeed", A, nullptr, odd);
    ASSERT_EQ(odd.unreadable.size(), 1u);
    EXPECT_NE(odd.unreadable[0].find("odd.qmfeed"), std::string::npos);
}

TEST(Feed, TheStoreLeavesOutWhatItWouldNotTakeAndKeepsTheRest) {
    // A store an earlier version wrote of a hostile feed: the change numbered 2^64-1 is left out, and told.
    Change good = scored();
    Change forged = scored();
    forged.machine = A;
    forged.seq = UINT64_MAX;
    std::string bytes = "QMSYNC 1 plain\n";
    appendFrame(bytes, encodeChange(good));
    appendFrame(bytes, encodeChange(forged));
    std::string leftOut;
    Expected<std::vector<Change>> read = readStoreBytes(bytes, "store", nullptr, nullptr, &leftOut);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].seq, 2u);
    EXPECT_NE(leftOut.find("out of range"), std::string::npos) << leftOut;
    // A frame that is no change at all still refuses the store: it is this machine's own file.
    appendFrame(bytes, "\x01");
    EXPECT_EQ(readStoreBytes(bytes, "store", nullptr).kind(), Fault::Unreadable);
}
