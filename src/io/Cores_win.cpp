// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/Cores.h"

#include <thread>

namespace qm {

// Windows tells no count of the tasks ready to run: the cores decide, and a worker that never started is
// taken back (WorkerClaim).
bool secondCoreFree() {
    return std::thread::hardware_concurrency() >= 2;
}

bool secondCoreIdle() {
    return secondCoreFree();
}

} // namespace qm
