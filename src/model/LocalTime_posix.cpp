// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/LocalTime.h"

namespace qm {

std::tm localTimeOf(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

std::tm runtimeLocalTime(std::time_t moment, long& offsetSeconds) {
    std::tm local{};
    localtime_r(&moment, &local);
    // tm_gmtoff, which glibc and the BSDs add to std::tm, already holds the offset east of UTC in
    // seconds.
    offsetSeconds = local.tm_gmtoff;
    return local;
}

} // namespace qm
