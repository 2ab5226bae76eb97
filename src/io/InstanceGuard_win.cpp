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

// On Windows the second start finds the running program's window itself: no channel is needed.
int InstanceGuard::listenForRequests() {
    return -1;
}

int InstanceGuard::takeRequests() {
    return 0;
}

bool InstanceGuard::askRunningToShow() {
    // The main window is a dialog captioned "Quillmark"; a dialog it has open is what comes forward.
    HWND main = FindWindowW(L"#32770", L"Quillmark");
    if (!main) return false;
    if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(GetLastActivePopup(main));
    return true;
}

} // namespace qm
