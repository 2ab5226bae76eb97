// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/LocalTime.h"

#include <windows.h>

namespace qm {

// As GetLocalTime tells the present: in the system's time zone and its daylight rules for that date,
// whatever the C runtime's TZ variable says.
std::tm localTimeOf(std::time_t moment) {
    constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
    std::tm local{};
    SYSTEMTIME utc{}, here{};
    const long long ticks = (static_cast<long long>(moment) + kSecondsFrom1601To1970) * 10000000LL;
    FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    if (ticks < 0 || !FileTimeToSystemTime(&file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) {
        localtime_s(&local, &moment); // before 1601: the runtime's own reckoning
        return local;
    }
    local.tm_year = here.wYear - 1900;
    local.tm_mon = here.wMonth - 1;
    local.tm_mday = here.wDay;
    local.tm_hour = here.wHour;
    local.tm_min = here.wMinute;
    local.tm_sec = here.wSecond;
    local.tm_wday = here.wDayOfWeek;
    local.tm_isdst = -1;
    return local;
}

std::tm runtimeLocalTime(std::time_t moment, long& offsetSeconds) {
    std::tm local{};
    localtime_s(&local, &moment);
    std::tm asUtc = local;
    offsetSeconds = static_cast<long>(_mkgmtime(&asUtc) - moment);
    return local;
}

} // namespace qm
