// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The observation journal: a dated record of what happened to each profile (added, edited, scored, reset,
// undone, noted, deleted, restored), kept in an SQLite file beside the database ("profiles-db.psf.journal"). The
// database keeps only totals; the journal says when and why, and lets one observation be taken back.
//
// A profile in the journal is an identity, not a slot: a slot that is emptied and filled again, or whose
// names another program changed, starts a new identity, so no profile ever shows another's history.
#include "base/Status.h"
#include "io/DatabaseFiles.h" // journalFileOf, journalPendingFileOf
#include "journal/JournalKey.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

enum class EntryKind { Added, Edited, Scored, Reset, Undone, Note, Deleted, Restored };
std::string_view kindName(EntryKind kind);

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

struct ProfileRecord;
// A short keyed hash of a profile's record, its maintained date aside.
std::string profileDigest(const ProfileRecord& record);

// A note is at most this long (a longer one is refused, and one read longer is damaged).
inline constexpr std::size_t kMaxNoteBytes = std::size_t{64} * 1024;

// Local time with its UTC offset, as the journal writes it.
std::string journalTime(std::time_t when);

class Journal {
public:
    // The form this program writes (PRAGMA user_version); earlier forms are brought to it at their first use,
    // a later one is refused and left as it is.
    // 2: deletions keep their record, restored profiles go on with their history, any change can be undone.
    static constexpr int kVersion = 2;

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
    // Before the database is saved unsealed: the entries are written unsealed (if the save fails, settle()
    // under the old key seals them again; after a stop the next use does).
    Status prepareUnsealed();
    // After a save under the key set now: the journal is in the form the key asks for, and its key is wrapped
    // under that key only.
    Status settle();
    bool sealed() const { return sealed_; }
    // Whether there is a journal (or entries waiting for one) at all.
    bool exists() const;

    // Writes the entries in one transaction, with ids and batches filled in; nothing is written on failure.
    Status write(std::vector<JournalEntry>& entries);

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

private:
    struct Identity;
    Status open(bool create);
    Status checkFile(bool create, bool& fresh);
    Status prepareSchema(bool fresh);
    Status migrate(int from);
    Status mergePending();
    // The claim's one parameter: a row's id, or else a uid.
    // `commitNow` false leaves the transaction open, for stageConfirm().
    Status claimAndWrite(const char* claimSql, std::optional<std::int64_t> row, std::string_view uid,
                         std::vector<JournalEntry>& entries, bool write, bool commitNow = true);
    void restoreStaged(std::vector<JournalEntry>& entries) const; // ids and batches as before stageConfirm()
    Status notThisDatabase() const;
    Status checkEntryCount(const Identity& identity);
    Expected<std::optional<Identity>> identityDeletedBy(std::int64_t deletion);
    Status removePending() const;
    Status resolveIntents();
    bool saveHappened(const std::vector<JournalEntry>& entries) const;
    Status writeRows(std::vector<JournalEntry>& entries);
    Status rewritePending(const std::vector<JournalEntry>& all);
    Status takeForm();
    Status reform(bool toSealed);
    Status unwrapKey();
    Expected<Identity> readIdentity(sqlite3_stmt* statement);
    Expected<JournalEntry> readEntry(sqlite3_stmt* statement, std::int64_t profile);
    Expected<bool> findIdentity(std::int32_t slot, std::string_view first, std::string_view last,
                                std::string_view record, Identity& out);
    std::int64_t namesKey(std::string_view first, std::string_view last) const;
    std::int64_t slotKey(std::int32_t slot) const;
    Status failed(const std::string& doing) const;
    Status failedWith(int rc, const std::string& doing) const;
    Status changed() const; // a sealed value that does not open, or a row that is not as it was written
    std::optional<std::pair<std::int64_t, std::int64_t>> countRows();
    Status storeTotals(std::optional<std::pair<std::int64_t, std::int64_t>> add);
    Status checkTotals();
    Expected<std::pair<std::int64_t, std::int64_t>> sealedTotals();
    Status checkForm(std::int64_t application, std::int64_t version) const;
    Status notAJournal(const std::string& why) const;
    bool exec(const char* sql);
    Status begin(const std::string& doing);
    Status commit(const std::string& doing);
    // Takes back the open transaction (or the sealing's step) after the failure `why`, and returns `why`, with
    // a roll-back that failed told too: the transaction is then still open, and the journal's next write is refused.
    Status rollback(Status why);
    // The statement prepared in `slot` for this connection (prepared now if it is not yet); nullptr if it
    // cannot be.
    sqlite3_stmt* kept(sqlite3_stmt*& slot, const char* sql);

    sqlite3* db_ = nullptr;
    std::string file_;
    std::chrono::milliseconds busyWait_{10000};
    std::shared_ptr<const JournalKey> databaseKey_; // the database's, derived; none when it is not sealed
    std::shared_ptr<const JournalKey> key_;         // the journal's own, once unwrapped or made
    bool sealed_ = false;                           // the open file's form
    bool inTransaction_ = false;                    // a sealing kept open across the database's save
    // Prepared once per connection (kept()): every entry written asks the first two, and every look at a
    // history the other two.
    sqlite3_stmt* identityQuery_ = nullptr;
    sqlite3_stmt* namesQuery_ = nullptr;
    sqlite3_stmt* entriesQuery_ = nullptr;
    sqlite3_stmt* intentsQuery_ = nullptr;
    RecordsNow recordOf_;            // the database's profiles now; none: every intent stands
    bool writer_ = false;            // this process holds the database's lock
    std::int64_t intent_ = 0;        // the intent this process wrote and has not applied
    std::int64_t pendingIntent_ = 0; // the same in the pending file
    bool staged_ = false;            // stageConfirm() left its transaction open
    std::vector<std::pair<std::int64_t, std::int64_t>> stagedFrom_; // the entries' ids and batches before it
};

// The newest change of these entries, newest first, that Undo can take back and no later entry took back (a
// score, a Reset, an edit, an add, a restore): the entries of its batch, or none.
std::vector<JournalEntry> lastChange(const std::vector<JournalEntry>& newestFirst);
// Whether the entry changes the profile's names (an edit of one, or its undo): later entries go by the new ones.
bool renames(const JournalEntry& e);

} // namespace qm
