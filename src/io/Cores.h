// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether work split over two cores would get the second: a split pays only when a core is idle, and on a
// machine whose other core is busy it loses to one core (its half waits for a time slice).

#include <atomic>

namespace qm {

// The machine has two cores or more, and no more tasks are running than it has cores (the caller among them).
// Asked at the moment of a split; where the running tasks cannot be counted, the cores alone decide.
bool secondCoreFree();
// Stricter: no task besides the caller holds a core now. For a split whose two threads hand work to each other
// all along (the export's chunks in turn): sharing a core with another program's loop, each hand-over waits for
// a time slice, and such a split then loses many times what it gains.
bool secondCoreIdle();

// A worker's claim on the part given to it: the worker starts it only if the caller has not taken it back,
// and the caller takes it back only if the worker has not started it (then the caller does that part itself,
// in order). One of the two always wins, so the part is done exactly once.
class WorkerClaim {
public:
    // By the worker, before its part: false means the part was taken back and the worker does nothing.
    bool start() {
        int expected = kWaiting;
        return state_.compare_exchange_strong(expected, kStarted);
    }
    // By the caller, when its own part is done: true means the worker never started (its core is busy), and
    // its part is the caller's now.
    bool takeBack() {
        int expected = kWaiting;
        return state_.compare_exchange_strong(expected, kTakenBack);
    }

private:
    static constexpr int kWaiting = 0, kStarted = 1, kTakenBack = 2;
    std::atomic<int> state_{kWaiting};
};

} // namespace qm
