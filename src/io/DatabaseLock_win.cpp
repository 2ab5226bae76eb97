// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/DatabaseLock.h"

namespace qm {

long DatabaseLock::Platform::currentProcess() {
    return 0;
}
void DatabaseLock::Platform::release(int) {}
bool DatabaseLock::Platform::sameFileStill(int, const std::string&) {
    return true;
}
Expected<int> DatabaseLock::Platform::lock(const std::string&, const std::string&, std::chrono::milliseconds) {
    return -1;
}

} // namespace qm
