// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/LocalTime.h"

namespace qm {

std::tm localTimeOf(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

} // namespace qm
