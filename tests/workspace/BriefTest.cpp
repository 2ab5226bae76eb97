// SPDX-License-Identifier: GPL-3.0-or-later
// Before a meeting: which days of a history are meetings and what each shows, the brief made from the journal,
// and whom `due` lists in which order.
#include "TestSupport.h"
#include "format/Codec.h"
#include "format/Seal.h"
#include "journal/Meetings.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Lines = std::vector<std::string>;

// Builds a journal entry with only the fields a case names, so each case can leave the rest empty.
JournalEntry entry(std::string time, EntryKind kind, std::string what = {}, std::string before = {},
                   std::string after = {}, std::string note = {}) {
    JournalEntry e;
    e.time = std::move(time);
    e.kind = kind;
    e.what = std::move(what);
    e.before = std::move(before);
    e.after = std::move(after);
    e.note = std::move(note);
    return e;
}

// Formats a date as zero-padded year-month-day, which is the text the expected lines and the
// lastMet check compare against.
std::string iso(const ProfileDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// "2026-12-13 | note: a | Goal Pattern: Towards Pleasure 0>2 | Current Location: London>Leeds" per meeting.
Lines summary(const std::vector<Meeting>& meetings) {
    Lines out;
    // Each meeting becomes one line: its day, then its notes, then its counter moves, then its
    // fact changes, each group kept in the order the Meeting holds it.
    for (const Meeting& m : meetings) {
        std::string line = iso(m.day);
        for (const std::string& n : m.notes)
            line += " | note: " + n;
        for (const CounterMove& c : m.counters)
            line += " | " + c.label + " " + std::to_string(c.before) + ">" + std::to_string(c.after);
        for (const FactChange& f : m.facts)
            line += " | " + f.label + ": " + f.before + ">" + f.after;
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace

// Each case feeds entries newest first to a MeetingReader that keeps at most `wanted` meetings. In
// the first case, five same-day entries become one meeting: towardsScore 0>1 then 1>2 folds into
// 0>2, location N/A>London>Leeds folds into N/A>Leeds, and the notes come out newest first.
TEST(Meetings, DaysOfAHistoryAndWhatEachShows) {
    const EntryKind scored = EntryKind::Scored, note = EntryKind::Note, edited = EntryKind::Edited;
    struct Case {
        const char* name;
        std::vector<JournalEntry> newestFirst;
        // How many of the newest meetings the reader should keep.
        std::size_t wanted;
        Lines meetings;
    } cases[] = {
        {"several entries a day are one meeting, from the day's first change to its last",
         {entry("2026-12-13T13:00:00+00:00", note, {}, {}, {}, "second"),
          entry("2026-12-13T12:00:00+00:00", edited, "location", "London", "Leeds"),
          entry("2026-12-13T11:00:00+00:00", scored, "towardsScore", "1", "2"),
          entry("2026-12-13T10:00:00+00:00", edited, "location", "N/A", "London"),
          entry("2026-12-13T09:00:00+00:00", scored, "towardsScore", "0", "1", "first")},
         3,
         {"2026-12-13 | note: second | note: first | Goal Pattern: Towards Pleasure 0>2 | Current Location: "
          "N/A>Leeds"}},
        {"the day is the entry's own local date, whatever its offset",
         {entry("2026-12-14T05:30:00+01:00", note, {}, {}, {}, "breakfast"),
          entry("2026-12-13T23:30:00-05:00", scored, "awayScore", "4", "5")},
         3,
         {"2026-12-14 | note: breakfast", "2026-12-13 | Goal Pattern: Away from Pain 4>5"}},
        {"a score undone the same day moved nothing; an undo alone is no meeting",
         {entry("2026-12-15T09:00:00+00:00", EntryKind::Undone, "visualScore", "3", "2"),
          entry("2026-12-14T10:00:00+00:00", EntryKind::Undone, "visualScore", "3", "2"),
          entry("2026-12-14T09:00:00+00:00", scored, "visualScore", "2", "3"),
          entry("2026-12-14T08:00:00+00:00", scored, "awayScore", "0", "1")},
         3,
         {"2026-12-14 | Goal Pattern: Away from Pain 0>1"}},
        {"an import's mark is no meeting; a note given to any other entry is",
         {entry("2026-12-16T09:00:00+00:00", note, std::string(kImportMark), {}, "uid-1", "TEL:123"),
          entry("2026-12-15T09:00:00+00:00", EntryKind::Added, std::string(kImportMark), {}, "uid-1", "TEL:123"),
          entry("2026-12-14T09:00:00+00:00", EntryKind::Added, {}, {}, {}, "met at the fair"),
          entry("2026-12-13T09:00:00+00:00", EntryKind::Added)},
         3,
         {"2026-12-14 | note: met at the fair"}},
        {"only the meetings wanted, the newest",
         {entry("2026-12-20T09:00:00+00:00", scored, "awayScore", "2", "3"),
          entry("2026-12-18T09:00:00+00:00", scored, "awayScore", "1", "2"),
          entry("2026-12-17T09:00:00+00:00", EntryKind::Added),
          entry("2026-12-10T09:00:00+00:00", scored, "awayScore", "0", "1")},
         2,
         {"2026-12-20 | Goal Pattern: Away from Pain 2>3", "2026-12-18 | Goal Pattern: Away from Pain 1>2"}},
        {"a merge's entry of an earlier day joins that day's meeting",
         {entry("2026-12-12T09:00:00+00:00", note, {}, {}, {}, "from the other machine"),
          entry("2026-12-13T09:00:00+00:00", scored, "awayScore", "1", "2"),
          entry("2026-12-12T08:00:00+00:00", scored, "awayScore", "0", "1")},
         3,
         {"2026-12-13 | Goal Pattern: Away from Pain 1>2",
          "2026-12-12 | note: from the other machine | Goal Pattern: Away from Pain 0>1"}},
    };
    // Feeding stops as soon as add returns false, as a caller reading a long journal would.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingReader reader(c.wanted);
        for (const JournalEntry& e : c.newestFirst)
            if (!reader.add(e)) break;
        EXPECT_EQ(summary(reader.take()), c.meetings);
        const std::optional<ProfileDate> last = reader.lastMet();
        // lastMet must be the newest meeting's day, which is the first ten characters of the first
        // expected line, or empty when there is no meeting.
        EXPECT_EQ(last ? iso(*last) : "", c.meetings.empty() ? "" : c.meetings[0].substr(0, 10));
    }
    // The reading ends at the first entry older than every meeting wanted.
    MeetingReader two(2);
    EXPECT_TRUE(two.add(entry("2026-12-20T09:00:00+00:00", EntryKind::Note)));
    EXPECT_TRUE(two.add(entry("2026-12-19T09:00:00+00:00", EntryKind::Note)));
    EXPECT_TRUE(two.add(entry("2026-12-19T08:00:00+00:00", EntryKind::Note)));
    // With two meetings wanted, the 20th and 19th fill the quota, so an entry on the 18th is older
    // than both and add refuses it.
    EXPECT_FALSE(two.add(entry("2026-12-18T09:00:00+00:00", EntryKind::Note)));

    // The day is read as written in the timestamp, not shifted to UTC: 23:30 at -05:00 stays the
    // 13th. A bare date without a time gives no day.
    EXPECT_EQ(localDayOf("2026-12-13T23:30:00-05:00").value().day, 13);
    EXPECT_FALSE(localDayOf("2026-12-13").has_value());
    // The braces give day, month, year, and day numbers count from 1 January 1970.
    EXPECT_EQ(dayNumber({1, 1, 1970}), 0);
    // 2024 has a 29 February, so 28 February to 1 March is two days.
    EXPECT_EQ(dayNumber({1, 3, 2024}) - dayNumber({28, 2, 2024}), 2); // a leap year
}

namespace {

// A workspace over in-memory settings and a temp directory, whose clock is whatever `now` holds,
// so a test moves time just by assigning it.
struct Desk {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    std::time_t now = 1'800'000'000;

    Desk() { reopen(); }
    // Clears the override of today so later tests see the real date.
    ~Desk() { setTodayForTests(std::nullopt); }
    Workspace& reopen() {
        // A reopen copies the previous settings, so what was saved survives, into a fresh object
        // that the new Workspace then owns. `settings` keeps a raw pointer to that owned object.
        auto s = std::make_unique<MemorySettings>(settings ? *settings : MemorySettings());
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        // The lambda reads `now` at each call, so later assignments to `now` time later journal
        // entries.
        w->setClock([this] { return now; });
        w->open();
        return *w;
    }
    // Selects the new profile so that following edits and scores apply to it.
    std::int32_t add(std::string_view first, std::string_view last) {
        Expected<std::int32_t> slot = w->addProfile(first, last);
        EXPECT_TRUE(slot.ok());
        w->select(*slot);
        return *slot;
    }
    // The clock moves first so that the score's journal entry carries `when`.
    void scoreAt(std::int32_t slot, std::time_t when) {
        now = when;
        w->select(slot);
        w->score(&ProfileRecord::awayScore);
        ASSERT_TRUE(w->save().ok());
    }
    // Today as the journal's clock would have it `days` after `when`.
    static void todayIs(std::time_t when, int days) {
        // Today is derived through the same journalTime and localDayOf path as journal entries, so
        // day counts agree with them.
        setTodayForTests(localDayOf(journalTime(when + std::time_t{days} * 86400)));
    }
};

constexpr std::time_t kDay = 86400;

// Reduces the due list to (slot, days since last met) pairs. On failure it records the failure and
// returns an empty list.
std::vector<std::pair<std::int32_t, std::optional<std::int64_t>>> dueOf(Workspace& w, std::int64_t days) {
    Expected<std::vector<DueProfile>> due = w.due(days);
    EXPECT_TRUE(due.ok()) << due.message();
    std::vector<std::pair<std::int32_t, std::optional<std::int64_t>>> out;
    if (due.ok())
        for (const DueProfile& p : *due)
            out.emplace_back(p.slot, p.days);
    return out;
}

} // namespace

TEST(Brief, FromTheJournalAndItsSections) {
    Desk d;
    const std::time_t base = d.now;
    const std::int32_t ann = d.add("Ann", "Lee");
    ProfileRecord r = d.w->currentProfile();
    copyText(r.location, "London");
    r.birthDate = {2, 3, 1980};
    d.w->putCurrent(r);
    ASSERT_TRUE(d.w->save().ok()); // the add and its edit: one meeting that day
    // Three days later, the location change and a score make a second meeting.
    d.now = base + 3 * kDay;
    r = d.w->currentProfile();
    copyText(r.location, "Leeds");
    d.w->putCurrent(r);
    d.w->score(&ProfileRecord::towardsScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("talked about the move\nand the new job").ok());
    // Today is twelve days after that second meeting.
    Desk::todayIs(base + 3 * kDay, 12);

    // Asking for one meeting gives only the newest.
    Expected<Brief> b = d.w->brief(ann, 1);
    ASSERT_TRUE(b.ok()) << b.message();
    EXPECT_TRUE(b->hasHistory);
    EXPECT_EQ(b->daysSinceLastMeeting, 12);
    ASSERT_EQ(b->meetings.size(), 1u);
    const std::vector<BriefSection> sections = briefSections(*b);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].lines[0], "Ann Lee");
    EXPECT_EQ(sections[0].lines[1], "Age 46");
    EXPECT_EQ(sections[0].lines.back(), "Last met 12 days ago");
    EXPECT_EQ(sections[1].heading, "Leanings");
    EXPECT_EQ(sections[1].lines.size(), 10u);
    EXPECT_EQ(sections[1].lines[0], "Goal Pattern: Towards Pleasure, 1 of 1");
    EXPECT_EQ(sections[2].heading, "Last meeting");
    // The first line is compared with itself, so only the lines after it are checked. The note is
    // split at its newline into two lines. The location moves from London, set at the first
    // meeting, to Leeds.
    EXPECT_EQ(sections[2].lines,
              (Lines{sections[2].lines[0], "talked about the move", "and the new job",
                     "Goal Pattern: Towards Pleasure 0 \u2192 1", "Current Location: London \u2192 Leeds"}));
    EXPECT_EQ(sections[3].heading, "Goals");
    // Asking for five meetings yields both days, since only two exist.
    EXPECT_EQ(d.w->brief(ann, 5)->meetings.size(), 2u);

    // Another program puts someone else in the slot: their brief has no history, not Ann's.
    ProfileTable other(0);
    // The slot is rewritten through a separate table and database save, outside the workspace and
    // its journal.
    other.putProfile(test::named("Cleo", "Marsh"), ann);
    ProfileDatabase(other, *d.settings).saveDatabase();
    d.reopen();
    Expected<Brief> cleo = d.w->brief(ann, 3);
    ASSERT_TRUE(cleo.ok()) << cleo.message();
    EXPECT_FALSE(cleo->hasHistory);
    EXPECT_TRUE(cleo->meetings.empty());
    EXPECT_EQ(briefSections(*cleo)[0].lines.back(), "No history");
    // The slot counts as never met, so Ann's journal no longer gives it a last meeting.
    EXPECT_EQ(dueOf(*d.w, 30), (decltype(dueOf(*d.w, 30)){{ann, std::nullopt}}));
    // A slot past the last profile is reported as not found.
    EXPECT_EQ(d.w->brief(ann + 1, 3).kind(), Fault::NotFound);
}

TEST(Due, MostOverdueFirstThenTheNeverMetAndExactlyNDaysIsNotDue) {
    Desk d;
    const std::time_t base = d.now;
    for (const char* first : {"A", "B", "C", "D", "E", "F"})
        d.add(first, "Test");
    // Saved with adds only; an add without a note is no meeting, so all six start as never met.
    ASSERT_TRUE(d.w->save().ok()); // added only: never met
    d.scoreAt(0, base + kDay);
    d.scoreAt(5, base + kDay);
    d.scoreAt(2, base + 15 * kDay);
    d.scoreAt(1, base + 16 * kDay);
    // Today is 45 days after base+kDay. That puts slots 0 and 5 at 45 days, slot 2 at 31 and slot
    // 1 at 30, while slots 3 and 4 were never met.
    Desk::todayIs(base + kDay, 45);
    using Due = decltype(dueOf(*d.w, 30));
    // Most overdue come first, and the 45-day tie keeps slot order. The never-met come last. Slot
    // 1, at exactly 30 days, is left out.
    EXPECT_EQ(dueOf(*d.w, 30), (Due{{0, 45}, {5, 45}, {2, 31}, {3, std::nullopt}, {4, std::nullopt}}));
    // At 31, slot 2 is now at exactly the limit and drops out.
    EXPECT_EQ(dueOf(*d.w, 31), (Due{{0, 45}, {5, 45}, {3, std::nullopt}, {4, std::nullopt}}));
    // With zero days every profile is due, including slot 1.
    EXPECT_EQ(dueOf(*d.w, 0).size(), 6u);

    // Sealed: the same once the passphrase is given.
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    d.reopen();
    // Reopened while sealed and not yet unlocked, due is refused.
    EXPECT_EQ(d.w->due(30).kind(), Fault::Refused);
    ASSERT_TRUE(d.w->unlock("sesame").ok());
    // The workspace is opened again after unlocking, before due is asked.
    d.w->open();
    EXPECT_EQ(dueOf(*d.w, 30), (Due{{0, 45}, {5, 45}, {2, 31}, {3, std::nullopt}, {4, std::nullopt}}));
    Expected<Brief> b = d.w->brief(2, 3);
    ASSERT_TRUE(b.ok()) << b.message();
    // Slot 2 was last met 31 days ago, matching its place in the due list.
    EXPECT_EQ(b->daysSinceLastMeeting, 31);
    // Its add alone is no meeting, so only the score's day counts, although three were asked for.
    EXPECT_EQ(summary(b->meetings).size(), 1u);
}
