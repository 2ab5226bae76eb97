// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own message texts and captions, shared by the windows and the command-line tool.
#include <string_view>

namespace qm {

inline constexpr std::string_view kTableFullMessage = "You have exceeded the maximum number of profiles.";
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kDuplicateNameMessage = "An entery with this name already exists.";
inline constexpr std::string_view kHaltCaption = "Halt";

} // namespace qm
