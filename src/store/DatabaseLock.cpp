/*
 * Takes a write lock that works across processes on a hidden file beside a database, and shares it
 * within one process. `acquire` first looks in a per-process registry keyed by lock-file path,
 * which holds weak pointers, so a lock lasts only while some caller keeps its shared pointer. A
 * live entry made by this same process is handed back as it is. Otherwise the lock file is opened
 * and `fcntl` is retried every 20 ms until the wait runs out. Ending the last holder closes the
 * descriptor, which lets the lock go; on Windows no file is locked at all.
 */
#include "DatabaseLock.h"

#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

// Function-local statics are built on first use, so they are ready whatever order globals are set
// up in.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Entries are never erased: an expired weak pointer simply yields null on `lock()`.
std::map<std::string, std::weak_ptr<DatabaseLock>>& registry() {
    static std::map<std::string, std::weak_ptr<DatabaseLock>> r;
    return r;
}

// On Windows every lock reports 0, so the process check in `acquire` always matches there.
long currentProcess() {
#ifndef _WIN32
    return static_cast<long>(::getpid());
#else
    return 0;
#endif
}

} // namespace

// Links are resolved and the path made absolute and normalised, so every spelling of one database
// maps to one lock file in the same folder. Only the file name is hashed; the folder is kept as it
// is.
std::string DatabaseLock::lockFileFor(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::absolute(resolveLinks(path), ec).lexically_normal();
    // A short name whatever the database's length: FNV-1a of its file name.
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : file.filename().string())
        hash = (hash ^ c) * 1099511628211ULL;
    // ".quillmark-" (11) plus 16 hex digits plus ".lock" (5) is 32 characters, which leaves room
    // for the terminator in 40.
    char name[40];
    std::snprintf(name, sizeof name, ".quillmark-%016llx.lock", static_cast<unsigned long long>(hash));
    return (file.parent_path() / name).string();
}

DatabaseLock::DatabaseLock(std::string lockFile, int fd)
    : lockFile_(std::move(lockFile)), fd_(fd), pid_(currentProcess()) {}

DatabaseLock::~DatabaseLock() {
#ifndef _WIN32
    if (fd_ >= 0 && pid_ == currentProcess()) ::close(fd_);
#endif
}

DatabaseLock::Result DatabaseLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    Result result;
    const std::string lockFile = lockFileFor(path);
    std::lock_guard<std::mutex> guard(registryMutex());
    // `operator[]` adds an empty entry when none exists. The process check means a copy of an
    // entry inherited from another process is never reused.
    if (auto held = registry()[lockFile].lock(); held && held->pid_ == currentProcess()) {
        result.lock = held;
        return result;
    }
#ifndef _WIN32
    // Made on first use and kept; `O_NOFOLLOW` refuses a lock file that is a symbolic link.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result.error = "cannot make the lock file " + lockFile + ": " + std::strerror(errno);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        flock lk{};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // Zeroed start and length cover the whole file. `F_SETLK` does not block, so the deadline
        // below is what bounds the wait.
        if (::fcntl(fd, F_SETLK, &lk) == 0) break;
        // EACCES or EAGAIN means another process holds the lock and EINTR is a mere interruption;
        // all three are retried, while any other error is final.
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            result.error = "cannot lock " + lockFile + ": " + std::strerror(errno);
            ::close(fd);
            return result;
        }
        // With a zero wait the lock is tried once, then reported busy.
        if (std::chrono::steady_clock::now() >= deadline) {
            result.busy = true;
            result.error = "the database " + path + " is in use by Quillmark or another quillmark-cli";
            ::close(fd);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polled until the holder lets go
    }
    result.lock.reset(new DatabaseLock(lockFile, fd));
#else
    (void)wait;
    result.lock.reset(new DatabaseLock(lockFile, -1));
#endif
    // This is done under the registry mutex, so two threads asking at once end up with the same
    // lock object.
    registry()[lockFile] = result.lock;
    return result;
}

} // namespace qm
