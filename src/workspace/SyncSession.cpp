// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder: this machine's changes published as a feed, every machine's merged into the profiles.
#include "workspace/SyncSession.h"

#include "io/FileIo.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "sync/Translation.h"
#include "workspace/Workspace.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace qm {

using sync::Change;

namespace {

// How far ahead of this machine's clock a change's time may be, in seconds.
constexpr std::uint64_t kAheadAccepted = std::uint64_t{24} * 3600;

// This machine's clock now, as a change's time (within the times a change can have). It runs on the journal's
// clock, so that a change's place among others follows the time it is shown with.
sync::Hlc wallTime(const std::function<std::time_t()>& now) {
    sync::HlcClock wall([&now] { return sync::millisecondsOfSeconds(now()); });
    return wall.next();
}

// Where the last change of any machine left the clock: every one made here is later. Never more than a day past
// this machine's clock: another machine's clock far ahead does not carry this one's along (the order of changes
// needs no clock to be ahead: it follows what each change had seen).
sync::HlcClock clockAfter(sync::Hlc last, const std::function<std::time_t()>& now) {
    sync::HlcClock clock([&now] { return sync::millisecondsOfSeconds(now()); });
    clock.observe(std::min(last, wallTime(now) + sync::hlcOf(kAheadAccepted * 1000, 0)));
    return clock;
}

sync::Hlc lastTime(const std::vector<Change>& changes) {
    sync::Hlc last = 0;
    for (const Change& c : changes)
        last = std::max(last, c.hlc);
    return last;
}

std::uint64_t lastSeq(const std::vector<Change>& changes, std::string_view machine) {
    std::uint64_t seq = 0;
    for (const Change& c : changes)
        if (c.machine == machine) seq = std::max(seq, c.seq);
    return seq;
}

std::string shortId(std::string_view machine) {
    return std::string(machine.substr(0, 8));
}

std::uintmax_t sizeOf(const std::string& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(pathOf(file), ec);
    return ec ? 0 : size;
}

// One folder, one form: a sealed database's changes never go where they would be read in plain text, and a
// plain database cannot read what the others sealed.
Status formFits(bool sealed, std::size_t plainOthers, std::size_t sealedOthers) {
    if (sealed && plainOthers > 0)
        return Status::failure(Fault::Refused, "the sync folder holds feeds in plain text of machines never merged "
                                               "here, and this database is sealed: a sealed database takes plain "
                                               "feeds only from the machines it shared the folder with before it was "
                                               "sealed (the other machines seal theirs with the same passphrase "
                                               "first)");
    if (!sealed && sealedOthers > 0)
        return Status::failure(Fault::Refused, "the sync folder holds sealed feeds, and this database is not "
                                               "sealed: seal it with the passphrase the other machines use "
                                               "(quillmark-cli seal), then merge");
    return {};
}

// The listing without this machine's feed (and its temporary files), which only this machine changes.
std::string othersOf(const std::string& listing, std::string_view machine) {
    std::string out;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size() - 1;
        const std::string_view line = std::string_view(listing).substr(at, end - at + 1);
        if (line.find(machine) == std::string_view::npos) out.append(line);
        at = end + 1;
    }
    return out;
}

// What a person calls one change: what one action did to one profile (an edit's fields and a Reset's counters
// share their time), never the date scoring stamps, which goes with the score it was stamped for.
class ActionCount {
public:
    void add(const Change& c) {
        if (!c.what.starts_with("maintained.")) seen_.insert(c.machine + ' ' + std::to_string(c.hlc) + ' ' + c.profile);
    }
    std::size_t count() const { return seen_.size(); }

private:
    std::unordered_set<std::string> seen_;
};

// Changes of a profile that no change known here added (its feed has not arrived yet, or they are forged) would
// be entered under no profile: they are left out, not stored, and told; they stay in their feeds and are merged
// once the change that added their profile arrives.
void holdBackUnadded(SyncRound& round, SyncReport& report) {
    std::unordered_set<std::string> added;
    for (const Change& c : round.all)
        if (c.kind == EntryKind::Added || c.kind == EntryKind::Restored) added.insert(c.profile);
    std::map<std::string, std::size_t> left;
    std::erase_if(round.all, [&](const Change& c) {
        if (added.contains(c.profile) || !round.told.erase(sync::idOf(c))) return false;
        ++left[shortId(c.machine)];
        return true;
    });
    for (const auto& [machine, n] : left)
        report.notes.push_back(std::to_string(n) + (n == 1 ? " change" : " changes") + " from machine " + machine +
                               (n == 1 ? " names" : " name") + " a profile that no feed read here added, so " +
                               (n == 1 ? "it was" : "they were") +
                               " left out; merged once the feed that added it arrives in the sync folder");
}

} // namespace

SyncSession::SyncSession(WritableSettings& settings, const ProfileDatabase& database, const ProfileTable& table,
                         const std::function<std::time_t()>& clock)
    : settings_(settings), database_(database), table_(table), clock_(clock) {}

Expected<std::string> SyncSession::machineId() {
    std::string id = settings_.readString(kSyncMachine);
    if (sync::isMachineId(id)) return id;
    id = sync::newMachineId();
    if (Status stored = settings_.writeString(kSyncMachine, id); !stored.ok()) return stored;
    return id;
}

void SyncSession::usePassphrase(std::string_view passphrase, SealCost cost) {
    feedKeys_ = std::make_unique<sync::FeedKeys>(passphrase, cost);
}

std::optional<sync::ChangeKey> SyncSession::storeKey() const {
    const std::shared_ptr<SealKey>& key = database_.sealKey();
    return key ? sync::storeKeyOf(*key) : std::nullopt;
}

Status SyncSession::rekeyStore(const SealKey* previous) {
    const std::string file = sync::storeFileOf(databaseName());
    if (!fileExists(file)) return {};
    const std::optional<sync::ChangeKey> before = previous ? sync::storeKeyOf(*previous) : std::nullopt;
    const std::optional<sync::ChangeKey> after = storeKey();
    Expected<std::vector<Change>> changes = sync::readStore(file, before ? &*before : nullptr);
    Status written = changes.ok() ? sync::writeStore(file, *changes, after ? &*after : nullptr) : changes.status();
    if (written.ok()) return {};
    // The merge refuses a store that does not open, and says how to make it anew from the folder.
    return Status::failure(written.kind(), "the store of the sync folder's changes could not take the new key (" +
                                               written.message() + "); merging is refused until it is made anew");
}

Expected<std::optional<sync::FeedSeal>> SyncSession::feedSeal(std::string_view found) {
    using Seal = std::optional<sync::FeedSeal>;
    if (!database_.sealKey()) return Seal();
    if (!feedKeys_)
        return Status::failure(Fault::Refused, "the database is sealed, and its passphrase was not given in this "
                                               "session, so its sync folder's feeds cannot be sealed");
    Expected<sync::FeedSeal> own = feedKeys_->own(found);
    if (!own.ok()) return own.status();
    return Seal(*own);
}

Status SyncSession::noteSeen(const std::string& folder, std::string_view machine, const std::string& merged) {
    Expected<std::string> now = sync::folderListing(folder);
    if (!now.ok()) return {}; // the next check reads the folder again
    // Unchanged but for this machine's own feed: what the folder holds now is what was merged.
    const std::string seen = othersOf(*now, machine) == othersOf(merged, machine) ? *now : merged;
    return writeFileAtomically(sync::seenFileOf(databaseName()), seen);
}

void SyncSession::rewriteFeed() {
    status_ = {};
    cache_.reset(); // its feed's size and form are this rewrite's
    const std::string where = folder();
    if (where.empty()) return;
    Expected<std::string> machine = machineId();
    if (!machine.ok()) {
        status_ = machine.status();
        return;
    }
    const std::string feed = nameOf(pathOf(where) / pathOf(sync::feedNameOf(*machine)));
    if (!fileExists(feed)) return; // none yet: the next publishing writes it in this form
    const sync::FolderForms forms = sync::formsIn(where, *machine);
    if (!database_.sealKey() && forms.sealedOthers > 0) {
        status_ = Status::failure(Fault::Refused,
                                  "this machine's feed stays sealed in the sync folder, where the other machines' "
                                  "feeds are sealed: a plain database's changes are never written there in plain "
                                  "text; seal this database with the passphrase they use to publish and merge again");
        return;
    }
    const std::optional<sync::ChangeKey> key = storeKey();
    const std::string storeFile = sync::storeFileOf(databaseName());
    Expected<std::vector<Change>> all = sync::readStore(storeFile, key ? &*key : nullptr);
    if (all.ok() && !fileExists(storeFile)) {
        // No store (moved away): written from nothing the feed would lose this machine's changes. A plain feed
        // is read for them; a sealed one, under a key this database may no longer hold, stays as it is.
        Expected<std::string> start = readFileStart(feed, 200);
        if (!start.ok() || start->substr(0, start->find('\n')).ends_with(" sealed")) {
            status_ = Status::failure(Fault::Refused, "this machine's feed in the sync folder stays as it was: the "
                                                      "store of the sync folder's changes is missing, so it cannot "
                                                      "be written again; merge to make the store anew");
            return;
        }
        Expected<sync::FolderContents> plain = sync::readFolder(where, *machine, nullptr);
        if (plain.ok()) std::erase_if(plain->changes, [&](const Change& c) { return c.machine != *machine; });
        all = plain.ok() ? Expected<std::vector<Change>>(std::move(plain->changes)) : plain.status();
    }
    Expected<std::optional<sync::FeedSeal>> seal = feedSeal(forms.sealHeader);
    status_ = !all.ok()    ? all.status()
              : !seal.ok() ? seal.status()
                           : sync::writeFeed(where, *machine, *all, *seal ? &**seal : nullptr);
    if (!status_.ok())
        status_ = Status::failure(status_.kind(), "this machine's feed in the sync folder could not be written again " +
                                                      std::string(database_.sealKey() ? "sealed" : "in plain text") +
                                                      " (" + status_.message() + "); the next merge writes it again");
}

bool SyncSession::folderChanged() const {
    const std::string where = folder();
    if (where.empty()) return false;
    Expected<std::string> listing = sync::folderListing(where);
    if (!listing.ok()) return true; // told by the merge
    Expected<std::string> seen = readWholeFile(sync::seenFileOf(databaseName()));
    // No store: a merge makes it, and gives what this machine holds.
    return !seen.ok() || *seen != *listing || !fileExists(sync::storeFileOf(databaseName()));
}

// The store as merged, kept between saves while its file is as this session left it: a save publishes a few
// changes, and reading and replaying every change known for each of them would make each save slower with
// every change ever made.
SyncSession::Cache* SyncSession::cache(const std::string& machine) {
    const std::string store = sync::storeFileOf(databaseName());
    if (cache_ && cache_->store == store && cache_->machine == machine && cache_->storeSize == sizeOf(store))
        return cache_.get();
    cache_.reset();
    if (mergeTaken_) // a merge's store still waits to take the store's place: this one is behind the database
        if (Status settled = settle(); !settled.ok()) {
            status_ = settled;
            return nullptr;
        }
    const std::optional<sync::ChangeKey> key = storeKey();
    if (!fileExists(store)) {
        // None yet, or taken away. The others' changes are not the store's until a merge puts them in the table.
        // Changes under this machine's id in the folder cannot be told from another's without the store (a
        // machine with its settings copied, a file made to look like its feed): the merge decides, and until it
        // has, a save publishes nothing (what it changed, the merge gives; folderChanged() asks for it).
        Expected<sync::FolderContents> folderNow =
            sync::readFolder(folder(), machine, database_.sealKey() ? feedKeys_.get() : nullptr);
        if (!folderNow.ok()) {
            status_ = folderNow.status();
            return nullptr;
        }
        if (std::any_of(folderNow->changes.begin(), folderNow->changes.end(),
                        [&](const Change& c) { return c.machine == machine; })) {
            status_ = Status::failure(Fault::NotFound, "the store of the sync folder's changes is not here, and the "
                                                       "folder holds changes under this machine's id: the next merge "
                                                       "decides whose they are and publishes this machine's changes");
            return nullptr;
        }
        if (Status kept = sync::writeStore(store, {}, key ? &*key : nullptr); !kept.ok()) {
            status_ = kept;
            return nullptr;
        }
    }
    // Applied as they are read, in the store's order (the one order): a save needs room for the profiles, not
    // for every change ever made.
    auto made = std::make_unique<Cache>();
    std::map<std::string, std::uint64_t> seen;
    std::vector<Change> batch; // a few thousand at a time, never parting the two names of one edit
    auto isName = [](const Change& c) { return c.what == "firstNames" || c.what == "lastName"; };
    const Status read = sync::forEachStored(store, key ? &*key : nullptr, [&](Change&& c) {
        made->lastTime = std::max(made->lastTime, c.hlc);
        if (c.machine == machine)
            made->lastSeq = std::max(made->lastSeq, c.seq);
        else
            seen[c.machine] = std::max(seen[c.machine], c.seq);
        if (batch.size() >= 4096 && !isName(batch.back())) {
            made->state.apply(batch);
            batch.clear();
        }
        batch.push_back(std::move(c));
    });
    made->state.apply(batch);
    if (!read.ok()) {
        status_ = read;
        return nullptr;
    }
    made->store = store;
    made->machine = machine;
    made->storeSize = sizeOf(store);
    for (const auto& [other, seq] : seen)
        made->seen.push_back({other, seq});
    cache_ = std::move(made);
    return cache_.get();
}

// The changes of a save's entries, each under the profile's id in the folder.
void SyncSession::prepare(Staged& out, const std::vector<JournalEntry>& entries,
                          const std::vector<std::uint64_t>& stamps) {
    out = Staged{};
    if (entries.empty()) return;
    out.folder = folder();
    if (out.folder.empty()) return;
    status_ = {};
    Expected<std::string> machine = machineId();
    if (!machine.ok()) {
        status_ = machine.status();
        return;
    }
    Cache* known = cache(*machine);
    if (!known) return;
    out.on = true;
    out.machine = known->machine;
    sync::HlcClock clock = clockAfter(known->lastTime, clock_);
    std::uint64_t seq = known->lastSeq;
    // Applied to the cache's profiles as they are made: a save that fails drops the cache.
    out.made = sync::changesOfEntries(entries, stamps, table_, known->state, {out.machine, clock, seq, known->seen});
}

// The changes join the store, at its end.
bool SyncSession::store(Staged& out) {
    if (!out.on || out.made.empty() || !cache_) return false;
    Cache& known = *cache_;
    const std::optional<sync::ChangeKey> key = storeKey();
    status_ = sync::addToStore(known.store, out.made, key ? &*key : nullptr);
    if (!status_.ok()) {
        cache_.reset(); // the store is as it was, or holds a part the next read leaves out
        return false;
    }
    known.storeSize = sizeOf(known.store);
    known.lastTime = std::max(known.lastTime, out.made.back().hlc);
    known.lastSeq = out.made.back().seq;
    known.unfed.insert(known.unfed.end(), out.made.begin(), out.made.end());
    return true;
}

// After the save: what the store holds that the feed does not yet, at the feed's end.
void SyncSession::publish(Staged& out) {
    if (!out.on || !cache_ || cache_->unfed.empty()) return;
    Cache& known = *cache_;
    const std::optional<sync::ChangeKey> key = storeKey();
    const sync::FolderForms forms = sync::formsIn(out.folder, out.machine);
    Expected<std::optional<sync::FeedSeal>> seal = feedSeal(forms.sealHeader);
    Expected<std::string> seen = readWholeFile(sync::seenFileOf(databaseName()));
    const std::string feed = nameOf(pathOf(out.folder) / pathOf(sync::feedNameOf(out.machine)));
    // A sealed database's feed is sealed whatever the others' are: plain feeds of machines not yet sealed do not
    // keep it from publishing.
    if (Status form = formFits(database_.sealKey() != nullptr, 0, forms.sealedOthers); !form.ok()) {
        status_ = Status::failure(form.kind(), form.message() + "; the changes wait here until it can be");
    } else if (!seal.ok()) {
        status_ = seal.status();
    } else if (known.feedSize != 0 && sizeOf(feed) == known.feedSize && known.feedSealed == seal->has_value()) {
        // The feed is as this session wrote it: the new changes go after it.
        status_ = sync::addToFeed(feed, out.machine, known.unfed, *seal ? &**seal : nullptr);
    } else {
        // Else it is read and written whole (taken out of the folder, cut by a sync tool, or another form).
        Expected<std::vector<Change>> all = sync::readStore(known.store, key ? &*key : nullptr);
        status_ = all.ok() ? sync::writeFeed(out.folder, out.machine, *all, *seal ? &**seal : nullptr) : all.status();
    }
    known.feedSize = status_.ok() ? sizeOf(feed) : 0;
    known.feedSealed = seal.ok() && seal->has_value();
    if (status_.ok()) known.unfed.clear();
    // A save publishes without merging: the folder is as seen before but for this machine's feed, which the
    // next command need not read.
    if (status_.ok() && seen.ok()) (void)noteSeen(out.folder, out.machine, *seen); // a shortcut only
}

void SyncSession::stage(const std::vector<JournalEntry>& entries, const std::vector<std::uint64_t>& stamps) {
    prepare(staged_, entries, stamps);
    store(staged_);
}

void SyncSession::publishStaged() {
    publish(staged_);
    staged_ = Staged{};
}

void SyncSession::publishNote(const JournalEntry& note, std::uint64_t stamp) {
    Staged one;
    prepare(one, {note}, {stamp});
    if (store(one)) publish(one);
}

Status SyncSession::readFolder(SyncRound& round, SyncReport& report) {
    cache_.reset(); // the merge reads the store whole, and writes it anew
    // A merge's store that has not taken its place yet comes first: merged again, its changes would be entered
    // in the journal twice.
    if (Status settled = settle(); !settled.ok())
        return Status::failure(settled.kind(), settled.message() + "; nothing was merged");
    round.folder = folder();
    if (round.folder.empty())
        return Status::failure(Fault::Refused, "no sync folder is set (quillmark-cli config SyncFolder PATH)");
    Expected<std::string> machine = machineId();
    if (!machine.ok()) return machine.status();
    round.machine = *machine;
    Expected<std::string> listed = sync::folderListing(round.folder);
    round.listingBefore = listed.ok() ? *listed : std::string();
    const bool sealed = database_.sealKey() != nullptr;
    if (sealed && !feedKeys_)
        return Status::failure(Fault::Refused, "the database is sealed, and its passphrase was not given in this "
                                               "session, so its sync folder cannot be opened");
    Expected<sync::FolderContents> read =
        sync::readFolder(round.folder, round.machine, sealed ? feedKeys_.get() : nullptr);
    if (!read.ok()) return read.status();
    const std::size_t plainLeft = sealed && read->plainFeeds > 0 ? takePlainFeeds(round, *read) : read->plainFeeds;
    if (Status form = formFits(sealed, plainLeft, read->sealedFeeds); !form.ok())
        return Status::failure(form.kind(), form.message() + "; nothing was merged or published");
    // A machine that shares the folder already merges what opens when another's passphrase changed (it is told
    // what to do); one that would join it under another passphrase than the others' is refused.
    const bool member = fileExists(nameOf(pathOf(round.folder) / pathOf(sync::feedNameOf(round.machine))));
    if (!read->notOpened.empty() && !member) {
        std::string which;
        for (const std::string& f : read->notOpened)
            which += (which.empty() ? "" : "; ") + f;
        return Status::failure(Fault::Refused, "a feed in the sync folder does not open (" + which +
                                                   "): every machine seals with the same passphrase; nothing was "
                                                   "merged");
    }
    for (const std::string& f : read->notOpened)
        report.notes.push_back("a feed in the sync folder does not open with this database's passphrase (" + f +
                               "), so its changes were not merged: when that machine's passphrase was changed, "
                               "give this database the new one (unseal it, then seal it with the new passphrase) "
                               "and merge again; the other feeds were merged");
    for (const std::string& name : read->damaged)
        report.notes.push_back("the feed \"" + name +
                               "\" ends in a change cut off or damaged; what comes before it is merged");
    for (const std::string& why : read->unreadable)
        report.notes.push_back("a feed in the sync folder could not be read, so nothing of it was merged: " + why);
    for (const std::string& why : read->leftOut)
        report.notes.push_back("a feed in the sync folder was merged without some of its changes: " + why);
    report.feedsNotRead += read->unreadable.size() + read->leftOut.size();
    round.read = std::move(*read);
    return {};
}

std::size_t SyncSession::takePlainFeeds(const SyncRound& round, sync::FolderContents& read) {
    const std::optional<sync::ChangeKey> key = storeKey();
    Expected<std::vector<Change>> store = sync::readStore(sync::storeFileOf(databaseName()), key ? &*key : nullptr);
    Expected<sync::FolderContents> plain = sync::readFolder(round.folder, round.machine, nullptr);
    if (!store.ok() || !plain.ok()) return read.plainFeeds; // refused, and told by the merge's own reading
    // The plain changes were in the folder for anyone to read before: reading them shows nothing new, and what this
    // machine makes of them is stored and published sealed. A machine never merged here is not taken in plain
    // text (anyone who writes to the folder could make one up), nor one whose feed is sealed now.
    // Merged here: a machine of a change in the store, or one whose feed was in the folder at the last merge.
    std::unordered_set<std::string> known, sealedNow, left;
    for (const Change& c : *store)
        known.insert(c.machine);
    for (const Change& c : read.changes)
        sealedNow.insert(c.machine);
    const Expected<std::string> seen = readWholeFile(sync::seenFileOf(databaseName()));
    auto merged = [&](const std::string& machine) {
        return known.contains(machine) ||
               (seen.ok() && seen->find(' ' + sync::feedNameOf(machine) + '\n') != std::string::npos);
    };
    for (Change& c : plain->changes) {
        if (c.machine == round.machine || sealedNow.contains(c.machine)) continue;
        if (!merged(c.machine)) {
            left.insert(c.machine);
            continue;
        }
        read.changes.push_back(std::move(c));
    }
    read.damaged.insert(read.damaged.end(), plain->damaged.begin(), plain->damaged.end());
    return left.size();
}

Status SyncSession::combineChanges(
    SyncRound& round, SyncReport& report,
    const std::function<std::optional<ProfileRecord>(const std::string&, const std::string&)>& held) {
    const std::string storeFile = sync::storeFileOf(databaseName());
    const std::optional<sync::ChangeKey> key = storeKey();
    std::string leftOut;
    Expected<std::vector<Change>> store = sync::readStore(storeFile, key ? &*key : nullptr, nullptr, &leftOut);
    if (!leftOut.empty())
        report.notes.push_back("the store of the sync folder's changes (" + storeFile +
                               ") is merged without some of its changes, which are dropped from it: " + leftOut);
    if (!store.ok()) {
        // Made anew from the folder it would lose this machine's changes that are not in its feed yet, and the
        // merge would take them out of the profiles: nothing is merged until a person decides.
        return Status::failure(
            store.kind() == Fault::NotFound ? Fault::Unreadable : store.kind(),
            "the store of the sync folder's changes could not be read (" + store.message() +
                "), so nothing was merged; to make it anew from the folder, move " + storeFile +
                " away and merge again (a change of this machine that is not yet in its feed is then lost)");
    }
    round.all = std::move(*store);
    round.joining = round.all.empty();
    if (!round.joining)
        if (Status own = reconcile(round, storeFile); !own.ok()) return own;
    std::unordered_map<std::string, std::size_t> known; // by id, where it is in `all`
    for (std::size_t i = 0; i < round.all.size(); ++i)
        known.emplace(sync::idOf(round.all[i]), i);
    // A clock far ahead is told, once a machine: its changes are ordered by what they had seen (sync::sortChanges)
    // whatever their times say, and this machine's clock does not follow them (clockAfter).
    const sync::Hlc latest = wallTime(clock_) + sync::hlcOf(kAheadAccepted * 1000, 0);
    std::map<std::string, std::size_t> ahead;
    for (const Change& c : round.read.changes)
        if (c.hlc > latest && c.machine != round.machine && !known.contains(sync::idOf(c))) ++ahead[c.machine];
    for (const auto& [machine, n] : ahead)
        report.notes.push_back("machine " + shortId(machine) +
                               " stamps its changes more than a day ahead of this "
                               "machine's clock (" +
                               std::to_string(n) + (n == 1 ? " change" : " changes") +
                               "): they are ordered by what it had seen, never before a change made after them");
    // A change that claims this machine's id is its own only when its store holds it as it was made.
    std::vector<Change> claims;
    std::unordered_set<std::string> heldAsMade;
    for (Change& c : round.read.changes) {
        std::string id = sync::idOf(c);
        if (c.machine == round.machine) {
            auto it = known.find(id);
            if (it != known.end() && sync::sameChange(round.all[it->second], c)) {
                round.fed.insert(id);
                heldAsMade.insert(std::move(id));
            } else {
                claims.push_back(std::move(c));
            }
            continue;
        }
        if (!known.emplace(id, round.all.size()).second) continue;
        round.told.insert(id);
        round.all.push_back(std::move(c));
    }
    std::vector<Change>().swap(round.read.changes); // moved into `all`: its room goes too
    if (!claims.empty())
        if (Status taken = takeNewId(round, std::move(claims), heldAsMade, report); !taken.ok()) return taken;
    holdBackUnadded(round, report);
    sync::sortChanges(round.all);
    round.merged.apply(round.all, &round.told, &round.applied);
    // The journal here tells what changed here: this machine's table before and after each change taken in.
    sync::restateHere(round.merged, round.all, round.told, round.applied, held);
    std::map<std::string, ActionCount> arrived;
    for (const sync::Applied& a : round.applied)
        arrived[shortId(a.change->machine)].add(*a.change);
    for (const auto& [machine, actions] : arrived) {
        if (actions.count() == 0) continue;
        report.byMachine[machine] = actions.count();
        report.arrived += actions.count();
    }
    return {};
}

Status SyncSession::takeNewId(SyncRound& round, std::vector<Change> claims,
                              const std::unordered_set<std::string>& heldAsMade, SyncReport& report) {
    // Kept with the settings only as the store is written (writeStoreAndFeed), so that a stop before leaves the
    // store and the id as they were, and the next merge finds the same.
    const std::string fresh = sync::newMachineId();
    const std::string old = round.machine;
    std::unordered_set<std::string> claimed;
    for (const Change& c : claims)
        claimed.insert(sync::idOf(c));
    // This machine's changes that the folder holds as it made them stay as they are: every machine reads them
    // there. The others are published again under the new id: those the folder does not hold (not published
    // yet, or its feed replaced by the other machine's under the same name) and those whose id the folder gives
    // another change (a machine may have taken that one in their place). They leave the store under the old id,
    // so that this machine counts each once.
    // A profile this machine added goes with its add: every change of it here is published again too, under the
    // profile's new id (the old one may name the other machine's profile now).
    std::vector<Change> kept, own;
    kept.reserve(round.all.size());
    for (Change& c : round.all)
        (c.machine == old ? own : kept).push_back(std::move(c));
    std::sort(own.begin(), own.end(), [](const Change& a, const Change& b) { return a.seq < b.seq; });
    std::unordered_map<std::string, std::string> renamed; // this machine's changes published again: old id to new
    std::uint64_t seq = 0;
    for (Change& c : own) {
        std::string id = sync::idOf(c);
        const auto profile = renamed.find(c.profile);
        if (heldAsMade.contains(id) && !claimed.contains(id) && profile == renamed.end()) {
            kept.push_back(std::move(c));
            continue;
        }
        // Where the folder holds both this change and another of its number (a machine with the same id), that
        // machine finds this one as this one found it, and publishes its own again under a new id: the old
        // number stays taken here by a placeholder that changes nothing, so that the other's change is counted
        // once, from there.
        const bool bothInFolder = heldAsMade.contains(id) && claimed.contains(id);
        Change placeholder;
        placeholder.machine = old;
        placeholder.seq = c.seq;
        placeholder.hlc = c.hlc;
        placeholder.kind = EntryKind::Note;
        placeholder.profile = id;
        placeholder.firstNames = "-";
        placeholder.time = c.time;
        c.machine = fresh;
        c.seq = ++seq;
        std::string now = sync::idOf(c);
        if (profile != renamed.end())
            c.profile = profile->second;
        else if (c.profile == id) // the add of a profile: named by itself
            c.profile = now;
        renamed.emplace(std::move(id), std::move(now));
        kept.push_back(std::move(c));
        if (bothInFolder) kept.push_back(std::move(placeholder));
    }
    round.all = std::move(kept);
    // The claims are another machine's changes, told as any other's. (Where this machine's store was made anew
    // by the merge, they may be its own earlier ones: then its journal tells them again, from the old id, rather
    // than leave out the history of a machine that had its settings copied.)
    std::unordered_set<std::string> ids;
    for (const Change& c : round.all)
        ids.insert(sync::idOf(c));
    for (Change& c : claims) {
        std::string id = sync::idOf(c);
        if (!ids.insert(id).second) continue;
        round.told.insert(std::move(id));
        round.all.push_back(std::move(c));
    }
    round.machine = fresh;
    round.fed.clear();
    std::string note = "this machine's id " + old + " turned up in the sync folder in changes it did not make " +
                       "(another machine has it too, its settings copied, or this machine's store was made anew): " +
                       "it goes on as " + fresh;
    if (seq > 0)
        note += ", and published " + std::to_string(seq) + (seq == 1 ? " change" : " changes") +
                " of its own again under it";
    report.notes.push_back(std::move(note));
    return {};
}

void SyncSession::joinProfiles(SyncRound& round, const ProfileTable& table, SyncReport& report) {
    if (!round.joining) return; // since, what the table holds is given as it changes (reconcile)
    sync::HlcClock clock = clockAfter(lastTime(round.all), clock_);
    std::uint64_t seq = lastSeq(round.all, round.machine);
    const sync::Hlc joinTime = clock.next();
    const std::vector<Change::Seen> seen = sync::seenIn(round.all, round.machine);
    for (std::int32_t slot : table.usedSlots()) {
        const ProfileRecord r = table.getProfile(slot);
        // A profile of names the folder holds is joined with it (counters by the larger value, facts filled where
        // unset); names it knew and no longer holds are its to tell: another machine deleted or renamed that
        // profile, and a copy of an older database must not bring it back.
        if (!round.merged.named(textOf(r.firstNames), textOf(r.lastName)) &&
            round.merged.knew(textOf(r.firstNames), textOf(r.lastName)))
            continue;
        Change c;
        c.seen = seen;
        c.machine = round.machine;
        c.seq = ++seq;
        c.hlc = joinTime;
        c.kind = EntryKind::Added;
        c.profile = sync::idOf(c);
        c.what = std::string(sync::kJoined);
        c.firstNames = std::string(textOf(r.firstNames));
        c.lastName = std::string(textOf(r.lastName));
        appendLine(c.record, r);
        c.time = journalTime(clock_());
        round.joins.push_back(std::move(c));
    }
    // Apart from `all` until the journal's entries are made: `applied` points into it.
    round.merged.apply(round.joins);
    report.joined = round.joins.size();
}

namespace {

// The digest of a table's profiles in their slots, as the database file holds them.
std::string tableDigest(const ProfileTable& table) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    for (std::int32_t slot : table.usedSlots()) {
        const std::string head = std::to_string(slot) + ':';
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(head.data()), head.size());
        const std::string_view line = table.storedLine(slot);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(line.data()), line.size());
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("\n"), 1);
    }
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_final(&state, out, sizeof out);
    char hex[2 * sizeof out + 1];
    return sodium_bin2hex(hex, sizeof hex, out, sizeof out);
}

} // namespace

void SyncSession::takeJoins(SyncRound& round) {
    round.applied.clear(); // pointed into `all`: the journal's entries are made by now
    round.all.insert(round.all.end(), std::make_move_iterator(round.joins.begin()),
                     std::make_move_iterator(round.joins.end()));
    round.joins.clear();
}

Status SyncSession::reconcile(SyncRound& round, const std::string& storeFile) {
    sync::sortChanges(round.all); // sorted again with the folder's: their order is the one order
    sync::Merge state;
    state.apply(round.all);
    sync::HlcClock clock = clockAfter(lastTime(round.all), clock_);
    std::uint64_t seq = lastSeq(round.all, round.machine);
    const std::vector<Change::Seen> seen = sync::seenIn(round.all, round.machine);
    std::vector<Change> own =
        sync::changesOfTable(table_, state, {round.machine, clock, seq, seen}, journalTime(clock_()));
    if (own.empty()) return {};
    // Stored at once: a stop after this finds the table and the store alike, and gives nothing twice.
    const std::optional<sync::ChangeKey> key = storeKey();
    if (Status stored = sync::addToStore(storeFile, own, key ? &*key : nullptr); !stored.ok())
        return Status::failure(stored.kind(), "what this database holds that the sync folder was not told could "
                                              "not be kept with its changes (" +
                                                  stored.message() + "), so nothing was merged");
    round.all.insert(round.all.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return {};
}

Status SyncSession::stageStore(SyncRound& round, const ProfileTable& merged) {
    const std::string database = databaseName();
    takeJoins(round);
    const std::optional<sync::ChangeKey> key = storeKey();
    // The digest, then the machine's id the merged store's changes are under (a new one, when the merge took one).
    Status written = writeFileAtomically(syncMergedTableFileOf(database), tableDigest(merged) + '\n' + round.machine);
    if (written.ok()) written = sync::writeStore(syncMergedFileOf(database), round.all, key ? &*key : nullptr);
    round.storeStaged = written.ok();
    return written;
}

Status SyncSession::promoteMerged() {
    const std::string database = databaseName();
    std::error_code ec;
    std::filesystem::rename(pathOf(syncMergedFileOf(database)), pathOf(sync::storeFileOf(database)), ec);
    if (ec)
        return Status::failure(Fault::WriteFailed, "the store of the sync folder's changes could not take the merge's "
                                                   "(" +
                                                       ec.message() + "); it does at the next start");
    afterDurableWrite();
    std::filesystem::remove(pathOf(syncMergedTableFileOf(database)), ec);
    return {};
}

Status SyncSession::settle() {
    const std::string database = databaseName();
    const bool staged = fileExists(syncMergedFileOf(database));
    if (!staged && !fileExists(syncMergedTableFileOf(database))) {
        mergeTaken_ = false;
        return {};
    }
    cache_.reset();
    Expected<std::string> table = readWholeFile(syncMergedTableFileOf(database), 1024);
    const std::size_t line = table.ok() ? table->find('\n') : std::string::npos;
    const std::string digest = line != std::string::npos ? table->substr(0, line) : std::string();
    const std::string machine = line != std::string::npos ? table->substr(line + 1) : std::string();
    const bool whole = staged && sync::isMachineId(machine);
    if (mergeTaken_ && !whole)
        return Status::failure(Fault::Unreadable, "the store of the last merge, which the database holds, cannot take "
                                                  "the store's place: " +
                                                      (table.ok() ? syncMergedFileOf(database) + " is missing or "
                                                                                                 "damaged"
                                                                  : table.message()));
    if (mergeTaken_ || (whole && digest == tableDigest(table_))) {
        // The database took the merge: so does the store, under the id its changes are under.
        mergeTaken_ = true; // from now on whatever the table holds
        if (Status kept = keepMachineId(machine); !kept.ok()) return kept;
        Status promoted = promoteMerged();
        if (promoted.ok()) mergeTaken_ = false;
        return promoted;
    }
    dropMerged(); // it did not: the merge is made again from the folder
    return {};
}

void SyncSession::dropMerged() {
    const std::string database = databaseName();
    std::error_code ec;
    std::filesystem::remove(pathOf(syncMergedFileOf(database)), ec);
    std::filesystem::remove(pathOf(syncMergedTableFileOf(database)), ec);
}

// A new id taken by a merge (takeNewId) is kept before the store that holds its changes takes the store's place.
Status SyncSession::keepMachineId(const std::string& machine) {
    if (settings_.readString(kSyncMachine) == machine) return {};
    cache_.reset();
    if (Status kept = settings_.writeString(kSyncMachine, machine); !kept.ok())
        return Status::failure(kept.kind(), "this machine's new id could not be kept (" + kept.message() +
                                                "); the next merge takes one again");
    return {};
}

Status SyncSession::writeStoreAndFeed(SyncRound& round, SyncReport& report) {
    if (Status kept = keepMachineId(round.machine); !kept.ok()) return kept;
    takeJoins(round);
    std::vector<Change>& all = round.all;
    // (A stop before this merges the same changes again at the next use, and gives again what this machine held.)
    ActionCount mine; // of this machine's, those its feed did not hold
    for (const Change& c : all)
        if (c.machine == round.machine && !round.fed.contains(sync::idOf(c))) mine.add(c);
    const std::optional<sync::ChangeKey> key = storeKey();
    const std::string storeFile = sync::storeFileOf(databaseName());
    if (round.storeStaged) mergeTaken_ = true; // the database holds it: only the store's place is still to take
    if (Status stored = round.storeStaged ? promoteMerged() : sync::writeStore(storeFile, all, key ? &*key : nullptr);
        !stored.ok())
        return stored;
    mergeTaken_ = false;
    report.published = mine.count();
    Expected<std::optional<sync::FeedSeal>> seal = feedSeal(sync::formsIn(round.folder, round.machine).sealHeader);
    if (Status fed =
            seal.ok() ? sync::writeFeed(round.folder, round.machine, all, *seal ? &**seal : nullptr) : seal.status();
        !fed.ok())
        return fed;
    // What was merged is what the folder held before it was read, with this machine's feed as written now: a
    // file that came meanwhile is seen as new by the next check.
    if (Status kept = noteSeen(round.folder, round.machine, round.listingBefore); !kept.ok())
        report.notes.push_back("the list of what was merged could not be kept: " + kept.message());
    return {};
}

} // namespace qm
