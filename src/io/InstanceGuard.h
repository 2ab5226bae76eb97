// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program per user: an exclusive lock on a file in a per-user folder, named from the instance
// mark. The folder does not depend on the environment a process was started in (a desktop session, a
// terminal without XDG_RUNTIME_DIR, cron): /run/user/UID where the system keeps one, else a folder of the
// user's own in the temporary folder. QUILLMARK_LOCK_DIR names another folder, for tests that run programs
// side by side. The kernel drops the lock when the process ends, so a crash never blocks a start. The
// platform's side is in InstanceGuard_posix.cpp or InstanceGuard_win.cpp.
#include <string>

namespace qm {

inline constexpr const char* kInstanceMutexName = "cn 32qv895h3p;''biu89";

class InstanceGuard {
public:
    // Takes the lock if it is free; held for the life of this object.
    InstanceGuard();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // False when another process holds the lock.
    bool acquired() const { return acquired_; }

    // Whether a program holds the lock, without taking it.
    static bool otherInstanceRunning();
    static std::string lockPath();

    // A second start's request to the running program to bring its window forward: the holder of the lock
    // listens (a descriptor to watch for readiness, -1 when no channel could be made; each ready moment,
    // takeRequests() drains what came), a second start calls askRunningToShow() and ends. Only the holder
    // of the lock makes the channel, so a crashed program never leaves anyone waiting.
    int listenForRequests();
    int takeRequests();
    static bool askRunningToShow();

private:
    // The per-user folder the lock lives in, on this platform.
    static std::string platformLockFolder();
    int fd_ = -1;
    bool acquired_ = false;
    int channel_ = -1;
};

} // namespace qm
