// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsSource.h"

#include "model/TextUtil.h"

namespace qm {

// A missing name reads as an empty string, the same as one stored empty; storedText tells the two
// apart.
std::string MemorySettings::readString(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

// The integer is whatever parseLeadingInt reads from the front of the stored text.
std::int32_t MemorySettings::readInt(std::string_view name) const {
    return parseLeadingInt(readString(name));
}

std::optional<std::string> MemorySettings::storedText(std::string_view name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

namespace {
Status failedWrite() {
    return Status::failure(Fault::WriteFailed, "the settings could not be written");
}
} // namespace

Status checkSettingText(std::string_view name, std::string_view text) {
    // Only text that is not valid UTF-8 is refused; the message shows the text through printable.
    if (isValidUtf8(text)) return {};
    return Status::failure(Fault::Invalid, std::string(name) + " \"" + printable(text) +
                                               "\" is not UTF-8 text; settings are kept as UTF-8 only");
}

Status MemorySettings::writeString(std::string_view name, std::string_view text) {
    if (Status valid = checkSettingText(name, text); !valid.ok()) return valid;
    // Validation comes before the simulated write failure, so bad text is reported as Invalid even
    // when writes fail. The stored value is cut by utf8SafeCut with a limit of 255.
    if (failWrites_) return failedWrite();
    set(name, std::string(text.substr(0, utf8SafeCut(text, 255))));
    return {};
}

// Removing a name that is not stored still succeeds, unless writes are set to fail.
Status MemorySettings::remove(std::string_view name) {
    if (failWrites_) return failedWrite();
    auto it = values_.find(name);
    if (it != values_.end()) values_.erase(it);
    return {};
}

std::string databaseFileName(const SettingsSource& settings) {
    std::string name = settings.readString(kDatabaseName);
    // An empty or missing setting falls back to kDefaultDatabaseName.
    return name.empty() ? std::string(kDefaultDatabaseName) : name;
}

std::int32_t capacityFrom(const SettingsSource& settings) {
    return capacityFromSetting(settings.readInt(kMaxProfiles));
}

} // namespace qm
