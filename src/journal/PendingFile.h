// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Entries kept beside the journal when it cannot be written ("profiles-db.psf.journal-pending"), and merged
// into it at its next use, so that none goes missing from the history. The entries of a save whose database
// write is not yet known belong to an intent: they are merged once the save is known to have happened.
// A save's intent in the journal itself keeps its entries in the same form.
#include "base/Status.h"
#include "journal/JournalEntry.h"
#include "journal/JournalKey.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Entries as bytes, under a uid (none for an intent's); decoded, or none when they are not as encoded.
std::string encodeEntries(const std::string& uid, const std::vector<JournalEntry>& entries);
std::optional<std::vector<JournalEntry>> decodeEntries(std::string_view body, std::string& uid);

class PendingFile {
public:
    // Whether the database save these entries were written for happened.
    using SaveHappened = std::function<bool(const std::vector<JournalEntry>&)>;

    // The file `path`, sealed under `databaseKey` when there is one.
    PendingFile(std::string path, const JournalKey* databaseKey, SaveHappened happened)
        : path_(std::move(path)), databaseKey_(databaseKey), happened_(std::move(happened)) {}

    // A save's entries added, unconfirmed, as a new intent, whose number is returned; nothing else is changed.
    // The file's own intents are settled first: the caller holds the database's lock, so each save happened
    // or never will.
    Expected<std::int64_t> keep(const std::vector<JournalEntry>& entries) const;
    // The intent's entries confirmed: its save happened.
    Status confirm(std::int64_t intent) const;
    // The entries to merge into the journal now, and the file's uid; none while a save may be under way
    // (an intent not yet known and no `writer`, which holds the database's lock, to drop it).
    Expected<std::optional<std::vector<JournalEntry>>> toMerge(bool writer, std::string& uid) const;
    // The file, once its entries are in the journal.
    Status remove() const;

private:
    Expected<std::vector<JournalEntry>> read(std::string& uid) const;
    Status rewrite(const std::vector<JournalEntry>& all) const;
    Status notThisDatabase() const;

    std::string path_;
    const JournalKey* databaseKey_;
    SaveHappened happened_;
};

} // namespace qm
