#pragma once
// All profiles in memory: `capacity` slots addressed from 0. Slots that were never written are held
// implicitly as reset records, so memory follows the profiles stored rather than the capacity.
#include "ProfileRecord.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Where user-facing messages go: a message box in the program, standard error in the tool, a list in tests.
using MessageSink = std::function<void(const std::string& text, const std::string& caption)>;

inline constexpr std::string_view kTableFullMessage = "You have exceeded the maximum number of profiles.";
inline constexpr std::string_view kErrorCaption = "Error";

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
    explicit ProfileTable(std::int32_t maxProfiles, MessageSink sink = {});
    virtual ~ProfileTable() = default;
    ProfileTable(const ProfileTable&) = delete;
    ProfileTable& operator=(const ProfileTable&) = delete;

    std::int32_t capacity() const { return capacity_; }

    // Copies the record into the first free slot and returns that slot. When every slot is used the
    // record is dropped, -1 is returned and, if `reportFull`, the table-full message goes to the sink.
    std::int32_t addProfile(const ProfileRecord& record, bool reportFull = true);
    void reportTableFull() const;

    ProfileRecord getProfile(std::int32_t index) const { return profile(index); }
    const ProfileRecord& profile(std::int32_t index) const;
    void putProfile(const ProfileRecord& record, std::int32_t index);
    void clearProfile(std::int32_t index);
    // Direct access for the writer, which stores "N/A" into the table's own records.
    ProfileRecord& mutableProfile(std::int32_t index);

    // "%s %s" of first names and last name, at most 255 bytes.
    std::string displayName(std::int32_t index) const;
    Match findByDisplayName(std::string_view text) const;
    void deleteByDisplayName(std::string_view text);

    // Each used slot in slot order with its display name.
    std::vector<NameEntry> nameList() const;
    std::vector<std::int32_t> usedSlots() const;
    std::int32_t usedCount() const;
    // Number of slots held in memory (the highest slot ever written, plus one).
    std::size_t storedSlots() const { return slots_.size(); }

private:
    void markSlot(std::int32_t index);

    std::int32_t capacity_;
    MessageSink sink_;
    std::vector<ProfileRecord> slots_; // slots at and beyond size() are reset records
    std::set<std::int32_t> freeSlots_; // free slots below slots_.size()
};

std::string displayNameOf(const ProfileRecord& record);

} // namespace qm
