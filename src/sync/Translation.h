// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the journal and the sync folder say of one another, as pure functions: a save's journal entries become
// this machine's changes to publish, and what a merge did with other machines' changes becomes journal entries
// here.
#include "model/ProfileTable.h"
#include "sync/Change.h"
#include "sync/Merge.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm::sync {

// Where this machine's changes are numbered from: its id, the clock after every change known, and its last
// sequence number (both taken on by the changes made).
struct OwnNumbering {
    std::string machine;
    HlcClock& clock;
    std::uint64_t& seq;
    const std::vector<Change::Seen>& seen; // what this machine has merged of the others
};

// What this machine has merged of the others, by the changes it knows.
std::vector<Change::Seen> seenIn(std::span<const Change> known, std::string_view self);

// This machine's changes of a save's entries, each under its profile's id in `state`, to which each is applied
// as it is made. `stamps[i]` is the slot's stamp after entries[i] was made: an added profile goes with its record
// as the table holds it, or as the save leaves it when the slot changed again (then its later entries are in
// that record). A profile the folder does not know yet is left out: the next merge gives it whole. The date
// scoring stamps goes along with each profile the entries touched.
std::vector<Change> changesOfEntries(std::span<const JournalEntry> entries, std::span<const std::uint64_t> stamps,
                                     const ProfileTable& table, Merge& state, OwnNumbering numbering);

// This machine's changes that make `state`'s profiles what the table holds, applied to `state` as they are made:
// what was changed while the sync folder was off, by another program, or by a save that stopped before its
// changes reached the store. A profile only one of them holds is added or deleted; one both hold takes each
// counter's difference (up as a score, down as an undo, so that what others scored meanwhile still counts) and
// each other value that differs as an edit. `time` is the journal's.
std::vector<Change> changesOfTable(const ProfileTable& table, Merge& state, OwnNumbering numbering,
                                   const std::string& time);

// What this machine knows that a merge's journal entries need.
struct HereAndNow {
    // Each live profile's slot after the merge, by its id (a profile not in it keeps slot -1).
    std::unordered_map<std::string, std::int32_t> slotAfter;
    // The digest of a profile's record as it is on disk here before the merge (by its names).
    std::function<std::string(const std::string& firstNames, const std::string& lastName)> digestBefore;
    // The journal's deletion of a profile of these names, or 0 when there is none here.
    std::function<std::int64_t(const std::string& firstNames, const std::string& lastName)> deletionOf;
};

// The journal entries of the changes a merge told (other machines'), in order, each noting the machine it came
// from. The kinds change where a change means something else here: a deletion that the same merge took back
// (a change made after it, where it had not arrived) is a note, and the history goes on; an undo made there is
// an edit here (it names a change of that machine's journal); a restore goes on with the history the profile's
// deletion here ended, or is an add when there is none; a change that brought a deleted profile back is preceded
// by a restore. A stamp of scoring is no entry of its own.
std::vector<JournalEntry> entriesOfMerge(const Merge& merged, std::span<const Applied> applied, const HereAndNow& here);

} // namespace qm::sync
