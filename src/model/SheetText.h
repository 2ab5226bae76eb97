// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four texts of the profile sheet, composed from a record and today's date, and the labels they give the
// fields, which the scoring window, the journal and the tool use too. Plain functions: the main
// window puts them into its controls, the printout reads them back, the command-line tool prints them. They
// are UTF-8: each stored text is decoded on its own (valid UTF-8 as it is, anything else as Windows-1252), so
// one field written under Windows never garbles its neighbours.
#include "model/ProfileRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Today's local date. The one place the program reads the clock's date.
ProfileDate today();
// Fixes the date that today() gives, for tests; nothing gives the clock's date back.
void setTodayForTests(std::optional<ProfileDate> date);

// Whole years since the birth date; 0 without a birth year, and never negative.
std::int32_t ageOn(const ProfileDate& birth, const ProfileDate& day);

std::string generalText(const ProfileRecord& record, const ProfileDate& day);
std::string academicText(const ProfileRecord& record);
std::string maintainedText(const ProfileRecord& record);
std::string psychologyText(const ProfileRecord& record);

// The sheet's heading of the three sensory counters, and the scoring window's group of them.
inline constexpr std::string_view kSensoryStatistics = "Sensory Statistics";

// The label the sheet gives a field, as the export names it: "Current Location" for "location", "Date of
// Birth (year)" for "birthDate.year", "Photograph" for "photoPath"; for a counter the scoring window's
// (counterLabel). Empty for a name that is no field.
std::string fieldLabel(std::string_view field);
// The scoring window's label of a counter: "Goal Pattern: Towards Pleasure", "Sensory Statistics: Visual";
// empty for a name that is no counter.
std::string counterLabel(std::string_view field);

// The scoring window's reset list: each dimension, "Sensory Statistics", then "- ALL -" with every counter.
struct ResetGroup {
    std::string label; // as the list shows it
    std::string name;  // as a sentence names it: the label, or "All"
    std::vector<std::int32_t ProfileRecord::*> counters;
};
const std::vector<ResetGroup>& resetGroups();

} // namespace qm
