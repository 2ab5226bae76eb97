// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/InstanceGuard.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace qm {

// Builds the lock file's path: the instance mark made filename-safe, in QUILLMARK_LOCK_DIR when
// set and non-empty, else the platform's per-user folder.
std::string InstanceGuard::lockPath() {
    std::string name;
    for (char c : std::string(kInstanceMutexName))
        name.push_back((std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_');
    std::filesystem::path dir;
    if (const char* forced = std::getenv("QUILLMARK_LOCK_DIR"); forced && *forced)
        dir = forced;
    else
        dir = platformLockFolder();
    // A failure is ignored here; opening the lock file then fails instead.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / ("quillmark-" + name + ".lock")).string();
}

} // namespace qm
