// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a person reads before meeting someone: who they are, how the picture leans, and what happened the last
// times they met. Plain values: the workspace fills them from the table and the journal, the tool prints them as
// text, and the brief's page draws them. A meeting is a day on which the profile got a score, a Reset, an edit or
// a note; its day is the entries' own local date as the journal stamped them.
#include "model/ProfileRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// How one dimension leans: to the option of the larger counter, by that counter of both together.
struct DimensionLean {
    std::string_view dimension; // "Goal Pattern"
    std::string_view option;    // "Towards Pleasure"; empty when both counters are equal (or both 0)
    std::int32_t count = 0;     // the option's counter
    std::int32_t total = 0;     // both counters together
};

// A counter that moved on a meeting's day: its value before the day's first change and after its last.
struct CounterMove {
    std::string label; // the scoring window's: "Goal Pattern: Towards Pleasure"
    std::int32_t before = 0, after = 0;
};
// A fact edited on a meeting's day, with its values as the sheet shows them (UTF-8).
struct FactChange {
    std::string label; // the sheet's: "Current Location"
    std::string before, after;
};

struct Meeting {
    ProfileDate day{};              // the local date the journal stamped
    std::vector<std::string> notes; // every note of the day, whole, newest first (UTF-8)
    std::vector<CounterMove> counters;
    std::vector<FactChange> facts;
};

struct Brief {
    std::int32_t slot = 0;
    std::string firstNames, lastName; // UTF-8
    std::optional<std::int32_t> age;  // from the year of birth, where it is known
    std::string location, work;       // UTF-8, as the sheet shows them ("N/A" included)
    std::string photoPath;            // as stored; empty for none
    bool hasHistory = false;          // the journal knows this profile (a history restarted counts from anew)
    std::optional<std::int64_t> daysSinceLastMeeting; // none: never met
    std::vector<DimensionLean> leans;                 // all ten, the strongest lean first
    std::vector<Meeting> meetings;                    // the last ones asked for, newest first
    std::string primaryGoals, secondaryGoals;         // UTF-8
};

// The ten dimensions of a record, the strongest lean first: by the leading counter's share of both, then by the
// number of observations, then in the sheet's order. A dimension with no lean comes after every one that has.
std::vector<DimensionLean> leansOf(const ProfileRecord& record);

// The brief as the tool prints it and its page draws it: sections, each a heading (empty for the first, whose
// first line is the names: the page sets them as its heading) and whole lines (a note of several lines gives
// several lines).
struct BriefSection {
    std::string heading;
    std::vector<std::string> lines;
};
std::vector<BriefSection> briefSections(const Brief& brief);

// Days since 1 January 1970 of a date (Gregorian), so that two dates subtract to the days between them.
std::int64_t dayNumber(const ProfileDate& date);

// A profile whose last meeting was long enough ago, for `due`.
struct DueProfile {
    std::int32_t slot = 0;
    std::string firstNames, lastName; // UTF-8
    std::optional<ProfileDate> last;  // the last meeting's day; none: never met
    std::optional<std::int64_t> days; // days since it; none: never met
};

} // namespace qm
