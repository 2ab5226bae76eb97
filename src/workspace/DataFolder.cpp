// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/DataFolder.h"

#include "io/FileIo.h"

#include <cstdlib>

namespace qm {

namespace fs = std::filesystem;

fs::path desktopDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data && fs::path(data).is_absolute()) return fs::path(data) / "Quillmark";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "Quillmark";
}

Expected<std::optional<fs::path>> enterChosenFolder() {
    const std::string chosen = environmentValue(kDataFolderVariable);
    if (chosen.empty()) return std::optional<fs::path>();
    const fs::path folder = pathOf(chosen);
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!ec) fs::current_path(folder, ec);
    if (ec)
        return Status::failure(Fault::Unreadable, std::string(kDataFolderVariable) + " names " + chosen +
                                                      ", which cannot be used: " + ec.message());
    return std::optional<fs::path>(folder);
}

std::optional<fs::path> enterDesktopFolderIfOnlyThere(const std::string& name) {
    if (name.empty() || fs::path(name).is_absolute() || fileExists(name)) return std::nullopt;
    const fs::path folder = desktopDataFolder();
    std::error_code ec;
    if (!fileExists((folder / name).string()) || sameFile(folder.string(), fs::current_path(ec).string()))
        return std::nullopt;
    fs::current_path(folder, ec);
    if (ec) return std::nullopt;
    return folder;
}

} // namespace qm
