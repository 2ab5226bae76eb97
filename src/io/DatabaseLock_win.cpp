// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

#include "io/WideText_win.h"

#include <windows.h>

#include <cstdint>
#include <thread>

namespace qm {

namespace {
HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}
// Kernel handles use the low 32 bits only, so that they pass between 32- and 64-bit processes: an int holds one.
int fdOf(HANDLE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}
std::string lastError() {
    return "error " + std::to_string(GetLastError());
}
} // namespace

long DatabaseLock::Platform::currentProcess() {
    return static_cast<long>(GetCurrentProcessId());
}

void DatabaseLock::Platform::release(int fd) {
    if (fd >= 0) CloseHandle(handleOf(fd)); // closing drops the byte-range lock
}

bool DatabaseLock::Platform::sameFileStill(int fd, const std::string& lockFile) {
    if (fd < 0) return true;
    BY_HANDLE_FILE_INFORMATION held{}, onDisk{};
    if (!GetFileInformationByHandle(handleOf(fd), &held)) return false;
    HANDLE now = CreateFileW(wideOf(lockFile).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE) return false;
    const bool same = GetFileInformationByHandle(now, &onDisk) &&
                      held.dwVolumeSerialNumber == onDisk.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == onDisk.nFileIndexHigh && held.nFileIndexLow == onDisk.nFileIndexLow;
    CloseHandle(now);
    return same;
}

// The lock file is opened shared and its first byte locked exclusively (LockFileEx): Windows drops the lock
// when the process ends, however it ends, as fcntl's lock is dropped on POSIX.
Expected<int> DatabaseLock::Platform::lock(const std::string& lockFile, const std::string& path,
                                           std::chrono::milliseconds wait) {
    HANDLE h = CreateFileW(wideOf(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Status::failure(Fault::WriteFailed, "cannot make the lock file " + lockFile + ": " + lastError());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            if (sameFileStill(fdOf(h), lockFile)) return fdOf(h);
            CloseHandle(h);
            return lock(lockFile, path,
                        std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   deadline - std::chrono::steady_clock::now())));
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            std::string error = "cannot lock " + lockFile + ": " + lastError();
            CloseHandle(h);
            return Status::failure(Fault::WriteFailed, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(h);
            return Status::failure(Fault::Busy,
                                   "the database " + path + " is in use by Quillmark or another quillmark-cli");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polled until the holder lets go
    }
}

} // namespace qm
