// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Cores.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace qm {

namespace {

// /proc/loadavg's fourth field, "running/threads": the tasks running or ready to run at this moment (the
// caller among them); none where it cannot be read.
std::optional<long> runningTasks() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const char* p = text;
    for (int field = 0; field < 3 && p; ++field) {
        p = std::strchr(p, ' ');
        if (p) ++p;
    }
    if (!p) return std::nullopt;
    char* end = nullptr;
    const long running = std::strtol(p, &end, 10);
    if (end == p || *end != '/') return std::nullopt;
    return running;
}

} // namespace

bool secondCoreFree() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return false;
    const std::optional<long> running = runningTasks();
    // One task besides the caller may be a moment's work (a kernel thread writing back what a save wrote), or
    // a busy core: the worker's claim tells those apart (one that has not started soon was on a busy core).
    // More than that leaves no core to spare.
    return !running || *running <= static_cast<long>(cores);
}

bool secondCoreIdle() {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2) return false;
    const std::optional<long> running = runningTasks();
    return !running || *running < static_cast<long>(cores);
}

} // namespace qm
