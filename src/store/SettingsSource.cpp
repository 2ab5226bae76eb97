/*
 * Keeps settings in an ordered map and reads them with the same rules as stored settings. When
 * `failWrites_` is set, writes and removals report failure and leave the values as they were.
 */
#include "SettingsSource.h"

#include "TextUtil.h"

namespace qm {

std::string MemorySettings::readString(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

std::int32_t MemorySettings::readInt(std::string_view name) const {
    return parseLeadingInt(readString(name));
}

// Unlike `readString`, this tells a missing name apart from one stored as empty text, which lets
// the previous state be restored exactly.
std::optional<std::string> MemorySettings::storedText(std::string_view name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool MemorySettings::writeString(std::string_view name, std::string_view text) {
    if (failWrites_) return false;
    set(name, std::string(text.substr(0, utf8SafeCut(text, 255))));
    return true;
}

bool MemorySettings::remove(std::string_view name) {
    if (failWrites_) return false;
    auto it = values_.find(name);
    // Removing a name that is absent still succeeds.
    if (it != values_.end()) values_.erase(it);
    return true;
}

std::string databaseFileName(const SettingsSource& settings) {
    std::string name = settings.readString(kDatabaseName);
    return name.empty() ? std::string(kDefaultDatabaseName) : name;
}

std::int32_t capacityFromSetting(std::int32_t maxProfiles) {
    // For example, -5 and 0 both give 512, and 300 stays 300.
    return maxProfiles <= 0 ? kDefaultCapacity : maxProfiles;
}

std::int32_t capacityFrom(const SettingsSource& settings) {
    return capacityFromSetting(settings.readInt(kMaxProfiles));
}

} // namespace qm
