// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the database is: one rule for the program and the tool.
//
// - QUILLMARK_DIR, when set, names the folder both work in (created, readable by its owner only). The
//   desktop's menu entry starts the program with it set to the desktop's data folder.
// - Otherwise both work in the current folder, except that the tool, finding no database there, uses the
//   desktop's data folder when that folder exists, whether or not its database does yet (and says so): a
//   program started from the menu may not have saved yet, and the tool must not start a second database.
#include "base/Status.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qm {

inline constexpr const char* kDataFolderVariable = "QUILLMARK_DIR";

// The folder a start from the desktop's menu works in: $XDG_DATA_HOME/Quillmark, by default
// ~/.local/share/Quillmark.
std::filesystem::path desktopDataFolder();

// Makes the folder QUILLMARK_DIR names the working folder, creating it (owner only) when it is missing.
// Nothing when the variable is not set; a failure says why.
Expected<std::optional<std::filesystem::path>> enterChosenFolder();

// For the tool: when the database `name` (relative) is not in the working folder and the desktop's data
// folder exists (another one than this), makes that the working folder and returns it. A folder that cannot
// be entered is a failure that names it (never the current folder's empty database in its place).
Expected<std::optional<std::filesystem::path>> enterDesktopFolderIfNoneHere(const std::string& name);

// Makes the folder the working folder; Fault::Unreadable, naming `what` it is and the folder, when it cannot be
// entered.
Status enterFolder(const std::filesystem::path& folder, const std::string& what);

} // namespace qm
