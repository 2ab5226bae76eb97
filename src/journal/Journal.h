// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The observation journal: a dated record of what happened to each profile (added, edited, scored, reset,
// undone, noted, deleted, restored), kept in an SQLite file beside the database ("profiles-db.psf.journal"). The
// database keeps only totals; the journal says when and why, and lets one observation be taken back.
//
// A profile in the journal is an identity, not a slot: a slot that is emptied and filled again, or whose
// names another program changed, starts a new identity, so no profile ever shows another's history.
//
// This class keeps the history: its identities and entries, and a save's entries around the database's write.
// What it stands on has a file each: the SQLite connection and its statements (Sqlite.h), the journal's file
// and its earlier forms (Schema.h), the sealed form and its keys (SealedForm.h, JournalKey.h), the entries kept
// while the journal cannot be written (PendingFile.h), the entry itself (JournalEntry.h), and the search's
// index (SearchIndex.h; this class's side of it is in JournalSearch.cpp).
#include "base/Status.h"
#include "io/DatabaseFiles.h" // journalFileOf, journalPendingFileOf
#include "journal/JournalEntry.h"
#include "journal/JournalKey.h"
#include "journal/PendingFile.h"
#include "journal/Schema.h"
#include "journal/SealedForm.h"
#include "journal/Sqlite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

namespace search {
struct Query;
}

// An entry the search found, with what the window and the tool say of it.
struct JournalHit {
    JournalEntry entry;       // its slot and names are the profile's now (or when its history ended)
    std::string words;        // its label without its note ("Goal Pattern: Towards Pleasure 66 → 67", "Note")
    std::int64_t profile = 0; // its identity
    bool ended = false;       // the identity's history ended: deleted, or changed by another program
};
// How far making the search's index has come: entries done of all.
using SearchProgress = std::function<void(std::int64_t done, std::int64_t total)>;

class Journal {
public:
    // The form this program writes (PRAGMA user_version).
    static constexpr int kVersion = kJournalForm;

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Works on this file from now on (opened when first needed; nothing is created by reading). Entries that
    // could not be written wait in the file's pending file (`file` + "-pending") until its next use.
    void setFile(std::string file);
    const std::string& file() const { return file_; }
    std::string pendingFile() const { return file_ + "-pending"; }
    void close();
    // How long a use waits for another process to let go of the file before it says the journal is busy.
    void setBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }

    // ---- sealing: a sealed database's journal is sealed too ----
    // The key derived from the database's (none: the database is not sealed). From the next use on, the
    // journal takes the form the key asks for: a plain journal beside a sealed database is sealed then.
    void setDatabaseKey(std::shared_ptr<const JournalKey> key);
    // Before the database is saved under `next`: the journal's key is wrapped under it as well, so the journal
    // stays readable whichever key the database ends up with.
    Status addDatabaseKey(const JournalKey& next);
    // Sealing a plain journal in a transaction that is kept open across the database's save: committed by
    // endSealing(true) once the database is sealed, rolled back otherwise. Fails, with nothing changed, when
    // the journal cannot be rewritten now (busy, full, damaged).
    Status beginSealing();
    Status endSealing(bool commit);
    // Before the database is saved unsealed: the entries are written unsealed (if the save fails,
    // wrapUnderDatabaseKeyOnly() under the old key seals them again; after a stop the next use does).
    Status prepareUnsealed();
    // After a save under the key set now (or one refused): the journal is in the form the key asks for, and its
    // key is wrapped under that key only.
    Status wrapUnderDatabaseKeyOnly();
    bool sealed() const { return form_.sealed(); }
    // Whether there is a journal (or entries waiting for one) at all.
    bool exists() const;

    // Writes the entries in one transaction, with ids and batches filled in; nothing is written on failure.
    Status write(std::vector<JournalEntry>& entries);
    // A write of at least this many entries that are all added profiles of one batch (an import) keeps them in
    // one bulk row rather than a row each; every reader sees the same entries either way. 0: never. For every
    // journal of the process (a test sets it low).
    static void setBulkFrom(std::size_t entries);
    static constexpr std::size_t kBulkFrom = 1000;

    // ---- a save's entries, in two steps around the database's write ----
    // Tells the journal what its database's profiles are now (the profileDigest of the record the profile of
    // these names holds on disk, looked for in the slot first, as slots move up when a profile before them is
    // deleted; that of an empty slot when there is none), and whether this process holds the database's lock. A save's
    // entries are written as an intent first and applied once the database is saved; an intent left by a stop in
    // between is applied when its profiles are as it would leave them (the save happened), else dropped by a writer.
    using RecordsNow = std::function<std::string(std::int32_t slot, std::string_view first, std::string_view last)>;
    void setRecordsNow(RecordsNow recordOf, bool writer);
    // Before the database is written: the entries as an intent, in the journal.
    Status prepareSave(const std::vector<JournalEntry>& entries);
    // After the database was written: the intent applied, with the entries it was written from (done already
    // by another use counts as done).
    Status confirmSave(std::vector<JournalEntry>& entries);
    // confirmSave() in two steps, so that the database can be written between them (on another thread; the
    // journal is not used meanwhile): the rows, in a transaction left open; then that transaction committed
    // once the database is saved, or taken back, and the entries as they were, when it is not (the intent
    // then stays, as after a save that failed before its confirmation).
    Status stageConfirm(std::vector<JournalEntry>& entries);
    Status finishConfirm(std::vector<JournalEntry>& entries, bool databaseSaved);
    // When the journal could not take the intent: the entries wait in the pending file (sealed when the
    // database is) for its next use, unconfirmed until confirmPending(); nothing else is changed.
    Status keepPending(const std::vector<JournalEntry>& entries);
    Status confirmPending();
    // The entries of the profile that is now in `slot` under these names, newest first; none when the
    // journal knows another profile there (the database was changed by another program) or none at all.
    // With `record` (a profileDigest), only when the profile is as the journal last saw it.
    Expected<std::vector<JournalEntry>> entriesOf(std::int32_t slot, std::string_view firstNames,
                                                  std::string_view lastName, std::string_view record = {});
    // Sets the note of a written entry.
    Status setNote(std::int64_t entryId, std::string_view note);
    // The profiles whose history ended with a deletion, newest deletion first: each deletion entry (its
    // names, time and, in `before`, the record it kept, empty when it kept none). A restore names the entry's
    // id in `undoes`, and the profile goes on with its history.
    Expected<std::vector<JournalEntry>> deletedProfiles();

    // ---- the search (JournalSearch.cpp) ----
    // The entries whose words or note hold every term of the query, newest first, until `each` returns false.
    // The index is made at the first search (a plain journal's in its file, a sealed one's in memory for the
    // session), and `progress` is told how far that has come.
    Status search(const search::Query& query, const std::function<bool(const JournalHit&)>& each,
                  const SearchProgress& progress = {});
    // The identity the profile now in `slot` under these names has (as entriesOf finds it); 0 for none.
    Expected<std::int64_t> identityOf(std::int32_t slot, std::string_view firstNames, std::string_view lastName,
                                      std::string_view record);

    // ---- meetings (JournalMeetings.cpp) ----
    // The entries of the profile as entriesOf finds it, newest first, each given to `each` until it returns false,
    // so that a brief reads back only as far as its meetings go. False when the journal knows no such profile.
    Expected<bool> readEntriesOf(std::int32_t slot, std::string_view firstNames, std::string_view lastName,
                                 std::string_view record, const std::function<bool(const JournalEntry&)>& each);
    // A profile as the table has it now, as entriesOf takes it.
    struct ProfileNow {
        std::int32_t slot = 0;
        std::string firstNames, lastName;
        std::string record; // profileDigest; empty: not told
    };
    // For each profile, the time of its newest entry that makes a meeting (journal/Meetings.h): empty when it has
    // none, or the journal knows no history of it. The identities are read once, and each history only back to
    // its newest meeting.
    Expected<std::vector<std::string>> lastMeetings(const std::vector<ProfileNow>& profiles);

    // ---- imports (JournalImports.cpp) ----
    // Every entry that marks a card an import brought in (isImportMark), newest first, with its identity's slot
    // and names now and whether its history ended.
    Expected<std::vector<JournalHit>> importMarks();
    // An import's entries (its batch), oldest first, each with its identity as importMarks() gives it, and the
    // first entry other than a note that each of those identities has after the batch, if any: an import is taken
    // back, or changed since, profile by profile.
    struct BatchEntries {
        std::vector<JournalHit> entries;
        std::unordered_map<std::int64_t, JournalEntry> nextOf; // by identity
    };
    Expected<BatchEntries> batchEntries(std::int64_t batch);

private:
    // The columns readEntry reads, in its order, and those readIdentity reads.
    static constexpr const char* kEntryColumns =
        "SELECT id, time, kind, what, before, after, note, batch, undoes, sealed FROM entry";
    static constexpr const char* kIdentityColumns =
        "SELECT id, firstNames, lastName, ended, sealed, entries, record, slot, names FROM profile";
    // A profile's identity as stored: plain, or its slot, names, end and number of entries sealed in `sealed`.
    struct Identity {
        std::int64_t id = 0;
        std::int32_t slot = 0;
        std::string firstNames, lastName;
        bool ended = false;
        std::int64_t entries = 0;
        std::string record; // profileDigest of its record as last saved; empty when not known
    };
    struct Identities;
    // A bulk row opened: the entries first..last, each of the identity `profile` + (its id - first), all added in
    // `batch`; `body` packs each one's time, what, after and note, and `at` is where each starts in it.
    struct Bulk {
        std::int64_t first = 0, last = 0, profile = 0, batch = 0;
        std::string body;
        std::vector<std::size_t> at;
    };
    // Every bulk row, read once while the file is unchanged.
    Expected<const std::vector<Bulk>*> bulks();
    JournalEntry bulkEntry(const Bulk& bulk, std::size_t i) const;
    // The bulk entry of the identity `profile` (always its first entry), if any.
    Expected<std::optional<JournalEntry>> bulkEntryOf(std::int64_t profile);
    // The entry of this id, in its row or in a bulk row, with its identity; none when there is none.
    Expected<std::optional<std::pair<JournalEntry, std::int64_t>>> entryById(std::int64_t id);
    Status writeBulkRow(const std::vector<JournalEntry>& entries, std::int64_t firstProfile);
    // A hit's slot and names as its identity (read once into `identities`) has them now.
    Status nameHit(sqlite::Statement& identityRow, std::unordered_map<std::int64_t, Identity>& identities,
                   JournalHit& hit);
    Status setBulkNote(std::int64_t entryId, std::string_view note);
    Status open(bool create);
    // Brings the open file into the form the database's key asks for.
    Status matchDatabaseForm();
    Status mergePending();
    PendingFile pending() const;
    // The claim's one parameter: a row's id, or else a uid.
    // `commitNow` false leaves the transaction open, for stageConfirm().
    Status claimAndWrite(const char* claimSql, std::optional<std::int64_t> row, std::string_view uid,
                         std::vector<JournalEntry>& entries, bool write, bool commitNow = true);
    void restoreStaged(std::vector<JournalEntry>& entries) const; // ids and batches as before stageConfirm()
    Status checkEntryCount(const Identity& identity);
    Expected<std::optional<Identity>> identityDeletedBy(std::int64_t deletion);
    Status resolveIntents();
    bool saveHappened(const std::vector<JournalEntry>& entries) const;
    // The rows of the entries and of their identities, inside the caller's transaction.
    Status writeRows(std::vector<JournalEntry>& entries);
    Status writeEntryRows(std::vector<JournalEntry>& entries, Identities& identities);
    Expected<Identity*> identityGoingOn(const JournalEntry& e, Identities& identities);
    Status writeIdentityRows(Identities& identities);
    Expected<Identity> readIdentity(sqlite3_stmt* statement);
    // The identity of this id, read once into `known` (a statement of kIdentityColumns WHERE id = ?).
    Expected<const Identity*> identityById(sqlite::Statement& byId, std::unordered_map<std::int64_t, Identity>& known,
                                           std::int64_t id);
    Expected<JournalEntry> readEntry(sqlite3_stmt* statement, std::int64_t profile);
    Expected<bool> findIdentity(std::int32_t slot, std::string_view first, std::string_view last,
                                std::string_view record, Identity& out);
    // The search's side: the index to ask (made when there is none that is current), the words of entries,
    // and the index kept exact as entries are written and notes set.
    Expected<sqlite::Connection*> searchIndex(const SearchProgress& progress, bool remake);
    Status fillIndex(sqlite::Connection& into, const SearchProgress& progress);
    Expected<std::vector<std::string>> wordsOf(const std::vector<JournalEntry>& entries);
    Expected<std::vector<std::string>> wordsOf(const JournalEntry& e, std::int64_t profile);
    Status indexWritten(const std::vector<JournalEntry>& entries);
    Status indexNote(std::int64_t entryId, std::string_view note);

    sqlite::Connection db_;
    std::string file_;
    std::chrono::milliseconds busyWait_{10000};
    SealedForm form_;                // the open file's form, the database's key and the journal's own
    RecordsNow recordOf_;            // the database's profiles now; none: every intent stands
    bool writer_ = false;            // this process holds the database's lock
    std::int64_t intent_ = 0;        // the intent this process wrote and has not applied
    std::int64_t pendingIntent_ = 0; // the same in the pending file
    bool staged_ = false;            // stageConfirm() left its transaction open
    std::vector<std::pair<std::int64_t, std::int64_t>> stagedFrom_; // the entries' ids and batches before it
    // A sealed journal's search index, in memory, and the journal as it was when it was made (SQLite's
    // data_version for others' writes, and this connection's count of changes for its own).
    sqlite::Connection memoryIndex_;
    std::pair<std::int64_t, std::int64_t> memoryIndexOf_{-1, -1};
    // The bulk rows opened, and the journal as it was when they were read (as memoryIndexOf_).
    std::vector<Bulk> bulks_;
    std::pair<std::int64_t, std::int64_t> bulksOf_{-1, -1};
};

} // namespace qm
