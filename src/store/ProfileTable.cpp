/*
 * Keeps profile records in a growable vector of slots, bounded by a capacity read from a setting.
 * A set of free indices is kept in step by `markSlot` after every change. `addProfile` reuses a
 * free slot before growing. Indexes past the vector's end read as the shared reset record. Display
 * names are the first names and last name joined by one space and cut to 255 bytes on a UTF-8
 * boundary; lookup splits a name at its last space.
 */
#include "ProfileTable.h"

#include "SettingsSource.h"
#include "TextUtil.h"

namespace qm {

namespace {
// Made once. `profile()` returns it for indexes outside the vector, and `mutableProfile` pads with
// it.
const ProfileRecord kResetRecord = resetRecord();
constexpr std::size_t kDisplayNameLimit = 255;
} // namespace

std::string displayNameOf(const ProfileRecord& record) {
    std::string name;
    name.reserve(textOf(record.firstNames).size() + 1 + textOf(record.lastName).size());
    name.append(textOf(record.firstNames)).append(" ").append(textOf(record.lastName));
    // For example, first names "Ann" and last name "Lee" give "Ann Lee". The cut counts bytes but
    // never splits a character.
    name.resize(utf8SafeCut(name, kDisplayNameLimit));
    return name;
}

ProfileTable::ProfileTable(std::int32_t maxProfiles, MessageSink sink)
    : capacity_(capacityFromSetting(maxProfiles)), sink_(std::move(sink)) {}

void ProfileTable::reportTableFull() const {
    if (sink_) sink_(std::string(kTableFullMessage), std::string(kErrorCaption));
}

// With `reportFull` false a failure stays silent, so a caller adding many records can count the
// drops and report once. Returns -1 when the table is full.
std::int32_t ProfileTable::addProfile(const ProfileRecord& record, bool reportFull) {
    std::int32_t index;
    if (!freeSlots_.empty()) {
        index = *freeSlots_.begin();
        slots_[static_cast<std::size_t>(index)] = record;
    } else if (slots_.size() < static_cast<std::size_t>(capacity_)) {
        index = static_cast<std::int32_t>(slots_.size());
        slots_.push_back(record);
    } else {
        if (reportFull) reportTableFull();
        return -1;
    }
    // `markSlot` looks at the stored record, so adding a record that is itself free leaves its
    // slot in the free set.
    markSlot(index);
    return index;
}

const ProfileRecord& ProfileTable::profile(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return kResetRecord;
    return slots_[static_cast<std::size_t>(index)];
}

ProfileRecord& ProfileTable::mutableProfile(std::int32_t index) {
    // Grows the vector up to `index`, marking every new slot free. For example, size 3 and index 5
    // add 3, 4 and 5 to the free set and make size 6. There is no capacity check here;
    // `putProfile` checks first.
    if (static_cast<std::size_t>(index) >= slots_.size()) {
        for (auto i = static_cast<std::int32_t>(slots_.size()); i <= index; ++i) freeSlots_.insert(i);
        slots_.resize(static_cast<std::size_t>(index) + 1, kResetRecord);
    }
    return slots_[static_cast<std::size_t>(index)];
}

void ProfileTable::putProfile(const ProfileRecord& record, std::int32_t index) {
    if (index < 0 || index >= capacity_) return;
    mutableProfile(index) = record;
    markSlot(index);
}

// A slot past the vector's end is already a reset record, so there is nothing to clear.
void ProfileTable::clearProfile(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return;
    reset(slots_[static_cast<std::size_t>(index)]);
    markSlot(index);
}

// The index must already lie inside the vector.
void ProfileTable::markSlot(std::int32_t index) {
    if (isFree(slots_[static_cast<std::size_t>(index)]))
        freeSlots_.insert(index);
    else
        freeSlots_.erase(index);
}

std::string ProfileTable::displayName(std::int32_t index) const { return displayNameOf(profile(index)); }

ProfileTable::Match ProfileTable::findByDisplayName(std::string_view text) const {
    // The text is cut the same way as display names, so a long name still matches itself.
    text = text.substr(0, utf8SafeCut(text, kDisplayNameLimit));
    std::string_view first = text, last = text;
    // For example, "Mary Ann Lee" splits into "Mary Ann" and "Lee". With no space, or only a
    // leading one, both halves are the whole text.
    std::size_t split = text.rfind(' ');
    if (split != std::string_view::npos && split >= 1) {
        first = text.substr(0, split);
        last = text.substr(split + 1);
    }
    // Returns the first match in slot order, so of two profiles with one name, the lower index
    // wins.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (textOf(slots_[i].firstNames) == first && textOf(slots_[i].lastName) == last)
            return {true, static_cast<std::int32_t>(i)};
    // The slots not held in memory are reset records: they match only empty names.
    if (first.empty() && last.empty() && slots_.size() < static_cast<std::size_t>(capacity_))
        return {true, static_cast<std::int32_t>(slots_.size())};
    return {false, 0};
}

void ProfileTable::deleteByDisplayName(std::string_view text) {
    Match m = findByDisplayName(text);
    // Only the first match is cleared.
    if (m.found) clearProfile(m.index);
}

std::vector<ProfileTable::NameEntry> ProfileTable::nameList() const {
    std::vector<NameEntry> names;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!isFree(slots_[i])) names.push_back({displayNameOf(slots_[i]), static_cast<std::int32_t>(i)});
    return names;
}

std::vector<std::int32_t> ProfileTable::usedSlots() const {
    std::vector<std::int32_t> used;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!isFree(slots_[i])) used.push_back(static_cast<std::int32_t>(i));
    return used;
}

std::int32_t ProfileTable::usedCount() const {
    // This relies on the free set holding only indexes inside the vector, which `mutableProfile`
    // and `markSlot` keep true.
    return static_cast<std::int32_t>(slots_.size() - freeSlots_.size());
}

} // namespace qm
