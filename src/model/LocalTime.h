// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local calendar time of a moment; the platform's side is in LocalTime_posix.cpp or LocalTime_win.cpp.
#include <ctime>

namespace qm {

std::tm localTimeOf(std::time_t moment);
// The local calendar time of a moment as the C runtime reckons it, with that time's offset from UTC in
// seconds (east positive), for stamps that carry their offset.
std::tm runtimeLocalTime(std::time_t moment, long& offsetSeconds);

} // namespace qm
