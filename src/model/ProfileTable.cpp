// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ProfileTable.h"

#include "model/RecordLine.h"
#include "model/TextUtil.h"

namespace qm {

namespace {
// Display names and the text searched for are held to 255 bytes, cut where utf8SafeCut allows.
constexpr std::size_t kDisplayNameLimit = 255;
} // namespace

// Joins the names with exactly one space, so an empty first name gives a leading space and two
// empty names give " ", the same text displayName returns for an unwritten slot; "Ann" and "Lee"
// give "Ann Lee".
std::string displayNameOf(std::string_view firstNames, std::string_view lastName) {
    std::string name;
    name.reserve(firstNames.size() + 1 + lastName.size());
    name.append(firstNames).append(" ").append(lastName);
    name.resize(utf8SafeCut(name, kDisplayNameLimit));
    return name;
}

// Decodes each name on its own before joining, so the cut applies to the decoded UTF-8 bytes.
std::string shownNameOf(std::string_view firstNames, std::string_view lastName) {
    return displayNameOf(displayUtf8(firstNames), displayUtf8(lastName));
}

// A setting of 0 or less gives 512 slots.
ProfileTable::ProfileTable(std::int32_t maxProfiles) : capacity_(capacityFromSetting(maxProfiles)) {}

// The request is clamped to the capacity; the names' index grows with it only once that index has
// been built.
void ProfileTable::reserve(std::size_t slots) {
    slots_.reserve(std::min<std::size_t>(slots, static_cast<std::size_t>(capacity_)));
    if (indexed_) byNames_.reserve(slots_.capacity());
}

// Prefers the lowest free slot below the held ones (a std::set begins at its smallest); otherwise
// takes the next slot past them while under capacity. With 3 slots held and slot 1 free this gives
// 1; with none free and capacity 512 it gives 3; with 512 held and none free, -1.
std::int32_t ProfileTable::nextFreeSlot() const {
    if (!freeSlots_.empty()) return *freeSlots_.begin();
    if (slots_.size() < static_cast<std::size_t>(capacity_)) return static_cast<std::int32_t>(slots_.size());
    return -1;
}

// Slots that still refer to an earlier load's text must be copied into lines_ before that text is
// replaced. The returned view stays valid while loading_ holds compaction off.
std::string_view ProfileTable::beginLoad(std::string&& plain) {
    if (!loaded_.empty()) compact();
    loaded_ = std::move(plain);
    loading_ = true;
    return loaded_;
}

// The slot refers to the loaded text at offset and length without copying it and is always marked
// used. Only a slot at or below slots_.size() comes back, so at most one slot is appended and no
// gap of free slots arises.
std::int32_t ProfileTable::addLoadedLine(std::size_t offset, std::size_t length, bool hasEmptyOptional) {
    std::int32_t index = nextFreeSlot();
    if (index < 0) return index;
    indexed_ = false; // a load builds no index on the way; the first lookup after it does
    auto i = static_cast<std::size_t>(index);
    if (i >= slots_.size()) slots_.resize(i + 1);
    Slot& slot = slots_[i];
    // The bytes of the slot's previous line are no longer referred to.
    garbage_ += slot.length;
    slot = Slot{offset, static_cast<std::uint32_t>(length), false, hasEmptyOptional, true, ++changes_};
    freeSlots_.erase(index);
    return index;
}

// Compaction held off during the load runs now if the waste passed its threshold.
void ProfileTable::endLoad() {
    loading_ = false;
    compactIfWasteful();
}

// With no index built, or for a free record, the key is empty and store ignores it.
std::int32_t ProfileTable::addProfile(const ProfileRecord& record) {
    // The names' key from the record at hand, rather than read back from its line.
    return addProfile(record, indexed_ && !isFree(record) ? namesKey(textOf(record.firstNames), textOf(record.lastName))
                                                          : std::string());
}

// The line is built before the slot is looked for, and a full table returns -1 without storing
// anything.
std::int32_t ProfileTable::addProfile(const ProfileRecord& record, std::string key) {
    std::string line;
    bool emptyOptional = false;
    appendLine(line, record, &emptyOptional);
    std::int32_t index = nextFreeSlot();
    if (index < 0) return index;
    const bool free = isFree(record);
    store(index, line, free, emptyOptional, indexed_ && !free ? &key : nullptr);
    return index;
}

// The NUL keeps "Ann Marie"/"Lee" apart from "Ann"/"Marie Lee", which a space would join into the
// same "Ann Marie Lee".
std::string ProfileTable::namesKey(std::string_view firstNames, std::string_view lastName) {
    std::string key(displayUtf8(firstNames));
    key.push_back('\0');
    key.append(displayUtf8(lastName));
    return key;
}

// The slot leaves the index first, because namesKeyOf reads the line that is about to be replaced.
// Writing past the held slots records the gap as free: with 2 held and index 5, slots 2, 3 and 4
// enter freeSlots_. The new line always goes onto the end of lines_; compaction comes last, once
// the slot already points at it.
void ProfileTable::store(std::int32_t index, std::string_view line, bool isFree, bool emptyOptional, std::string* key) {
    removeFromIndex(index);
    auto i = static_cast<std::size_t>(index);
    if (i >= slots_.size()) {
        for (auto n = static_cast<std::int32_t>(slots_.size()); n < index; ++n)
            freeSlots_.insert(n);
        slots_.resize(i + 1);
    }
    Slot& slot = slots_[i];
    garbage_ += slot.length;
    slot = Slot{lines_.size(), static_cast<std::uint32_t>(line.size()), isFree, emptyOptional, false, ++changes_};
    lines_.append(line);
    if (isFree)
        freeSlots_.insert(index);
    else if (!freeSlots_.empty())
        freeSlots_.erase(index);
    if (key)
        byNames_[std::move(*key)].insert(index);
    else
        addToIndex(index);
    compactIfWasteful();
}

// The names are read back from the stored line; encoded tokens are decoded into a and b, which
// must outlive the views until namesKey copies them.
std::string ProfileTable::namesKeyOf(std::int32_t index) const {
    if (isFreeSlot(index)) return {};
    const std::string_view line = lineOf(slots_[static_cast<std::size_t>(index)]);
    std::string a, b;
    return namesKey(lineField(line, kFirstNamesToken, a), lineField(line, kLastNameToken, b));
}

// Without an index there is nothing to remove, since buildIndex reads the current lines later;
// free slots are never indexed.
void ProfileTable::removeFromIndex(std::int32_t index) {
    if (!indexed_ || isFreeSlot(index)) return;
    auto it = byNames_.find(namesKeyOf(index));
    if (it == byNames_.end()) return;
    it->second.erase(index);
    if (it->second.empty()) byNames_.erase(it);
}

void ProfileTable::addToIndex(std::int32_t index) {
    if (indexed_ && !isFreeSlot(index)) byNames_[namesKeyOf(index)].insert(index);
}

// Const because byNames_ and indexed_ are mutable; it is called lazily from lookups.
void ProfileTable::buildIndex() const {
    byNames_.clear();
    byNames_.reserve(slots_.capacity());
    for (std::int32_t slot : usedSlots())
        byNames_[namesKeyOf(slot)].insert(slot);
    indexed_ = true;
}

std::optional<std::int32_t> ProfileTable::slotOfNames(std::string_view firstNames, std::string_view lastName) const {
    return slotOfKey(namesKey(firstNames, lastName));
}

// Among several slots holding the same names, the lowest wins.
std::optional<std::int32_t> ProfileTable::slotOfKey(const std::string& key) const {
    if (!indexed_) buildIndex();
    auto it = byNames_.find(key);
    if (it == byNames_.end() || it->second.empty()) return std::nullopt;
    return it->second.lowest();
}

// Keeps lowest_ the smallest slot and more_ sorted without repeats: with lowest 7, inserting 3
// makes lowest 3 and more_ [7], and inserting 7 again changes nothing.
void ProfileTable::NameSlots::insert(std::int32_t slot) {
    if (lowest_ == slot) return;
    if (lowest_ < 0) {
        lowest_ = slot;
        return;
    }
    if (slot < lowest_) std::swap(slot, lowest_);
    const auto at = std::lower_bound(more_.begin(), more_.end(), slot);
    if (at == more_.end() || *at != slot) more_.insert(at, slot);
}

// Removing the lowest promotes the front of more_, the smallest of the rest; a slot not held is
// ignored.
void ProfileTable::NameSlots::erase(std::int32_t slot) {
    if (slot == lowest_) {
        if (more_.empty()) {
            lowest_ = -1;
            return;
        }
        lowest_ = more_.front();
        more_.erase(more_.begin());
        return;
    }
    const auto at = std::lower_bound(more_.begin(), more_.end(), slot);
    if (at != more_.end() && *at == slot) more_.erase(at);
}

// Never during a load, because the view beginLoad returned must stay in place. Otherwise it needs
// at least 1 MiB of waste that is also at least half of all text held: with 3 MiB held, 1.2 MiB of
// waste waits and 1.6 MiB compacts.
void ProfileTable::compactIfWasteful() {
    if (loading_ || garbage_ < (1u << 20) || garbage_ < (lines_.size() + loaded_.size()) / 2) return;
    compact();
}

// The packed text is built in slot order while the old offsets are still valid; the offsets then
// become running sums, so every line comes to live in lines_ and the loaded text is released.
void ProfileTable::compact() {
    std::string packed;
    for (const Slot& slot : slots_)
        packed.append(lineOf(slot));
    std::size_t offset = 0;
    for (Slot& slot : slots_) {
        slot.offset = offset;
        slot.inLoaded = false;
        offset += slot.length;
    }
    lines_ = std::move(packed);
    loaded_.clear();
    loaded_.shrink_to_fit();
    garbage_ = 0;
}

// An out-of-range slot, or one never written or since cleared (length 0), yields a reset record;
// any other slot is parsed from its line.
ProfileRecord ProfileTable::getProfile(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return resetRecord();
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    return slot.length == 0 ? resetRecord() : recordFromLine(lineOf(slot));
}

// Out-of-range slots report 0, like slots never written.
std::uint64_t ProfileTable::stamp(std::int32_t index) const {
    return index < 0 || static_cast<std::size_t>(index) >= slots_.size()
               ? 0
               : slots_[static_cast<std::size_t>(index)].stamp;
}

// A negative index, or one past the held slots, counts as free.
bool ProfileTable::isFreeSlot(std::int32_t index) const {
    return index < 0 || static_cast<std::size_t>(index) >= slots_.size() ||
           slots_[static_cast<std::size_t>(index)].isFree;
}

// An index outside 0..capacity-1 is silently ignored; one past the held slots is allowed, and
// store fills the gap.
void ProfileTable::putProfile(const ProfileRecord& record, std::int32_t index) {
    if (index < 0 || index >= capacity_) return;
    std::string line;
    bool emptyOptional = false;
    appendLine(line, record, &emptyOptional);
    store(index, line, isFree(record), emptyOptional);
}

// A slot past the held ones is already a reset record. Removal from the index comes before the
// reset, while the line can still be read, and the fresh stamp is set after it, since Slot{}
// zeroes the stamp.
void ProfileTable::clearProfile(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return;
    removeFromIndex(index);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    garbage_ += slot.length;
    slot = Slot{};
    slot.stamp = ++changes_;
    freeSlots_.insert(index);
    compactIfWasteful();
}

// std::vector::at throws std::out_of_range past the held slots, a negative index included once
// converted.
std::string_view ProfileTable::storedLine(std::int32_t index) const {
    return lineOf(slots_.at(static_cast<std::size_t>(index)));
}

// A negative index converts to a huge size and so gives false.
bool ProfileTable::hasEmptyOptional(std::int32_t index) const {
    return static_cast<std::size_t>(index) < slots_.size() && slots_[static_cast<std::size_t>(index)].emptyOptional;
}

// Only slots stored with an empty optional text are rewritten, through putProfile, so the slot
// also gets a new line and stamp.
void ProfileTable::fillNotAvailable(std::int32_t index) {
    if (!hasEmptyOptional(index)) return;
    ProfileRecord record = getProfile(index);
    for (const FieldInfo& f : kFileFields)
        if (f.kind == FieldKind::OptionalText && textAt(record, f)[0] == '\0')
            copyText(textAt(record, f), f.width, kNotAvailable);
    putProfile(record, index);
}

std::string ProfileTable::displayName(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return " ";
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.length == 0) return " ";
    std::string a, b;
    return displayNameOf(lineField(lineOf(slot), kFirstNamesToken, a), lineField(lineOf(slot), kLastNameToken, b));
}

// No bounds check: the index must be a used slot, as nameList passes.
std::string ProfileTable::shownName(std::int32_t index) const {
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    std::string a, b;
    return shownNameOf(lineField(lineOf(slot), kFirstNamesToken, a), lineField(lineOf(slot), kLastNameToken, b));
}

// Splits at the last space, so "Ann Marie Lee" looks for first names "Ann Marie" and last name
// "Lee". Text without a space, or whose only space comes first, must equal both names. Stored
// tokens are compared as decoded by lineField, not as shown, and the first matching slot wins.
ProfileTable::Match ProfileTable::findByDisplayName(std::string_view text) const {
    text = text.substr(0, utf8SafeCut(text, kDisplayNameLimit));
    std::string_view first = text, last = text;
    std::size_t split = text.rfind(' ');
    if (split != std::string_view::npos && split >= 1) {
        first = text.substr(0, split);
        last = text.substr(split + 1);
    }
    std::string a, b;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        bool match = slot.length == 0 ? first.empty() && last.empty()
                                      : lineField(lineOf(slot), kFirstNamesToken, a) == first &&
                                            lineField(lineOf(slot), kLastNameToken, b) == last;
        if (match) return {true, static_cast<std::int32_t>(i)};
    }
    // The slots not held in memory are reset records: they match only empty names.
    if (first.empty() && last.empty() && slots_.size() < static_cast<std::size_t>(capacity_))
        return {true, static_cast<std::int32_t>(slots_.size())};
    return {false, 0};
}

// An empty text can match a slot past the held ones, which clearProfile then leaves alone.
void ProfileTable::deleteByDisplayName(std::string_view text) {
    Match m = findByDisplayName(text);
    if (m.found) clearProfile(m.index);
}

std::vector<ProfileTable::NameEntry> ProfileTable::nameList() const {
    std::vector<NameEntry> names;
    for (std::int32_t slot : usedSlots())
        names.push_back({shownName(slot), slot});
    return names;
}

// Ascending slot order; the reserve counts on freeSlots_ holding exactly the free slots below
// slots_.size().
std::vector<std::int32_t> ProfileTable::usedSlots() const {
    std::vector<std::int32_t> used;
    used.reserve(slots_.size() - freeSlots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].isFree) used.push_back(static_cast<std::int32_t>(i));
    return used;
}

std::int32_t ProfileTable::usedCount() const {
    return static_cast<std::int32_t>(slots_.size() - freeSlots_.size());
}

// This goes through the names' index, so each name is compared after being decoded on its own.
std::optional<std::int32_t> findByNames(const ProfileTable& table, std::string_view firstNames,
                                        std::string_view lastName) {
    return table.slotOfNames(firstNames, lastName);
}

// A free record or an empty last name is refused before any lookup.
Expected<std::int32_t> addNamedProfile(ProfileTable& table, const ProfileRecord& record) {
    if (isFree(record) || record.lastName[0] == '\0')
        return Status::failure(Fault::Invalid, "first names and last name must not be empty");
    // The key once, for the check and the index (an import adds hundreds of thousands).
    std::string key = ProfileTable::namesKey(textOf(record.firstNames), textOf(record.lastName));
    // The key is checked first and only then moved into addProfile, so it is built once.
    if (table.slotOfKey(key)) return Status::failure(Fault::Duplicate, "a profile of these names is there already");
    std::int32_t index = table.addProfile(record, std::move(key));
    if (index < 0) return Status::failure(Fault::Full, "every slot of the table is used");
    return index;
}

} // namespace qm
