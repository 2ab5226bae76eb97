// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The middle of a benchmark's alternating runs: what a ratio compares.
#include <algorithm>
#include <vector>

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
