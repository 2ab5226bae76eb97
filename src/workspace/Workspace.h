// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one application service under the program and the tool: it owns the settings, the table, the
// database with its lock and sealing key, and the current profile, and offers the use cases both front ends
// need. It reports outcomes and words nothing for a window or a terminal: the front ends do that.
#include "base/Status.h"
#include "format/DatabaseFile.h"
#include "journal/Journal.h"
#include "model/Brief.h"
#include "model/ProfileTable.h"
#include "settings/SettingsSource.h"
#include "workspace/ContactImport.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm {

class SyncSession;
struct SyncRound;

struct SettingValue {
    std::string_view name; // kDatabaseName, kXorPass, ...
    std::string text;      // as it is to be stored
};

// What a settings change did. The database is rewritten under the new settings first and the settings are
// stored only after that succeeded, so at any moment the file on disk can be read under the settings stored.
struct SettingsOutcome {
    Status status;
    bool settingsWritten = false; // false: the settings are as they were, unless `restored` says otherwise
    // A change stored part way is taken back; when that failed too, why, naming each value that now differs from
    // what was stored before (Fault::WriteFailed). The database is then in the form of the new values, which a
    // load still reads by its bytes.
    Status restored;
    SaveResult save;            // the rewrite, when it was tried
    std::string replacedBackup; // the copy of another file that the new database name named, kept first
    bool ok() const { return status.ok(); }
};

// What a merge with the sync folder did.
struct SyncReport {
    Status status;                                // why it could not be done (nothing changed then)
    std::size_t published = 0;                    // this machine's changes written to its feed now
    std::size_t arrived = 0;                      // other machines' changes merged now
    std::map<std::string, std::size_t> byMachine; // of those, how many came from each machine (its short id)
    // What they did, the first kLinesKept of `lines` in words: "Ann Lee: Goal Pattern: Towards Pleasure 3 → 4".
    static constexpr std::size_t kLinesKept = 50;
    std::vector<std::string> arrivedLines;
    std::size_t lines = 0;
    std::size_t joined = 0;         // profiles this machine held that the folder did not know, given to it
    std::vector<std::string> notes; // what else a person should know: damaged feeds, changes left out
    // Feeds that could not be read, or of which changes were left out (each told in `notes`, by its file and
    // why): the rest was merged, and the tool's sync exits 1.
    std::size_t feedsNotRead = 0;
    SaveResult save; // the database's save, when the merge changed a profile
    bool ok() const { return status.ok() && save.ok(); }
};

// The words both front ends give what a merge did: "3 changes from 1 machine: 3fa2c19b (3); published 1
// change of this machine", or "nothing new from other machines".
std::string syncSummaryOf(const SyncReport& report);
// The whole path a typed sync folder is stored as (the program and the tool start in many folders): Fault::NotFound
// when it names no folder, Fault::Unreadable when it cannot be made whole (why), Fault::Invalid when the whole
// path is longer than a setting holds (the path), as it would be stored cut and name another folder. A leading
// "~" is the home folder, as a shell takes it: a path typed in a dialog never passes through one.
Expected<std::string> syncFolderPathOf(std::string_view typed);
// The user's home folder ($HOME, else %USERPROFILE%); empty when neither is set.
std::string homeFolder();

// What setting the sync folder did. `refused`: the folder was not taken, and the setting is as it was (not a
// folder, a path longer than a setting holds, a folder that is the data folder or holds it (Step::Place), the
// setting not stored, or a folder this database cannot join: of the other form, sealed under another passphrase,
// or with more profiles than MaxProfiles; then `merge` says why and `restored` whether the previous folder could
// be stored again).
struct SyncFolderOutcome {
    Status refused;
    enum class Step { Path, Place, Setting, Merge } refusedAt = Step::Path; // where it was refused, when it was
    std::string folder;                                                     // the whole path stored; empty: off
    SyncReport merge;                                                       // the first merge, when a folder was set
    Status restored;
    bool ok() const { return refused.ok() && merge.ok(); }
};

// What an undo or a restore did: refused before anything changed (why), or made and then saved (the save's
// result, which may have failed as any save can).
struct ChangeResult {
    Status refused;
    SaveResult saved;
    bool ok() const { return refused.ok() && saved.ok(); }
};

// What an import did: refused before anything changed (why), or carried out as its plan says (a photograph that
// could not be made is told on its card) and saved, when anything was to be brought in.
struct ImportOutcome {
    ImportPlan plan;
    Status refused;
    SaveResult saved;
    bool ok() const { return refused.ok() && saved.ok(); }
};

// What a search found: a fact of a profile in the table, or a journal entry.
struct SearchHit {
    std::string firstNames, lastName; // as stored: the profile's now, or, deleted, when its history ended
    std::int32_t slot = -1;           // the profile's slot; -1 when it is not in the table
    bool deleted = false;             // an entry of a profile no longer in the table
    std::string time;                 // the entry's; empty for a fact
    std::string_view kind;            // "fact", or the entry's kind ("scored", "note", ...)
    std::string what;                 // the field's label, or the entry's words
    std::string snippet;    // UTF-8, on one line: the matching text around its first match (search::snippetOf)
    std::int64_t entry = 0; // the entry's id; 0 for a fact
};
struct SearchOptions {
    bool all = false;        // the histories of deleted profiles too
    std::size_t limit = 0;   // 0: every hit
    SearchProgress progress; // how far making the journal's index has come, when it must be made
};

class Workspace {
public:
    // Over the user's stored settings, or the ones given (tests, benchmarks). `capacity` overrides MaxProfiles
    // for this run when it is above 0.
    explicit Workspace(std::unique_ptr<WritableSettings> settings = nullptr, std::int32_t capacity = 0);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    WritableSettings& settings() { return *settings_; }
    const WritableSettings& settings() const { return *settings_; }
    ProfileTable& table() { return table_; }
    const ProfileTable& table() const { return table_; }
    ProfileDatabase& database() { return database_; }
    std::string databaseName() const { return databaseFileName(*settings_); }

    // ---- opening ----
    // Takes the database's lock, so that this workspace's load, changes and saves are one step for every
    // other writer; Fault::Busy names the database when another process holds it.
    Status lock(std::chrono::milliseconds wait = ProfileDatabase::kLockWait);
    // Reads the database into the table without writing anything.
    LoadReport open();
    // A sealed database that the last open could not read: its passphrase must unlock it, then open again.
    bool needsPassphrase() const { return database_.notOpened(); }
    // The database is kept sealed (it was opened with its passphrase, or sealed since).
    bool sealed() const { return database_.sealKey() != nullptr; }
    Status unlock(std::string_view passphrase);

    // ---- saving ----
    // Saves the database, then writes the journal's entries of the changes saved, in one transaction: after a
    // stop at any moment the journal shows no change that the database does not hold.
    SaveResult save();
    // Whether the last save's journal entries could be written (they are kept for the next save if not).
    const Status& journalStatus() const { return journalStatus_; }

    // ---- the current profile: the one the sheet shows and Edit, Psychology and Print act on ----
    std::int32_t currentIndex() const { return currentIndex_; }
    void select(std::int32_t slot) { currentIndex_ = slot; }
    ProfileRecord currentProfile() const { return table_.getProfile(currentIndex_); }
    // Stores the record in the current slot (in memory; save() writes it); the journal notes each field edited.
    // A text that differs from the stored one is taken as typed (UTF-8) and stored as storedTextOf says; the
    // others keep their bytes.
    void putCurrent(const ProfileRecord& record);

    // ---- changes in memory; the caller saves when its confirmation comes ----
    // Adds a profile of these names in the first free slot: Fault::Invalid for an empty name, Fault::Duplicate
    // for names already present, Fault::Full when no slot is free. Its texts are taken as typed (UTF-8) and
    // stored as storedTextOf says.
    Expected<std::int32_t> addProfile(std::string_view firstNames, std::string_view lastName);
    Expected<std::int32_t> addProfile(const ProfileRecord& record);
    // A profile made ready to add: its texts in the form they are stored in, and the digest its entry notes.
    // Made on any thread (an import makes them on one core while the other adds them).
    struct ProfileToAdd {
        ProfileRecord stored;
        std::string digest;
    };
    static void prepareToAdd(const ProfileRecord& record, ProfileToAdd& out);
    Expected<std::int32_t> addProfile(const ProfileToAdd& prepared);
    // The same, as a profile an import brings in: its entry marks it (isImportMark) with the card's uid, holds
    // `note`, and is in the import's batch (newImportBatch()), so that the import is taken back as one.
    Expected<std::int32_t> addImported(const ProfileToAdd& prepared, std::int64_t batch, std::string uid = {},
                                       std::string note = {});
    std::int64_t newImportBatch() { return nextBatch_++; }
    void deleteProfile(std::int32_t slot);
    // One more on the current profile's counter, never wrapping past the largest count.
    void score(std::int32_t ProfileRecord::*counter);
    void resetCounters(std::span<std::int32_t ProfileRecord::*const> counters);
    void stampMaintained(const ProfileDate& date);

    // ---- the journal ----
    // The journal's file: the database's name with ".journal".
    std::string journalFile() const { return journalFileOf(databaseName()); }
    // The current profile's entries, newest first. A sealed database's journal is sealed with it.
    Expected<std::vector<JournalEntry>> journalOfCurrent();
    // A note on its own about the current profile, written at once; or a note given to a written entry.
    Status addNote(std::string_view text);
    Status setNote(std::int64_t entryId, std::string_view text);
    // Takes back the current profile's newest change that is not yet taken back, and saves; the journal keeps
    // both. A score goes down by one and a Reset's counts come back on top of what was scored since; an edit
    // puts the old values back (refused when a field no longer holds what the edit left, or the names are
    // another profile's now); an add or a restore deletes the profile (it can be restored). Fault::NotFound
    // when there is none (in `refused`).
    ChangeResult undoLastChange();
    // The profiles deleted, newest deletion first, as their deletion entries (see Journal::deletedProfiles).
    Expected<std::vector<JournalEntry>> deletedProfiles();
    // Brings the profile the deletion entry `deletion` deleted back, whole, in the first free slot, with its
    // history; makes it the current profile and saves. Fault::Duplicate when its names are taken, Fault::Full
    // when no slot is free, Fault::NotFound when no such deletion is in the journal (or it was restored).
    ChangeResult restoreProfile(std::int64_t deletion);
    // ---- importing contacts (Import.cpp) ----
    // What an import of these cards would do, card by card, changing nothing: added, updated (`update`: a card
    // already here brings the facts that differ; else it is skipped), or skipped and why. A card is already here
    // when the journal marks its uid as imported into a profile the table still holds, or its names are a
    // profile's, case and accents aside. Fails when the journal cannot be read.
    // With `photos`, the photographs are made as the import would make them (and dropped), so that the plan tells
    // each one the import would leave out.
    Expected<ImportPlan> planImport(const ContactFile& file, bool update, const PhotoMaker& photos = {});
    // Brings the cards in as planned, as one batch of the journal (each profile marked with its card's uid, and
    // what the profile has no field for as its note), writes their photographs into the images folder, and saves.
    ImportOutcome importCards(const ContactFile& file, const ImportOptions& options);
    // The newest import that is not taken back (batch 0: none).
    Expected<ImportSummary> lastImport();
    // Takes the newest import back whole and saves: the profiles it added are deleted (restorable as any
    // deletion), the facts it changed are put back, the photographs it wrote are removed. Refused, with nothing
    // changed, when a profile of it changed since (named in the refusal); Fault::NotFound when there is none.
    // `taken`: once saved, the import that was taken back, with the photographs that could not be removed.
    ChangeResult undoImport(ImportSummary* taken = nullptr);

    // ---- before a meeting (Brief.cpp) ----
    // The brief of the profile in `slot`: its facts, how its dimensions lean, and its last `meetings` meetings (days
    // with a score, a Reset, an edit or a note), newest first. Fault::NotFound for an empty slot; a journal that
    // cannot be read fails it.
    Expected<Brief> brief(std::int32_t slot, int meetings);
    // The profiles whose last meeting is more than `days` days before today, most overdue first, then those never
    // met, in slot order.
    Expected<std::vector<DueProfile>> due(std::int64_t days);

    // The profiles whose facts hold every term of the query (a line for each fact that holds one), in slot order,
    // then the journal's entries whose words or note hold every term, newest first. Fault::Invalid for a query
    // with no word to find (search::parseQuery); a journal that cannot be read fails the search.
    Expected<std::vector<SearchHit>> search(std::string_view query, const SearchOptions& options = {});
    // When changes happen (tests set it).
    void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

    // ---- the sync folder: every machine's changes, merged ----
    // The folder named by SyncFolder (empty: off), and this machine's id, made once and kept with the settings.
    std::string syncFolder() const { return settings_->readString(kSyncFolder); }
    Expected<std::string> machineId();
    // Publishes what this machine has not yet published, then merges every change the folder holds that is
    // not merged yet, and saves when a profile changed. Fault::Refused when no folder is set.
    SyncReport sync();
    // Whether the folder holds anything the last merge did not see (a merge that finds nothing new reads no feed).
    bool syncFolderChanged() const;
    // What the last publishing after a save could not do (the changes wait in the store for the next one).
    const Status& syncStatus() const;
    // Sets the sync folder from what was typed (empty: off) and merges at once, so that this machine's profiles
    // join it; a folder this database cannot join is not kept, or every save would try to publish there.
    SyncFolderOutcome setSyncFolder(std::string_view typed);

    // ---- settings, sealing ----
    // How many of the stored profiles a table of this MaxProfiles would not hold (0 when all fit): a
    // capacity below them must not be taken without the user's word.
    std::int32_t profilesNotFitting(std::int32_t maxProfiles) const {
        return std::max(0, table_.usedCount() - capacityFromSetting(maxProfiles));
    }
    // Stores the values and rewrites the database under them; another file of the new database name is kept
    // as a backup first. Nothing is written while a sealed database is not opened or a value is not storable.
    SettingsOutcome applySettings(const std::vector<SettingValue>& values);
    // Seals the opened database under a new passphrase, or takes the seal off, and saves; this machine's feed in the
    // sync folder is written again at once in the new form (syncStatus() tells what could not be).
    SaveResult seal(std::string_view passphrase, SealCost cost);
    SaveResult unseal();

private:
    // Saves under another sealing key (none: unsealed); a failed save keeps the key the file still has.
    SaveResult saveUnderKey(std::shared_ptr<SealKey> key);
    // A save of the changes noted; `publish`: its entries are this machine's, to publish (a merge's came from
    // the folder and are not published again).
    enum class Publish { Yes, No };
    SaveResult save(Publish publish);

    // Notes a change for the journal, timed now and written with the next save.
    // `digestBefore`: the profileDigest of `before`, when the caller has it.
    void journalChange(std::int32_t slot, const ProfileRecord& before, EntryKind kind, std::string_view what,
                       std::string beforeValue, std::string afterValue, std::int64_t batch = 0,
                       std::string digestBefore = {});
    JournalEntry entryFor(std::int32_t slot, const ProfileRecord& before, EntryKind kind, std::string_view what,
                          std::string beforeValue, std::string afterValue, std::int64_t batch = 0,
                          std::string digestBefore = {}) const;
    // The newest import that is not taken back, with its entries (batch 0 and none: there is none).
    struct NewestImport {
        ImportSummary summary;
        Journal::BatchEntries entries;
    };
    Expected<NewestImport> newestImport();
    // The counters and fields that differ, noted as `kind`, in a batch of their own or the one given.
    void journalDifferences(std::int32_t slot, const ProfileRecord& before, const ProfileRecord& after, EntryKind kind,
                            std::int64_t batch = 0);
    // The journal of the database as it is now: its file, and a key derived from the database's.
    Journal& journalNow();
    // The profileDigest of the record the slot holds in the database file (before the changes not yet saved).
    std::string digestOnDisk(std::int32_t slot) const;
    // The same of the profile of these names, in the slot or wherever it is now; an empty slot's when none is.
    std::string digestOnDisk(std::int32_t slot, std::string_view first, std::string_view last) const;
    Status notOpenedForJournal() const;
    // A merge's steps that are the workspace's: the journal's entries of what the other machines' changes did
    // here, and the table laid out as the changes leave it (the current profile kept current).
    std::vector<JournalEntry> mergedEntries(SyncRound& round, SyncReport& report);
    void layOutTable(const SyncRound& round);

    std::unique_ptr<WritableSettings> settings_;
    ProfileTable table_;
    ProfileDatabase database_;
    std::int32_t currentIndex_ = 0;
    Journal journal_;
    std::shared_ptr<SealKey> journalKeyFrom_; // the database key the journal's was derived from
    // The changes noted since the last save: each entry with its slot's stamp just after the change, kept in step
    // (an added profile whose slot was not written since has the digest its entry was made from).
    struct PendingChanges {
        std::vector<JournalEntry> entries;
        std::vector<std::uint64_t> stamps;
        void add(JournalEntry e, std::uint64_t stamp) {
            entries.push_back(std::move(e));
            stamps.push_back(stamp);
        }
        void keepFirst(std::size_t count) {
            entries.resize(count);
            stamps.resize(count);
        }
        void clear() { keepFirst(0); }
    } pending_;
    std::int64_t nextBatch_ = 1;
    std::function<std::time_t()> clock_ = [] { return std::time(nullptr); };
    mutable std::time_t timeOfText_ = 0; // the time timeText_ tells, in journalTime's form
    mutable std::string timeText_;
    Status journalStatus_;
    std::unique_ptr<SyncSession> sync_;
};

} // namespace qm
