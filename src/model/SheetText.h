// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four texts of the profile sheet, composed from a record and today's date. Plain functions: the main
// window puts them into its controls, the printout reads them back, the command-line tool prints them. They
// are UTF-8: each stored text is decoded on its own (valid UTF-8 as it is, anything else as Windows-1252), so
// one field written under Windows never garbles its neighbours.
#include "model/ProfileRecord.h"

#include <optional>
#include <string>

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

} // namespace qm
