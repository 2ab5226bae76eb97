// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words the journal window and the tool give an entry, in the labels of the profile sheet and the scoring
// window (model/SheetText.h), while the entry itself keeps the export's names ("towardsScore", "location").
#include "journal/Journal.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An entry the journal could not read.
inline constexpr std::string_view kDamagedEntry = "(damaged entry)";

// One label per entry of `newestFirst`, in its order:
//   scored   "Goal Pattern: Towards Pleasure 66 → 67"
//   edited   "Current Location: London → Leeds", "Gender: Unknown → Female", "Date of Birth (year): 1980 → 1981"
//   reset    "Reset Sensory Statistics", "Reset All": the smallest group of the scoring window's reset list
//            that holds every counter the Reset's batch changed
//   undone   "Undone: Goal Pattern: Towards Pleasure 67 → 66"
//   added    "Added", deleted "Deleted", a note by itself "Note: Talked about the move"
// and a note given to an entry after it: " (Note: at lunch)". A damaged entry is kDamagedEntry. A name that
// is no field is shown as it is. Each is one line of bounded length whatever the entry holds: control
// characters become blanks, a value is cut after 512 bytes and a note after 4096 ("..."), and stored texts
// are shown as UTF-8 (displayUtf8).
std::vector<std::string> entryLabels(const std::vector<JournalEntry>& newestFirst);

} // namespace qm
