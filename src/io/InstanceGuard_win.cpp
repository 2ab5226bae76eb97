// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/InstanceGuard.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

namespace qm {

namespace {
// The named mutex of one running program; Windows closes it when its process ends, however it ends.
// QUILLMARK_LOCK_DIR gives tests that run programs side by side a name of their own.
std::string mutexName() {
    std::string name = kInstanceMutexName;
    if (const char* forced = std::getenv("QUILLMARK_LOCK_DIR"); forced && *forced) {
        name += ' ';
        for (const char* c = forced; *c; ++c)
            name.push_back(*c == '\\' ? '/' : *c); // a backslash would name a namespace
    }
    return name;
}
} // namespace

std::string InstanceGuard::platformLockFolder() {
    return (std::filesystem::temp_directory_path() / "quillmark").string();
}

InstanceGuard::InstanceGuard() {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName().c_str());
    if (!mutex) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return;
    }
    fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(mutex));
    acquired_ = true;
}

InstanceGuard::~InstanceGuard() {
    if (fd_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd_)));
}

bool InstanceGuard::otherInstanceRunning() {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName().c_str());
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// Bringing the running program's window forward is not built on Windows yet: a second start just ends.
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
