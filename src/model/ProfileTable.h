// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// All profiles in memory: `capacity` slots addressed from 0. Each written slot is held in its stored
// line form; slots never written are reset records held implicitly. Memory therefore follows the
// profiles stored rather than the capacity, and a save is a concatenation of lines.
#include "base/Status.h"
#include "model/ProfileRecord.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr std::int32_t kDefaultCapacity = 512;
// The capacity a MaxProfiles value gives: 0 or less means 512.
inline std::int32_t capacityFromSetting(std::int32_t maxProfiles) {
    return maxProfiles <= 0 ? kDefaultCapacity : maxProfiles;
}

class ProfileTable {
public:
    struct Match {
        bool found;
        std::int32_t index;
    };
    struct NameEntry {
        std::string name;
        std::int32_t slot;
    };

    // `maxProfiles` as stored in the settings; 0 or less gives 512 slots.
    explicit ProfileTable(std::int32_t maxProfiles);
    virtual ~ProfileTable() = default;
    ProfileTable(const ProfileTable&) = delete;
    ProfileTable& operator=(const ProfileTable&) = delete;

    std::int32_t capacity() const { return capacity_; }
    // Holds at least this many slots from now on (a merge keeps every profile the machines hold).
    void ensureCapacity(std::int32_t count) { capacity_ = std::max(capacity_, count); }

    // Copies the record into the first free slot and returns that slot. When every slot is used the
    // record is dropped and -1 is returned; the caller tells the user.
    std::int32_t addProfile(const ProfileRecord& record);
    // The same, with the record's names' key (namesKey) when the caller has it already.
    std::int32_t addProfile(const ProfileRecord& record, std::string namesKey);

    ProfileRecord getProfile(std::int32_t index) const;
    void putProfile(const ProfileRecord& record, std::int32_t index);
    void clearProfile(std::int32_t index);
    bool isFreeSlot(std::int32_t index) const;
    // Differs from any earlier value after every write of the slot (0: never written), so that a caller can
    // tell that a slot still holds what it saw, without comparing records.
    std::uint64_t stamp(std::int32_t index) const;

    // "%s %s" of first names and last name, at most 255 bytes.
    std::string displayName(std::int32_t index) const;
    Match findByDisplayName(std::string_view text) const;
    void deleteByDisplayName(std::string_view text);

    // The lowest used slot holding these names, compared as shown (each decoded on its own: a name stored in
    // Windows-1252 and the same name typed in UTF-8 are the same name).
    // Kept in an index built at the first call and updated with every change after it, so that adding n
    // profiles with their duplicate check takes time in proportion to n.
    std::optional<std::int32_t> slotOfNames(std::string_view firstNames, std::string_view lastName) const;
    std::optional<std::int32_t> slotOfKey(const std::string& namesKey) const;

    // The key under which names are one name: each decoded on its own (slotOfNames), a NUL between them.
    static std::string namesKey(std::string_view firstNames, std::string_view lastName);

    // Each used slot in slot order with its display name as shown (each name decoded on its own, see shownNameOf).
    std::vector<NameEntry> nameList() const;
    std::vector<std::int32_t> usedSlots() const;
    std::int32_t usedCount() const;
    // Number of slots held in memory (the highest slot ever written, plus one).
    std::size_t storedSlots() const { return slots_.size(); }

    // For the database file. A line is exactly as appendLine writes it.
    std::string_view storedLine(std::int32_t index) const;
    // Stores "N/A" for the empty optional texts of a used slot, as the writer does before writing it.
    void fillNotAvailable(std::int32_t index);
    void reserve(std::size_t slots);
    // A load hands over the whole plain text; lines written exactly as stored are then referred to in
    // place instead of copied. The text stays unchanged until endLoad().
    std::string_view beginLoad(std::string&& plain);
    std::int32_t addLoadedLine(std::size_t offset, std::size_t length, bool hasEmptyOptional);
    void endLoad();

private:
    struct Slot {
        std::size_t offset = 0;
        std::uint32_t length = 0; // 0: a reset record
        bool isFree = true;
        bool emptyOptional = false;
        bool inLoaded = false;   // the line lies in loaded_, not in lines_
        std::uint64_t stamp = 0; // changes_ when the slot was last written
    };
    // `key`: the names' key of the line when the caller has it (taken), else read from the line.
    void store(std::int32_t index, std::string_view line, bool isFree, bool emptyOptional, std::string* key = nullptr);
    std::string_view lineOf(const Slot& slot) const {
        return std::string_view(slot.inLoaded ? loaded_ : lines_).substr(slot.offset, slot.length);
    }
    std::int32_t nextFreeSlot() const;
    bool hasEmptyOptional(std::int32_t index) const;
    void compact();
    void compactIfWasteful();
    std::string namesKeyOf(std::int32_t index) const; // "" for a free slot
    std::string shownName(std::int32_t index) const;  // of a used slot
    void buildIndex() const;
    void removeFromIndex(std::int32_t index);
    void addToIndex(std::int32_t index);

    std::int32_t capacity_;
    std::vector<Slot> slots_;          // slots at and beyond size() are reset records
    std::set<std::int32_t> freeSlots_; // free slots below slots_.size()
    std::string lines_;                // lines stored since the load, back to back
    std::string loaded_;               // the plain text of the load, when its lines are used in place
    bool loading_ = false;
    std::size_t garbage_ = 0;   // bytes of lines_ no slot refers to any more
    std::uint64_t changes_ = 0; // writes of slots so far: their stamps
    // The used slots of one names' key, lowest first. Nearly every key has one slot (add refuses a second;
    // only a file written elsewhere has more), so the first is held in place and only the rest allocate.
    class NameSlots {
    public:
        bool empty() const { return lowest_ < 0; }
        std::int32_t lowest() const { return lowest_; }
        void insert(std::int32_t slot);
        void erase(std::int32_t slot);

    private:
        std::int32_t lowest_ = -1;
        std::vector<std::int32_t> more_; // sorted, each above lowest_
    };
    // First names, a NUL, last name -> the used slots holding them; valid while `indexed_`.
    mutable std::unordered_map<std::string, NameSlots> byNames_;
    mutable bool indexed_ = false;
};

// Adding a profile by name, as the Add Profile dialog does: the new slot, or Fault::Invalid for empty first
// names or an empty last name, Fault::Duplicate for a name already present (first names and last name compared
// themselves), Fault::Full for a full table.
Expected<std::int32_t> addNamedProfile(ProfileTable& table, const ProfileRecord& record);

// The first used slot holding exactly these names.
std::optional<std::int32_t> findByNames(const ProfileTable& table, std::string_view firstNames,
                                        std::string_view lastName);

std::string displayNameOf(std::string_view firstNames, std::string_view lastName);
// The display name as a person sees it, in UTF-8: each name decoded on its own (valid UTF-8 as it is, anything
// else as Windows-1252), so that one old name never garbles the other.
std::string shownNameOf(std::string_view firstNames, std::string_view lastName);
inline std::string shownNameOf(const ProfileRecord& r) {
    return shownNameOf(textOf(r.firstNames), textOf(r.lastName));
}
inline std::string displayNameOf(const ProfileRecord& r) {
    return displayNameOf(textOf(r.firstNames), textOf(r.lastName));
}

} // namespace qm
