// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sync folder's side of a workspace: the store of every change known here (kept merged between saves while
// its file is as this session left it), this machine's feed in the folder, a sealed database's feed keys and
// what the last publishing could not do. A save asks it to stage the changes of its entries before the database
// is written and to publish them after; a merge reads the folder through it, combines the changes with the
// store, gives the folder the profiles it does not know, and has it write the store and the feed once the
// database holds the merge.
#include "base/Status.h"
#include "format/DatabaseFile.h"
#include "journal/Journal.h"
#include "model/ProfileTable.h"
#include "settings/SettingsSource.h"
#include "sync/Change.h"
#include "sync/Merge.h"
#include "sync/Sealing.h"
#include "sync/SyncFiles.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qm {

struct SyncReport;

// What one merge works on, step by step.
struct SyncRound {
    std::string folder, machine;
    std::string listingBefore;            // the folder as it was before it was read
    sync::FolderContents read;            // every feed's changes (moved into `all` as they are combined)
    std::unordered_set<std::string> fed;  // of them, this machine's that the store holds too
    std::vector<sync::Change> all;        // the store's and the folder's, in their order
    std::unordered_set<std::string> told; // of those, the other machines' that are new here
    sync::Merge merged;
    std::vector<sync::Applied> applied; // what the told changes did (pointing into `all`)
    std::vector<sync::Change> joins;    // this machine's profiles the folder did not know, given to it
    bool joining = false;               // the store held nothing: this machine joins the folder now
    bool storeStaged = false;           // the store as merged waits beside it for the database's save
};

class SyncSession {
public:
    // What it reads of its workspace at each use: the settings (the folder, this machine's id, the database's
    // name), the database (its seal), the table and the journal's clock.
    SyncSession(WritableSettings& settings, const ProfileDatabase& database, const ProfileTable& table,
                const std::function<std::time_t()>& clock);

    std::string folder() const { return settings_.readString(kSyncFolder); }
    // This machine's id, made once and kept with the settings.
    Expected<std::string> machineId();
    // Whether the folder holds anything the last merge did not see (read from its listing alone).
    bool folderChanged() const;
    // What the last publishing could not do (its changes wait in the store for the next one).
    const Status& status() const { return status_; }

    // A sealed database's passphrase: its feeds are sealed under it, each machine's under a salt of its own.
    void usePassphrase(std::string_view passphrase, SealCost cost);
    void forgetPassphrase() { feedKeys_.reset(); }
    // After the database's key changed (from `previous`): the store is read under the old key and written under
    // the new one; the feed takes the new form at the next publishing.
    Status rekeyStore(const SealKey* previous);
    // The store is read anew at its next use (its key may have changed).
    void forgetStore() { cache_.reset(); }
    // Once the database was sealed, unsealed or given a new passphrase (and the store rekeyed): this machine's feed
    // is written again at once in the database's form, so that the folder never goes on showing in plain text what
    // is sealed here. A plain database's feed is not written where other machines' feeds are sealed (it stays as
    // it was, under the passphrase they share). What could not be done is told by status().
    void rewriteFeed();

    // ---- a save ----
    // Once the database holds a save: the changes of its entries join the store (a stop before this leaves the
    // store behind the database, and the next merge's reconciliation gives the difference).
    void stage(const std::vector<JournalEntry>& entries, const std::vector<std::uint64_t>& stamps);
    // After the database is written: what the store holds that the feed does not, at the feed's end.
    void publishStaged();
    // A note is written at once, not with a save: published at once too.
    void publishNote(const JournalEntry& note, std::uint64_t stamp);

    // ---- a merge, in its steps (SyncRound below holds what one merge works on) ----
    // Reads every feed of the folder: refused (nothing changed) when no folder is set, the folder is of the other
    // form (plain or sealed) or a feed does not open; a damaged or unreadable feed is noted in the report.
    Status readFolder(SyncRound& round, SyncReport& report);
    // The store's changes and the folder's new ones, applied in their order. `held` gives a profile's record as
    // this machine holds it before the merge (by its names), so that the told changes say what they did here.
    Status
    combineChanges(SyncRound& round, SyncReport& report,
                   const std::function<std::optional<ProfileRecord>(const std::string&, const std::string&)>& held);
    // When this machine joins the folder: the table's profiles, given to it whole after every change (a profile
    // of names the folder holds is joined with it; one it deleted or renamed is its to tell).
    void joinProfiles(SyncRound& round, const ProfileTable& table, SyncReport& report);
    // Before the database takes the merge: the store as merged is written beside the store, with the digest of
    // the table the merge makes, so that a stop on either side of the database's save is told apart (settle).
    Status stageStore(SyncRound& round, const ProfileTable& merged);
    // Once the database holds the merge: the store holds every change, and this machine's feed its own.
    Status writeStoreAndFeed(SyncRound& round, SyncReport& report);
    // With the table as the database on disk holds it (just opened): a merge's store left beside the store by a
    // stop takes the store's place when the database holds that merge, and is dropped when it does not. One the
    // database is known to hold (its place could not be taken) is tried again at every use of the store, and
    // until it has taken its place no merge is made and no save publishes.
    Status settle();
    // A merge the database did not take: its staged store goes.
    void dropMerged();

private:
    std::string databaseName() const { return databaseFileName(settings_); }
    // This machine's changes of what the table holds and the store does not (or the reverse), kept at once.
    Status reconcile(SyncRound& round, const std::string& storeFile);
    // The profiles given by a joining machine join the other changes, once the journal's entries are made.
    static void takeJoins(SyncRound& round);
    Status keepMachineId(const std::string& machine);
    // The merge's store, staged beside it, takes its place.
    Status promoteMerged();
    std::optional<sync::ChangeKey> storeKey() const;
    // This machine's feed's seal (none: plain), for a folder whose sealed feeds have this header.
    Expected<std::optional<sync::FeedSeal>> feedSeal(std::string_view found);
    // Changes in the folder that claim this machine's id and that its store does not hold as it made them
    // (`claims`): another machine's (its settings copied) or a copy's, never this machine's own. It goes on
    // under a new id, and publishes again under it those of its changes the folder does not hold as made.
    Status takeNewId(SyncRound& round, std::vector<sync::Change> claims,
                     const std::unordered_set<std::string>& heldAsMade, SyncReport& report);
    // Keeps the folder's listing as merged (`merged`, with this machine's feed as it is now) for folderChanged().
    Status noteSeen(const std::string& folder, std::string_view machine, const std::string& merged);

    // The store as merged, kept between saves while its file is as this session left it.
    struct Cache {
        std::string store, machine;
        std::uintmax_t storeSize = 0; // the store's size as this session read or left it
        std::uintmax_t feedSize = 0;  // this machine's feed's, as this session last wrote it (0: not known)
        bool feedSealed = false;
        sync::Hlc lastTime = 0;               // the latest change's time
        std::uint64_t lastSeq = 0;            // this machine's last sequence number
        sync::Merge state;                    // the profiles the store's changes make
        std::vector<sync::Change> unfed;      // stored, not yet in the feed
        std::vector<sync::Change::Seen> seen; // what this machine has merged of the others
    };
    Cache* cache(const std::string& machine);
    // For a sealed database: the changes of the plain feeds of machines it merged before (while the folder was
    // plain) that have no sealed feed yet, added to `read`; returns how many other machines' plain feeds were
    // not taken.
    std::size_t takePlainFeeds(const SyncRound& round, sync::FolderContents& read);
    // The changes a save is about to write, for the folder; `on` is false when it is off.
    struct Staged {
        bool on = false;
        std::string machine, folder;
        std::vector<sync::Change> made;
    };
    void prepare(Staged& out, const std::vector<JournalEntry>& entries, const std::vector<std::uint64_t>& stamps);
    bool store(Staged& out);
    void publish(Staged& out);

    WritableSettings& settings_;
    const ProfileDatabase& database_;
    const ProfileTable& table_;
    const std::function<std::time_t()>& clock_;
    Status status_;
    std::unique_ptr<Cache> cache_;
    std::unique_ptr<sync::FeedKeys> feedKeys_;
    Staged staged_;
    bool mergeTaken_ = false; // the database holds a merge whose store still waits beside the store
};

} // namespace qm
