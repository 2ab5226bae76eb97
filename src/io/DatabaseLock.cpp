// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

#include "io/FileIo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace qm {

namespace {
constexpr std::string_view kLockPrefix = ".quillmark-", kLockSuffix = ".lock";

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
    std::snprintf(name, sizeof name, "%s%016llx%s", kLockPrefix.data(), static_cast<unsigned long long>(hash),
                  kLockSuffix.data());
    return nameOf(file.parent_path() / name);
}

bool DatabaseLock::isLockFileName(std::string_view name) {
    if (name.size() != kLockPrefix.size() + 16 + kLockSuffix.size() || !name.starts_with(kLockPrefix) ||
        !name.ends_with(kLockSuffix))
        return false;
    const std::string_view hash = name.substr(kLockPrefix.size(), 16);
    return std::all_of(hash.begin(), hash.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
