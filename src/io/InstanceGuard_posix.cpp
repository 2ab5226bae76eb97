// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/InstanceGuard.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qm {

namespace {
// A folder that is the user's own: a real folder (no link), owned by the user.
bool ownFolder(const std::filesystem::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// An open-file-description lock, held by the guard's own descriptor alone (a classic record lock would be
// dropped by any close of the file in the process); other processes test it with F_OFD_GETLK without taking it.
flock wholeFile(short type) {
    flock lk{};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    return lk;
}
} // namespace

std::string InstanceGuard::platformLockFolder() {
    const std::string uid = std::to_string(::getuid());
    std::filesystem::path dir = "/run/user/" + uid;
    if (ownFolder(dir)) return dir.string();
    // Not the TMPDIR of the environment, which differs between sessions: the system's own.
    dir = "/tmp/quillmark-" + uid;
    ::mkdir(dir.c_str(), 0700);
    if (ownFolder(dir)) return dir.string();
    // Someone else made it (or a link): not ours to keep a lock in.
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / ".cache").string();
}

InstanceGuard::InstanceGuard() {
    fd_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        acquired_ = true; // no lock possible: never keep the user from starting the program
        return;
    }
    flock lk = wholeFile(F_WRLCK);
    acquired_ = ::fcntl(fd_, F_OFD_SETLK, &lk) == 0;
}

namespace {
// The channel's address: a socket beside the lock file. Nothing when the path is too long for one.
bool channelAddress(sockaddr_un& address) {
    const std::string path = InstanceGuard::lockPath() + ".sock";
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

InstanceGuard::~InstanceGuard() {
    if (channel_ >= 0) {
        ::close(channel_);
        sockaddr_un address;
        if (channelAddress(address)) ::unlink(address.sun_path); // still ours: we hold the lock until below
    }
    if (fd_ >= 0) ::close(fd_);
}

int InstanceGuard::listenForRequests() {
    sockaddr_un address;
    if (!acquired_ || channel_ >= 0 || !channelAddress(address)) return channel_;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    ::unlink(address.sun_path); // a socket left by a program that ended: ours now, since we hold the lock
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
        ::close(s);
        return -1;
    }
    channel_ = s;
    return channel_;
}

int InstanceGuard::takeRequests() {
    int taken = 0;
    for (;;) {
        int c = ::accept4(channel_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) return taken;
        ::close(c); // the connection is the request
        ++taken;
    }
}

bool InstanceGuard::askRunningToShow() {
    sockaddr_un address;
    if (!channelAddress(address)) return false;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool asked = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return asked;
}

bool InstanceGuard::otherInstanceRunning() {
    int fd = ::open(lockPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    flock lk = wholeFile(F_WRLCK);
    bool running = ::fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    ::close(fd);
    return running;
}

} // namespace qm
