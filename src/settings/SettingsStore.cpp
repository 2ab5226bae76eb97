// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "model/TextUtil.h"

namespace qm {

namespace {
// The same 255 bytes as kMaxSettingBytes, so reads and writes cut at one limit.
constexpr std::size_t kTextLimit = 255;
} // namespace

bool SettingsStore::contains(std::string_view name) const {
    return storedValue(name).has_value();
}

// A stored text longer than the limit, as one edited by hand may be, reads as at most 255 bytes,
// cut where no UTF-8 character is split.
std::string SettingsStore::readString(std::string_view name) const {
    std::string text = storedText(name).value_or(std::string());
    text.resize(utf8SafeCut(text, kTextLimit));
    return text;
}

// The number is taken from the whole stored text, not from the cut one that readString returns.
std::int32_t SettingsStore::readInt(std::string_view name) const {
    return parseLeadingInt(storedText(name).value_or(std::string()));
}

std::optional<std::string> SettingsStore::storedText(std::string_view name) const {
    return storedValue(name); // one read of the file
}

// The text is checked before it is cut, so text that is not UTF-8 is refused instead of being
// shortened into something else.
Status SettingsStore::writeString(std::string_view name, std::string_view text) {
    if (Status valid = checkSettingText(name, text); !valid.ok()) return valid;
    return guardedStore(name, text.substr(0, utf8SafeCut(text, kTextLimit)));
}

Status SettingsStore::remove(std::string_view name) {
    return guardedStore(name, std::nullopt);
}

Status SettingsStore::writeInt(std::string_view name, std::int32_t value) {
    return guardedStore(name, formatInt(value));
}

// An empty name makes store write the values back unchanged, which shows whether a real change
// could be stored.
Status SettingsStore::checkWritable() {
    return guardedStore({}, std::nullopt);
}

// Writes, removals and checkWritable all go through here.
Status SettingsStore::guardedStore(std::string_view name, std::optional<std::string_view> text) {
    // A settings file that cannot be read is never replaced: it may hold what the user needs.
    if (std::string reason = unreadableReason(); !reason.empty())
        return Status::failure(Fault::Unreadable, "the settings cannot be read: " + reason);
    return store(name, text);
}

} // namespace qm
