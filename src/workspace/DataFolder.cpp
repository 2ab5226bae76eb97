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

Status enterFolder(const fs::path& folder, const std::string& what) {
    std::error_code ec;
    fs::current_path(folder, ec);
    if (!ec) return {};
    return Status::failure(Fault::Unreadable,
                           what + " " + nameOf(folder) + ", which cannot be entered: " + ec.message());
}

Expected<std::optional<fs::path>> enterChosenFolder() {
    const std::string chosen = environmentValue(kDataFolderVariable);
    if (chosen.empty()) return std::optional<fs::path>();
    const fs::path folder = pathOf(chosen);
    const std::string what = std::string(kDataFolderVariable) + " names";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (ec) return Status::failure(Fault::Unreadable, what + " " + chosen + ", which cannot be used: " + ec.message());
    if (Status entered = enterFolder(folder, what); !entered.ok()) return entered;
    return std::optional<fs::path>(folder);
}

Expected<std::optional<fs::path>> enterDesktopFolderIfNoneHere(const std::string& name) {
    if (name.empty() || fs::path(name).is_absolute() || fileExists(name)) return std::optional<fs::path>();
    const fs::path folder = desktopDataFolder();
    // Anything at the folder's name counts: a file there is told as a folder that cannot be entered.
    if (!fileExists(folder.string())) return std::optional<fs::path>();
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) return Status::failure(Fault::Unreadable, "the current folder cannot be found: " + ec.message());
    if (sameFile(folder.string(), here.string())) return std::optional<fs::path>();
    if (Status entered = enterFolder(folder, "the desktop's folder"); !entered.ok()) return entered;
    return std::optional<fs::path>(folder);
}

} // namespace qm
