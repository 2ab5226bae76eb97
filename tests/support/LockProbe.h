// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether another process is refused a database's lock now: the lock belongs to processes, so only a second
// process can tell that it holds. POSIX only (the Windows tests start a process of their own).
#include "io/DatabaseLock.h"

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {

// `wait`: how long the other process waits for the lock before it is refused.
inline bool anotherProcessIsKeptOut(const std::string& database,
                                    std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto other = DatabaseLock::acquire(database, wait);
        ::_exit(other.kind() == Fault::Busy ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qm::test
