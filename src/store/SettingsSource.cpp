#include "SettingsSource.h"

namespace qm {

std::string databaseFileName(const SettingsSource& settings) {
    std::string name = settings.readString(kDatabaseName);
    return name.empty() ? std::string(kDefaultDatabaseName) : name;
}

std::int32_t capacityFromSetting(std::int32_t maxProfiles) { return maxProfiles <= 0 ? kDefaultCapacity : maxProfiles; }

std::int32_t capacityFrom(const SettingsSource& settings) { return capacityFromSetting(settings.readInt(kMaxProfiles)); }

} // namespace qm
