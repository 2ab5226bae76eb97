// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local calendar time of a moment; the platform's side is in LocalTime_posix.cpp or LocalTime_win.cpp.
#include <ctime>

namespace qm {

std::tm localTimeOf(std::time_t moment);

} // namespace qm
