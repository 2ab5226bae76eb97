// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Journal entries holding what a journal changed by another program, a broken disk or an older version may
// give the views: each is one field out of form in an otherwise good score of "awayScore" from 3 to 40. The
// journal window tests on both platforms list them and draw the picture with them.
#include "journal/Journal.h"

#include <functional>
#include <string>
#include <vector>

namespace qm::test {

struct OddJournalEntry {
    const char* name;
    std::function<void(JournalEntry&)> change;
    std::string line; // its line in the list
    bool drawn;       // whether the lean over time takes its value
};

// A score as the journal writes it.
inline JournalEntry goodScore(const char* counter, int before, int after,
                              const char* time = "2026-12-13T09:30:00+01:00") {
    JournalEntry e;
    e.time = time;
    e.kind = EntryKind::Scored;
    e.what = counter;
    e.before = std::to_string(before);
    e.after = std::to_string(after);
    return e;
}

// What comes before each odd entry, newest first: away from pain 1, 2, 3 and towards pleasure 1. Its second
// line (the newest here) is kSecondLine.
inline const std::string kSecondLine = "2026-12-12 18:00  Goal Pattern: Away from Pain 2 → 3";
inline std::vector<JournalEntry> goodJournalHistory() {
    return {goodScore("awayScore", 2, 3, "2026-12-12T18:00:00+01:00"),
            goodScore("towardsScore", 0, 1, "2026-12-12T12:00:00+01:00"),
            goodScore("awayScore", 1, 2, "2026-12-11T12:00:00+01:00"),
            goodScore("awayScore", 0, 1, "2026-12-10T12:00:00+01:00")};
}

// The odd entry, newest, before the good history.
inline std::vector<JournalEntry> withOddEntry(const OddJournalEntry& odd) {
    std::vector<JournalEntry> entries{goodScore("awayScore", 3, 40)};
    odd.change(entries.front());
    for (JournalEntry& e : goodJournalHistory())
        entries.push_back(std::move(e));
    return entries;
}

inline std::vector<OddJournalEntry> oddJournalEntries() {
    const std::string megabyte(1 << 20, '7');
    const std::string good = "2026-12-13 09:30  Goal Pattern: Away from Pain 3 → 40";
    const std::string unreadable = "(unreadable time)  Goal Pattern: Away from Pain 3 → 40";
    const std::string away = "2026-12-13 09:30  Goal Pattern: Away from Pain ";
    return {
        {"good", [](JournalEntry&) {}, good, true},
        {"empty time", [](JournalEntry& e) { e.time.clear(); }, unreadable, true},
        {"short time", [](JournalEntry& e) { e.time = "2026-12-13"; }, unreadable, true},
        {"time of words", [](JournalEntry& e) { e.time = "yesterday at noon, roughly"; }, unreadable, true},
        {"time out of range", [](JournalEntry& e) { e.time = "2026-13-45T29:99:00+01:00"; }, unreadable, true},
        {"megabyte of time", [megabyte](JournalEntry& e) { e.time = megabyte; }, unreadable, true},
        {"megabyte after a good time", [megabyte](JournalEntry& e) { e.time += megabyte; }, good, true},
        {"no counter", [](JournalEntry& e) { e.what.clear(); }, "2026-12-13 09:30  Scored 3 → 40", false},
        {"unknown counter", [](JournalEntry& e) { e.what = "shoeSizeScore"; }, "2026-12-13 09:30  shoeSizeScore 3 → 40",
         false},
        {"unknown kind", [](JournalEntry& e) { e.kind = static_cast<EntryKind>(99); }, good, false},
        {"no values", [](JournalEntry& e) { e.before.clear(), e.after.clear(); },
         "2026-12-13 09:30  Goal Pattern: Away from Pain", false},
        {"words for values", [](JournalEntry& e) { e.before = "some", e.after = "many"; }, away + "some → many", false},
        {"values beyond 32 bits", [](JournalEntry& e) { e.before = "-99999999999999999999", e.after = "4294967336"; },
         away + "-99999999999999999999 → 4294967336", false},
        {"the least 32-bit value", [](JournalEntry& e) { e.after = "-2147483648"; }, away + "3 → -2147483648", true},
        {"megabyte of digits", [megabyte](JournalEntry& e) { e.after = megabyte; },
         away + "3 → " + megabyte.substr(0, 512) + "...", false},
        {"control characters", [](JournalEntry& e) { e.note = std::string("a\0b\tc\r\nd\x1b[2J\x7f", 13); },
         good + " (Note: a b c  d [2J )", true},
        {"megabyte of note", [megabyte](JournalEntry& e) { e.note = megabyte; },
         good + " (Note: " + megabyte.substr(0, 4096) + "...)", true},
        {"damaged", [](JournalEntry& e) { e.damaged = true; }, "2026-12-13 09:30  (damaged entry)", false},
        {"damaged, nothing readable",
         [megabyte](JournalEntry& e) {
             e.damaged = true;
             e.time = megabyte;
             e.what = "optionsScore";
             e.note = "\x1b";
         },
         "(damaged entry)", false},
    };
}

} // namespace qm::test
