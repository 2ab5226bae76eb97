// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Meetings made from a history: a day on which a profile got a score, a Reset, an edit or a note is a meeting.
// No entry says so: the days are read from the entries as they are, so neither the journal's form nor the sync
// folder knows of meetings.
#include "journal/JournalEntry.h"
#include "model/Brief.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qm {

// Whether the entry makes its day a meeting: a score, a Reset, an edit or a note, or any entry given a note. An
// import's mark is no meeting (nobody met anyone), nor is a damaged entry.
bool makesMeeting(const JournalEntry& e);

// The local date of a journal time as the journal stamped it, its own offset kept: "2026-12-13T23:30:00-05:00"
// is 13 December. None for a text that is no such time.
std::optional<ProfileDate> localDayOf(std::string_view time);

// The last meetings of a history read newest first, one entry at a time: `add` says whether it wants more.
// Entries of days that are no meeting are passed over; a meeting's counters and facts go from the day's first
// change to its last, undone entries included, so that a score taken back the same day shows no move.
class MeetingReader {
public:
    explicit MeetingReader(std::size_t wanted); // at least one
    // Takes the next older entry; false once the meetings wanted are whole (this entry is older than all).
    bool add(const JournalEntry& e);
    // The meetings read, newest first; at most the number wanted.
    std::vector<Meeting> take() const;
    // The day of the newest meeting read; none when none was.
    std::optional<ProfileDate> lastMet() const;

private:
    struct Day {
        ProfileDate date{};
        std::vector<JournalEntry> newestFirst;
    };
    std::size_t wanted_;
    std::map<std::int64_t, Day, std::greater<>> days_; // by dayNumber, newest first
    std::set<std::int64_t, std::greater<>> meetingDays_;
};

} // namespace qm
