// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A journal entry: one thing that happened to a profile, when, and what it changed; apart from how the journal
// keeps it.
#include "base/Status.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class EntryKind { Added, Edited, Scored, Reset, Undone, Note, Deleted, Restored };
std::string_view kindName(EntryKind kind);
// The kind a stored name names; none for a name no kind has.
std::optional<EntryKind> kindNamed(std::string_view name);

struct JournalEntry {
    std::int64_t id = 0; // 0 until written
    std::string time;    // local time with its UTC offset, ISO 8601: "2026-12-13T09:30:00+01:00"
    std::int32_t slot = 0;
    std::string firstNames, lastName; // the profile's names when it happened, as stored
    EntryKind kind = EntryKind::Note;
    std::string what; // the counter or field ("optionsScore", "work"); empty for added, deleted, restored, note
    // The values as text, as stored. A deletion keeps the whole record in `before` (its stored line), so that
    // the profile can be restored; a deletion written before the journal kept it has none.
    std::string before, after;
    std::string note;
    // Entries made by one action share their batch (a Reset's counters); once written it is the id of the
    // batch's first entry. An entry that takes a change back names that change's batch: an "undone" one, a
    // deletion that undoes an add or a restore, and a "restored" one (the deletion it takes back).
    std::int64_t batch = 0;
    std::int64_t undoes = 0;
    // In the pending file: 0 for an entry whose database save is known to have happened, else the number of
    // the intent it belongs to (its save not yet known).
    std::int64_t intent = 0;
    // A stored field could not be read as the journal writes it (a time, kind, counter or number out of
    // form): the entry is shown as damaged, and no Undo acts on a history that holds one.
    bool damaged = false;
    // What the journal knows the profile by beyond its names: its record (but the maintained date, which
    // scoring stamps) as it was before the entry and as it was saved with it (profileDigest; empty: not told).
    // A profile whose record differs from what the journal last saw was changed outside Quillmark, or is
    // another database's: its history is not shown as this one's.
    std::string recordBefore, recordSaved;
};

// An import marks each profile it brought in: its "added" entry, or for a profile it updated a note in the
// import's batch, has this as its `what` and the card's uid (empty when it had none) as its `after`. Every entry
// of one import shares its batch, so the import is taken back as one.
inline constexpr std::string_view kImportMark = "import";
// The longest uid kept: a longer one is no uid a program writes, and is not kept.
inline constexpr std::size_t kMaxUidBytes = 1024;
bool isImportMark(const JournalEntry& e);

struct ProfileRecord;
// A short keyed hash of a profile's record, its maintained date aside.
std::string profileDigest(const ProfileRecord& record);

// A note is at most this long (a longer one is refused, and one read longer is damaged).
inline constexpr std::size_t kMaxNoteBytes = std::size_t{64} * 1024;
// A note longer than a journal keeps is refused before anything is written.
Status checkNote(std::string_view note);
Status checkNotes(const std::vector<JournalEntry>& entries);

// Local time with its UTC offset, as the journal writes it.
std::string journalTime(std::time_t when);
// Whether a text is such a time: "2026-12-13T09:30:00+01:00", each part within its range.
bool isJournalTime(std::string_view text);

// A record as a deletion keeps it: a line exactly as the database writes it (appendLine), of a profile with
// first names.
bool isKeptRecord(std::string_view line);

// Whether every field of an entry read back is as the journal writes it; its kind is set from the stored
// name `kind`. One that is not is shown as damaged.
bool readAsWritten(JournalEntry& e, std::string_view kind);

// The newest change of these entries, newest first, that Undo can take back and no later entry took back (a
// score, a Reset, an edit, an add, a restore): the entries of its batch, or none.
std::vector<JournalEntry> lastChange(const std::vector<JournalEntry>& newestFirst);
// Whether the entry changes the profile's names (an edit of one, or its undo): later entries go by the new ones.
bool renames(const JournalEntry& e);

} // namespace qm
