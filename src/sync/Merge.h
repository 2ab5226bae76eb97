// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The profiles that a set of changes makes, whatever order they arrived in: the changes are applied in their
// one total order, so every machine that holds the same changes holds the same profiles, in the same slots.
//
// - A counter is the value of its last Reset plus the scores and undos after it: observations made on two
//   machines at once all count.
// - A fact takes the value of its latest change.
// - Two adds of one name make one profile; what the later one brings is joined to it, counters by their
//   larger value (a machine that joins with a copy of the same profiles counts nothing twice).
// - A deletion wins over the changes its machine had seen; a change it had not seen (made at once elsewhere,
//   before or after it) keeps the profile, or brings it back.
// - A rename to names another profile holds, or that leave the first names empty, is not applied: both names of
//   one edit go together or not at all.
#include "model/ProfileRecord.h"
#include "sync/Change.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm::sync {

struct MergedProfile {
    std::string id; // the change that added it
    ProfileRecord record{};
    bool live = true;
    // The last change applied to it from each machine, so that a deletion knows whether it had seen them all.
    struct Mark {
        std::string machine;
        std::uint64_t seq = 0;
        Hlc hlc = 0;
    };
    std::vector<Mark> marks;
};

// What a change did where it was applied, for the journal of a machine that did not make it.
struct Applied {
    const Change* change = nullptr;
    std::string profile; // the profile it went to (another than the change names when two adds were joined)
    EntryKind kind = EntryKind::Note;
    std::string what, before, after;  // the values here, as merged
    std::string firstNames, lastName; // the profile's names before it
    std::string record;               // an Added's or a Restored's stored line; a Deleted's record
    std::string note;                 // what it did here that differs from what it did on its machine
    bool brokeDeletion = false;       // it brought a deleted profile back first
};

class Merge;

// Makes the told changes' before and after what each did to this machine's profiles, rather than to the profile
// at the change's place in the total order: a score made elsewhere before one made here is counted after it
// here (this machine's counter went 5 → 6, where the other machine's went 4 → 5). `held` gives a profile's
// record as this machine held it before the merge, found by the names its first told change found it under, or
// none. A change that a later change made here overrides (a fact set since, a Reset since) changed nothing
// here: it keeps the values it was made with, beside the note that says so. So does every change of a profile
// that arrived or was added, joined, deleted or brought back by this merge: its values are its history as it
// arrives.
void restateHere(const Merge& merge, std::span<const Change> sorted, const std::unordered_set<std::string>& told,
                 std::vector<Applied>& applied,
                 const std::function<std::optional<ProfileRecord>(const std::string& firstNames,
                                                                  const std::string& lastName)>& held);

class Merge {
public:
    // Applies the changes, which must be in the total order (appliedBefore). For each change whose id is in
    // `told`, what it did is added to `applied`.
    void apply(std::span<const Change> sorted, const std::unordered_set<std::string>* told = nullptr,
               std::vector<Applied>* applied = nullptr);

    // The profiles held now, in the order they were first added.
    std::vector<const MergedProfile*> live() const;
    // The profile that holds these names now, or none.
    const MergedProfile* named(std::string_view firstNames, std::string_view lastName) const;
    const MergedProfile* byId(std::string_view id) const;
    // Whether any profile ever held these names (one deleted or renamed since included).
    bool knew(std::string_view firstNames, std::string_view lastName) const;

private:
    MergedProfile* resolve(std::string_view id);
    static std::string namesKey(const ProfileRecord& r);
    void join(MergedProfile& into, const ProfileRecord& brought);
    void setLive(MergedProfile& p, bool live);
    void applyOne(const Change& c, std::span<const Change> rest, Applied* out);
    void rename(MergedProfile& p, const Change& c, std::span<const Change> rest, Applied* out);
    static void mark(MergedProfile& p, const Change& c);
    // The first change applied to the profile that the deletion `d` had not seen, or none.
    static const MergedProfile::Mark* unseenBy(const MergedProfile& p, const Change& d);

    std::vector<MergedProfile> profiles_;                // in the order they were added
    std::unordered_map<std::string, std::size_t> ids_;   // a profile's id, or a joined add's, to its index
    std::unordered_map<std::string, std::size_t> names_; // names of the live profiles to their index
    std::unordered_set<std::string> everNamed_;          // every names any profile held
    // The last change of each profile's field (its machine, and where it was told), so that the journal of a
    // change another one replaced says so.
    static constexpr std::size_t kUntold = SIZE_MAX;
    std::unordered_map<std::string, std::pair<std::string, std::size_t>> lastSet_;
    std::pair<std::string, std::size_t>* setNow_ = nullptr; // the entry the change being applied set
    std::vector<std::size_t> pendingReplaced_;              // told changes the one being applied replaces
    std::string refusedRename_; // the edit (machine, time, profile) whose names were not taken: its other name neither
};

} // namespace qm::sync
