// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serialises the writers of one database across processes: an exclusive lock on a small hidden file beside
// it (".quillmark-<hash>.lock", never removed), which the kernel drops when its process ends, so a crash
// never blocks anyone. Within one process every holder of the same database shares the one lock. The
// platform's side is in DatabaseLock_posix.cpp or DatabaseLock_win.cpp.
#include "base/Status.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

class DatabaseLock {
public:
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Takes the lock for the database file `path` names (symbolic links followed), waiting at most `wait`
    // while another process holds it (then Fault::Busy). A folder where no lock file can be made gives
    // Fault::WriteFailed.
    static Expected<std::shared_ptr<DatabaseLock>> acquire(const std::string& path, std::chrono::milliseconds wait);

    // The lock file for a database file (lockFileOf, io/DatabaseFiles.h).
    static std::string lockFileFor(const std::string& path);
    const std::string& lockFile() const { return lockFile_; }
    // Whether the lock file on disk is still the one this lock holds: deleting or replacing it would let
    // another writer take a lock of its own.
    bool stillHeld() const;

private:
    DatabaseLock(std::string lockFile, int fd);
    // The platform file's side: take the lock file's lock within `wait`, let it go, compare the held file
    // with the one on disk, tell the current process.
    struct Platform {
        static Expected<int> lock(const std::string& lockFile, const std::string& path, std::chrono::milliseconds wait);
        static void release(int fd);
        static bool sameFileStill(int fd, const std::string& lockFile);
        static long currentProcess();
    };
    std::string lockFile_;
    int fd_ = -1;
    long pid_ = 0;
};

} // namespace qm
