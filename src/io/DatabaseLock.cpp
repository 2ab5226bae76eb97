// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

#include "io/DatabaseFiles.h"

#include <map>
#include <mutex>

namespace qm {

namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Held weakly, so the registry never keeps a lock alive: when the last shared_ptr goes, the
// destructor releases it, and the map keeps only an expired entry.
std::map<std::string, std::weak_ptr<DatabaseLock>>& registry() {
    static std::map<std::string, std::weak_ptr<DatabaseLock>> r;
    return r;
}
} // namespace

std::string DatabaseLock::lockFileFor(const std::string& path) {
    return lockFileOf(path);
}

DatabaseLock::DatabaseLock(std::string lockFile, int fd)
    : lockFile_(std::move(lockFile)), fd_(fd), pid_(Platform::currentProcess()) {}

DatabaseLock::~DatabaseLock() {
    // A forked child shares the descriptor but not the lock: only the process that took it lets it go.
    if (pid_ == Platform::currentProcess()) Platform::release(fd_);
}

bool DatabaseLock::stillHeld() const {
    return Platform::sameFileStill(fd_, lockFile_);
}

Expected<std::shared_ptr<DatabaseLock>> DatabaseLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    const std::string lockFile = lockFileFor(path);
    std::lock_guard<std::mutex> guard(registryMutex());
    // A held lock is shared only within the process that took it and only while its file is still
    // the one on disk; otherwise a new one is taken. The registry mutex stays held across
    // Platform::lock's wait.
    if (auto held = registry()[lockFile].lock(); held && held->pid_ == Platform::currentProcess() && held->stillHeld())
        return held;
    Expected<int> fd = Platform::lock(lockFile, path, wait);
    if (!fd.ok()) return fd.status();
    // A plain new, since the constructor is private and make_shared could not call it.
    std::shared_ptr<DatabaseLock> lock(new DatabaseLock(lockFile, *fd));
    registry()[lockFile] = lock;
    return lock;
}

} // namespace qm
