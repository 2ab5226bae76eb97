// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm {

namespace {
// An open-file-description lock: it belongs to the one descriptor that took it, so nothing else in the
// process can drop it. A classic POSIX record lock is released when the process closes any descriptor of the
// file, which a file dialog that reads the folder, or any library, may do at any time.
int takeLock(int fd) {
    flock lk{};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lk);
}
} // namespace

long DatabaseLock::Platform::currentProcess() {
    return static_cast<long>(::getpid());
}

void DatabaseLock::Platform::release(int fd) {
    if (fd >= 0) ::close(fd);
}

bool DatabaseLock::Platform::sameFileStill(int fd, const std::string& lockFile) {
    if (fd < 0) return true;
    struct stat held {
    }, onDisk{};
    if (::fstat(fd, &held) != 0 || ::lstat(lockFile.c_str(), &onDisk) != 0) return false;
    return held.st_dev == onDisk.st_dev && held.st_ino == onDisk.st_ino;
}

Expected<int> DatabaseLock::Platform::lock(const std::string& lockFile, const std::string& path,
                                           std::chrono::milliseconds wait) {
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Status::failure(Fault::WriteFailed,
                               "cannot make the lock file " + lockFile + ": " + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (takeLock(fd) == 0) {
            // Locked: but if the file was deleted or replaced meanwhile, the lock guards nothing; take the new one.
            if (sameFileStill(fd, lockFile)) return fd;
            ::close(fd);
            return lock(lockFile, path,
                        std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   deadline - std::chrono::steady_clock::now())));
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            std::string error = "cannot lock " + lockFile + ": " + std::strerror(errno);
            ::close(fd);
            return Status::failure(Fault::WriteFailed, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Status::failure(Fault::Busy,
                                   "the database " + path + " is in use by Quillmark or another quillmark-cli");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polled until the holder lets go
    }
}

} // namespace qm
