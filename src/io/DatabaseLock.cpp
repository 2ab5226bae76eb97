// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

#include "io/FileIo.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace qm {

namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::weak_ptr<DatabaseLock>>& registry() {
    static std::map<std::string, std::weak_ptr<DatabaseLock>> r;
    return r;
}
} // namespace

std::string DatabaseLock::lockFileFor(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::absolute(pathOf(resolveLinks(path)), ec).lexically_normal();
    // A short name whatever the database's length: FNV-1a of its file name.
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : nameOf(file.filename()))
        hash = (hash ^ c) * 1099511628211ULL;
    char name[40];
    std::snprintf(name, sizeof name, ".quillmark-%016llx.lock", static_cast<unsigned long long>(hash));
    return nameOf(file.parent_path() / name);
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
    if (auto held = registry()[lockFile].lock(); held && held->pid_ == Platform::currentProcess() && held->stillHeld())
        return held;
    Expected<int> fd = Platform::lock(lockFile, path, wait);
    if (!fd.ok()) return fd.status();
    std::shared_ptr<DatabaseLock> lock(new DatabaseLock(lockFile, *fd));
    registry()[lockFile] = lock;
    return lock;
}

} // namespace qm
