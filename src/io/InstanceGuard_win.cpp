// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/InstanceGuard.h"

#include <filesystem>

namespace qm {

// The named mutex is not built yet: every start runs.
std::string InstanceGuard::platformLockFolder() {
    return (std::filesystem::temp_directory_path() / "quillmark").string();
}

InstanceGuard::InstanceGuard() {
    acquired_ = true;
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::otherInstanceRunning() {
    return false;
}

int InstanceGuard::listenForRequests() {
    return -1;
}

int InstanceGuard::takeRequests() {
    return 0;
}

bool InstanceGuard::askRunningToShow() {
    return false;
}

} // namespace qm
