// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder: this machine's changes published as a feed, every machine's merged into the profiles.
#include "workspace/Workspace.h"

#include "io/FileIo.h"
#include "journal/JournalLabel.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"
#include "sync/Merge.h"
#include "sync/SyncFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_set>

namespace qm {

using sync::Change;

namespace {

void sortChanges(std::vector<Change>& changes) {
    std::sort(changes.begin(), changes.end(), sync::appliedBefore);
}

// Where the last change of any machine left the clock: every one made here is later. It runs on the journal's
// clock, so that a change's place among others follows the time it is shown with.
sync::HlcClock clockAfter(sync::Hlc last, const std::function<std::time_t()>& now) {
    sync::HlcClock clock([&now] { return static_cast<std::uint64_t>(now()) * 1000; });
    clock.observe(last);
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

std::string lineOf(const ProfileRecord& r) {
    std::string line;
    appendLine(line, r);
    return line;
}

std::string shortId(std::string_view machine) {
    return std::string(machine.substr(0, 8));
}

// A change of this machine, the next of its sequence.
Change ownChange(const std::string& machine, std::uint64_t& seq, sync::Hlc time, EntryKind kind) {
    Change c;
    c.machine = machine;
    c.seq = ++seq;
    c.hlc = time;
    c.kind = kind;
    return c;
}

} // namespace

std::optional<sync::ChangeKey> Workspace::storeKey() const {
    const std::shared_ptr<SealKey>& key = database_.sealKey();
    return key ? sync::storeKeyOf(*key) : std::nullopt;
}

Status Workspace::rekeyStore(const SealKey* previous) {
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

Expected<std::optional<std::pair<std::string, sync::ChangeKey>>> Workspace::feedSeal(std::string_view found) {
    using Seal = std::optional<std::pair<std::string, sync::ChangeKey>>;
    if (!database_.sealKey()) return Seal();
    if (!feedKeys_)
        return Status::failure(Fault::Refused, "the database is sealed, and its passphrase was not given in this "
                                               "session, so its sync folder's feeds cannot be sealed");
    Expected<std::pair<std::string, sync::ChangeKey>> own = feedKeys_->own(found);
    if (!own.ok()) return own.status();
    return Seal(*own);
}

namespace {
// One folder, one form: a sealed database's changes never go where they would be read in plain text, and a
// plain database cannot read what the others sealed.
Status formFits(bool sealed, std::size_t plainOthers, std::size_t sealedOthers) {
    if (sealed && plainOthers > 0)
        return Status::failure(Fault::Refused, "the sync folder holds feeds in plain text, and this database is "
                                               "sealed: a sealed database joins only a folder of sealed feeds (the "
                                               "other machines seal theirs with the same passphrase first)");
    if (!sealed && sealedOthers > 0)
        return Status::failure(Fault::Refused, "the sync folder holds sealed feeds, and this database is not "
                                               "sealed: seal it with the passphrase the other machines use "
                                               "(quillmark-cli seal), then merge");
    return {};
}
} // namespace

std::string syncSummaryOf(const SyncReport& report) {
    auto counted = [](std::size_t n, std::string_view one, std::string_view many) {
        return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
    };
    std::string line;
    if (report.arrived == 0) {
        line = "nothing new from other machines";
    } else {
        line = counted(report.arrived, "change", "changes") + " from " +
               counted(report.byMachine.size(), "machine", "machines") + ":";
        const char* separator = " ";
        for (const auto& [machine, count] : report.byMachine) {
            line += separator + machine + " (" + std::to_string(count) + ')';
            separator = ", ";
        }
    }
    if (report.published > 0)
        line += "; published " + counted(report.published, "change", "changes") + " of this machine";
    if (report.joined > 0) line += " (" + counted(report.joined, "profile", "profiles") + " it held)";
    return line;
}

std::string homeFolder() {
    std::string home = environmentValue("HOME");
    return home.empty() ? environmentValue("USERPROFILE") : home;
}

Expected<std::string> syncFolderPathOf(std::string_view typed) {
    std::string path(typed);
    // "~" alone or followed by a separator; "~name" (another user's home) is left as typed.
    if (typed.starts_with('~') && (typed.size() == 1 || typed[1] == '/' || typed[1] == '\\'))
        if (const std::string home = homeFolder(); !home.empty()) path = home + path.substr(1);
    if (fileKindOf(path) != FileKind::Folder)
        return Status::failure(Fault::NotFound, "\"" + std::string(typed) + "\" is not a folder");
    std::error_code ec;
    std::string folder = nameOf(std::filesystem::absolute(pathOf(path), ec).lexically_normal());
    if (ec) return Status::failure(Fault::Unreadable, ec.message());
    if (folder.size() > kMaxSettingBytes) return Status::failure(Fault::Invalid, folder);
    return folder;
}

Expected<std::string> Workspace::machineId() {
    std::string id = settings_->readString(kSyncMachine);
    if (sync::isMachineId(id)) return id;
    id = sync::newMachineId();
    if (Status stored = settings_->writeString(kSyncMachine, id); !stored.ok()) return stored;
    return id;
}

namespace {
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
} // namespace

Status Workspace::noteSeen(const std::string& folder, std::string_view machine, const std::string& merged) {
    Expected<std::string> now = sync::folderListing(folder);
    if (!now.ok()) return {}; // the next check reads the folder again
    // Unchanged but for this machine's own feed: what the folder holds now is what was merged.
    const std::string seen = othersOf(*now, machine) == othersOf(merged, machine) ? *now : merged;
    return writeFileAtomically(sync::seenFileOf(databaseName()), seen);
}

void Workspace::publishNote(const JournalEntry& note) {
    Publishing publishing;
    preparePublishing(publishing, {note}, {table_.stamp(note.slot)});
    if (storeChanges(publishing)) publish(publishing);
}

bool Workspace::syncFolderChanged() const {
    const std::string folder = syncFolder();
    if (folder.empty()) return false;
    Expected<std::string> listing = sync::folderListing(folder);
    if (!listing.ok()) return true; // told by the merge
    Expected<std::string> seen = readWholeFile(sync::seenFileOf(databaseName()));
    return !seen.ok() || *seen != *listing;
}

namespace {
std::uintmax_t sizeOf(const std::string& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(pathOf(file), ec);
    return ec ? 0 : size;
}
} // namespace

// The store as merged, kept between saves while its file is as this workspace left it: a save publishes a few
// changes, and reading and replaying every change known for each of them would make each save slower with
// every change ever made.
Workspace::SyncCache* Workspace::syncCache(const std::string& folder, const std::string& machine) {
    const std::string store = sync::storeFileOf(databaseName());
    if (syncCache_ && syncCache_->store == store && syncCache_->machine == machine &&
        syncCache_->storeSize == sizeOf(store))
        return syncCache_.get();
    syncCache_.reset();
    const std::optional<sync::ChangeKey> key = storeKey();
    bool cut = false;
    Expected<std::vector<Change>> known = sync::readStore(store, key ? &*key : nullptr, &cut);
    if (!known.ok()) {
        syncStatus_ = known.status();
        return nullptr;
    }
    // A change added after a cut-off end would never be read back: the store is written whole without it.
    if (cut) {
        if (Status whole = sync::writeStore(store, *known, key ? &*key : nullptr); !whole.ok()) {
            syncStatus_ = whole;
            return nullptr;
        }
    }
    if (!fileExists(store)) {
        // None yet, or taken away: what the folder holds is what is known, this machine's own feed included, so
        // that its numbering goes on where the feed left it and the profiles are found as the others know them.
        Expected<sync::FolderContents> folderNow =
            sync::readFolder(folder, machine, database_.sealKey() ? feedKeys_.get() : nullptr);
        if (!folderNow.ok()) { // made from nothing, this machine's numbering would start again
            syncStatus_ = folderNow.status();
            return nullptr;
        }
        std::unordered_set<std::string> ids;
        for (Change& c : folderNow->changes)
            if (ids.insert(sync::idOf(c)).second) known->push_back(std::move(c));
        if (Status kept = sync::writeStore(store, *known, key ? &*key : nullptr); !kept.ok()) {
            syncStatus_ = kept;
            return nullptr;
        }
    }
    auto cache = std::make_unique<SyncCache>();
    cache->store = store;
    cache->machine = machine;
    cache->storeSize = sizeOf(store);
    sortChanges(*known);
    cache->state.apply(*known);
    cache->lastTime = lastTime(*known);
    cache->lastSeq = lastSeq(*known, machine);
    syncCache_ = std::move(cache);
    return syncCache_.get();
}

// Before a save: the changes of the entries it is about to write, each under the profile's id in the folder.
void Workspace::preparePublishing(Publishing& out, const std::vector<JournalEntry>& entries,
                                  const std::vector<std::uint64_t>& stamps, std::size_t from) {
    out = Publishing{};
    if (merging_ || entries.size() <= from) return;
    out.folder = syncFolder();
    if (out.folder.empty()) return;
    syncStatus_ = {};
    Expected<std::string> machine = machineId();
    if (!machine.ok()) {
        syncStatus_ = machine.status();
        return;
    }
    SyncCache* cache = syncCache(out.folder, *machine);
    if (!cache) return;
    out.on = true;
    out.machine = *machine;
    sync::HlcClock clock = clockAfter(cache->lastTime, clock_);
    std::uint64_t seq = cache->lastSeq;
    sync::Merge& state = cache->state; // taken on: a save that fails drops the cache
    std::int64_t batch = -1;
    sync::Hlc time = 0;
    std::unordered_set<std::int32_t> whole; // slots added with their record as the save leaves them
    for (std::size_t i = from; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (e.kind == EntryKind::Deleted)
            whole.erase(e.slot);
        else if (whole.contains(e.slot))
            continue; // in the record its add was published with
        if (e.batch == 0 || e.batch != batch) time = clock.next();
        batch = e.batch;
        Change c = ownChange(out.machine, seq, time, e.kind);
        c.what = e.what;
        c.before = e.before;
        c.after = e.after;
        c.firstNames = e.firstNames;
        c.lastName = e.lastName;
        c.note = e.note;
        c.time = e.time;
        if (e.kind == EntryKind::Added) {
            c.profile = sync::idOf(c);
            if (stamps[i] == table_.stamp(e.slot)) {
                c.record = std::string(table_.storedLine(e.slot));
            } else { // changed again before this save: published as the save leaves it
                c.record = lineOf(table_.getProfile(e.slot));
                whole.insert(e.slot);
            }
        } else {
            const sync::MergedProfile* p = state.named(e.firstNames, e.lastName);
            if (!p && e.kind == EntryKind::Restored) {
                c.profile = sync::idOf(c);
            } else if (!p) {
                --seq; // a profile the folder does not know yet: given whole at the next merge
                continue;
            } else {
                c.profile = p->id;
            }
            if (e.kind == EntryKind::Restored || e.kind == EntryKind::Deleted)
                c.record = e.kind == EntryKind::Deleted ? e.before : lineOf(table_.getProfile(e.slot));
        }
        state.apply(std::span<const Change>(&c, 1));
        out.made.push_back(std::move(c));
    }
    // The date scoring stamps is not an entry of its own: the profiles these entries touched take it along.
    std::set<std::int32_t> touched;
    for (std::size_t i = from; i < entries.size(); ++i)
        touched.insert(entries[i].slot);
    for (std::int32_t slot : touched) {
        if (table_.isFreeSlot(slot)) continue;
        const ProfileRecord r = table_.getProfile(slot);
        const sync::MergedProfile* p = state.named(textOf(r.firstNames), textOf(r.lastName));
        if (!p) continue;
        const ProfileRecord was = p->record;
        const std::string id = p->id;
        time = 0;
        for (const char* part : {"maintained.day", "maintained.month", "maintained.year"}) {
            const FieldInfo& f = *fieldNamed(part);
            if (numberAt(r, f) == numberAt(was, f)) continue;
            if (time == 0) time = clock.next();
            Change c = ownChange(out.machine, seq, time, EntryKind::Edited);
            c.profile = id;
            c.what = part;
            c.before = std::to_string(numberAt(was, f));
            c.after = std::to_string(numberAt(r, f));
            c.firstNames = std::string(textOf(r.firstNames));
            c.lastName = std::string(textOf(r.lastName));
            c.time = entries.back().time;
            state.apply(std::span<const Change>(&c, 1));
            out.made.push_back(std::move(c));
        }
    }
}

// Before the database is written: the changes join the store, at its end.
bool Workspace::storeChanges(Publishing& out) {
    if (!out.on || out.made.empty() || !syncCache_) return false;
    SyncCache& cache = *syncCache_;
    const std::optional<sync::ChangeKey> key = storeKey();
    syncStatus_ = sync::addToStore(cache.store, out.made, key ? &*key : nullptr);
    if (!syncStatus_.ok()) {
        syncCache_.reset(); // the store is as it was, or holds a part the next read leaves out
        return false;
    }
    cache.storeSize = sizeOf(cache.store);
    cache.lastTime = std::max(cache.lastTime, out.made.back().hlc);
    cache.lastSeq = out.made.back().seq;
    cache.unfed.insert(cache.unfed.end(), out.made.begin(), out.made.end());
    return true;
}

// After the save: what the store holds that the feed does not yet, at the feed's end.
void Workspace::publish(Publishing& out) {
    if (!out.on || !syncCache_ || syncCache_->unfed.empty()) return;
    SyncCache& cache = *syncCache_;
    const std::optional<sync::ChangeKey> key = storeKey();
    const sync::FolderForms forms = sync::formsIn(out.folder, out.machine);
    Expected<std::optional<std::pair<std::string, sync::ChangeKey>>> seal = feedSeal(forms.sealHeader);
    Expected<std::string> seen = readWholeFile(sync::seenFileOf(databaseName()));
    const std::string feed = nameOf(pathOf(out.folder) / pathOf(sync::feedNameOf(out.machine)));
    if (Status form = formFits(database_.sealKey() != nullptr, forms.plainOthers, forms.sealedOthers); !form.ok()) {
        syncStatus_ = Status::failure(form.kind(), form.message() + "; the changes wait here until it can be");
    } else if (!seal.ok()) {
        syncStatus_ = seal.status();
    } else if (cache.feedSize != 0 && sizeOf(feed) == cache.feedSize && cache.feedSealed == seal->has_value()) {
        // The feed is as this workspace wrote it: the new changes go after it.
        syncStatus_ = sync::addToFeed(feed, out.machine, cache.unfed, *seal ? &**seal : nullptr);
    } else {
        // Else it is read and written whole (taken out of the folder, cut by a sync tool, or another form).
        Expected<std::vector<Change>> known = sync::readStore(cache.store, key ? &*key : nullptr);
        syncStatus_ =
            known.ok() ? sync::writeFeed(out.folder, out.machine, *known, *seal ? &**seal : nullptr) : known.status();
    }
    cache.feedSize = syncStatus_.ok() ? sizeOf(feed) : 0;
    cache.feedSealed = seal.ok() && seal->has_value();
    if (syncStatus_.ok()) cache.unfed.clear();
    // A save publishes without merging: the folder is as seen before but for this machine's feed, which the
    // next command need not read.
    if (syncStatus_.ok() && seen.ok()) (void)noteSeen(out.folder, out.machine, *seen); // a shortcut only
}

SyncReport Workspace::sync() {
    SyncReport report;
    syncCache_.reset(); // the merge reads the store whole, and writes it anew
    const std::string folder = syncFolder();
    if (folder.empty()) {
        report.status = Status::failure(Fault::Refused, "no sync folder is set (quillmark-cli config SyncFolder PATH)");
        return report;
    }
    if (database_.notOpened()) {
        report.status = Status::failure(Fault::Refused, "the database \"" + databaseName() +
                                                            "\" is sealed and was not opened, so nothing is merged");
        return report;
    }
    if (!pending_.empty()) { // changes made here first, so that they are published with their own words
        report.save = save();
        if (!report.save.ok()) return report;
    }
    Expected<std::string> machine = machineId();
    if (!machine.ok()) {
        report.status = machine.status();
        return report;
    }
    Expected<std::string> listed = sync::folderListing(folder);
    const std::string listingBefore = listed.ok() ? *listed : std::string();
    const bool sealed = database_.sealKey() != nullptr;
    if (sealed && !feedKeys_) {
        report.status = Status::failure(Fault::Refused, "the database is sealed, and its passphrase was not given in "
                                                        "this session, so its sync folder cannot be opened");
        return report;
    }
    Expected<sync::FolderContents> folderNow = sync::readFolder(folder, *machine, sealed ? feedKeys_.get() : nullptr);
    if (!folderNow.ok()) {
        report.status = folderNow.status();
        return report;
    }
    if (Status form = formFits(sealed, folderNow->plainFeeds, folderNow->sealedFeeds); !form.ok()) {
        report.status = Status::failure(form.kind(), form.message() + "; nothing was merged or published");
        return report;
    }
    if (!folderNow->notOpened.empty()) {
        std::string which;
        for (const std::string& f : folderNow->notOpened)
            which += (which.empty() ? "" : "; ") + f;
        report.status = Status::failure(Fault::Refused, "a feed in the sync folder does not open (" + which +
                                                            "): every machine seals with the same passphrase; "
                                                            "nothing was merged");
        return report;
    }
    for (const std::string& name : folderNow->damaged)
        report.notes.push_back("the feed \"" + name +
                               "\" ends in a change cut off or damaged; what comes before it is merged");
    for (const std::string& why : folderNow->unreadable)
        report.notes.push_back("a feed could not be read now: " + why);
    const std::string storeFile = sync::storeFileOf(databaseName());
    const std::optional<sync::ChangeKey> key = storeKey();
    Expected<std::vector<Change>> store = sync::readStore(storeFile, key ? &*key : nullptr);
    if (!store.ok()) {
        // Made anew from the folder it would lose this machine's changes that are not in its feed yet, and the
        // merge would take them out of the profiles: nothing is merged until a person decides.
        report.status = Status::failure(
            store.kind() == Fault::NotFound ? Fault::Unreadable : store.kind(),
            "the store of the sync folder's changes could not be read (" + store.message() +
                "), so nothing was merged; to make it anew from the folder, move " + storeFile +
                " away and merge again (a change of this machine that is not yet in its feed is then lost)");
        return report;
    }
    std::vector<Change> all = std::move(*store);
    std::unordered_set<std::string> known;
    for (const Change& c : all)
        known.insert(sync::idOf(c));
    std::unordered_set<std::string> arrived;
    for (Change& c : folderNow->changes) {
        std::string id = sync::idOf(c);
        if (!known.insert(id).second) continue;
        if (c.machine != *machine) {
            arrived.insert(id);
            ++report.byMachine[shortId(c.machine)];
        }
        all.push_back(std::move(c));
    }
    sortChanges(all);
    sync::Merge merged;
    std::vector<sync::Applied> applied;
    merged.apply(all, &arrived, &applied);
    // The journal here tells what changed here: this machine's table before and after each change taken in.
    sync::restateHere(merged, all, arrived, applied,
                      [&](const std::string& first, const std::string& last) -> std::optional<ProfileRecord> {
                          const std::optional<std::int32_t> slot = findByNames(table_, first, last);
                          if (!slot) return std::nullopt;
                          return table_.getProfile(*slot);
                      });
    report.arrived = applied.size();
    // The profiles held here under names the folder never knew (all of them, the first time): given to it whole.
    // Their time is later than every change's, so they are applied after all of them, where they stand.
    sync::HlcClock clock = clockAfter(lastTime(all), clock_);
    std::uint64_t seq = lastSeq(all, *machine);
    const sync::Hlc joinTime = clock.next();
    std::vector<Change> joins; // apart from `all` until the journal's entries are made: `applied` points into it
    for (std::int32_t slot : table_.usedSlots()) {
        const ProfileRecord r = table_.getProfile(slot);
        // Names the folder ever knew are its to tell: a profile another machine deleted or renamed is still
        // in the table until the merge lays it out, and must not come back from here.
        if (merged.knew(textOf(r.firstNames), textOf(r.lastName))) continue;
        Change c = ownChange(*machine, seq, joinTime, EntryKind::Added);
        c.profile = sync::idOf(c);
        c.what = std::string(sync::kJoined);
        c.firstNames = std::string(textOf(r.firstNames));
        c.lastName = std::string(textOf(r.lastName));
        c.record = lineOf(r);
        c.time = journalTime(clock_());
        joins.push_back(std::move(c));
    }
    merged.apply(joins);
    report.joined = joins.size();

    // The table as the changes leave it: the profiles in the order they were first added.
    const std::vector<const sync::MergedProfile*> live = merged.live();
    bool differs = static_cast<std::size_t>(table_.usedCount()) != live.size();
    for (std::size_t i = 0; !differs && i < live.size(); ++i)
        differs = table_.isFreeSlot(static_cast<std::int32_t>(i)) ||
                  !(table_.getProfile(static_cast<std::int32_t>(i)) == live[i]->record);
    if (differs || !applied.empty()) {
        if (live.size() > static_cast<std::size_t>(table_.capacity()))
            report.notes.push_back(
                std::to_string(live.size() - static_cast<std::size_t>(table_.capacity())) + " of the " +
                std::to_string(live.size()) + " profiles the machines hold are beyond MaxProfiles (" +
                std::to_string(table_.capacity()) + "): every one is kept here; raise MaxProfiles to see them all");
        // Where each profile is after the merge, and how it was on disk before it.
        std::unordered_map<std::string, std::int32_t> slotOf;
        for (std::size_t i = 0; i < live.size(); ++i)
            slotOf[live[i]->id] = static_cast<std::int32_t>(i);
        std::vector<JournalEntry> entries;
        // Each profile's record on disk before the merge, hashed once however many changes it had.
        std::unordered_map<std::string, std::string> digests;
        auto digestBefore = [&](const std::string& first, const std::string& last) {
            auto [it, fresh] = digests.try_emplace(first + '\0' + last);
            if (fresh) {
                const std::optional<std::int32_t> was = findByNames(table_, first, last);
                it->second = profileDigest(was ? table_.getProfile(*was) : resetRecord());
            }
            return it->second;
        };
        std::optional<std::vector<JournalEntry>> deletions; // read when first needed
        auto deletionOf = [&](std::string_view first, std::string_view last) -> std::int64_t {
            if (!deletions) {
                Expected<std::vector<JournalEntry>> found = journalNow().deletedProfiles();
                if (!found.ok()) // the save that follows meets the journal's trouble too, and fails with it
                    report.notes.push_back("the journal's deleted profiles could not be read (" + found.message() +
                                           "): a profile brought back starts its history anew");
                deletions = found.ok() ? std::move(*found) : std::vector<JournalEntry>();
            }
            for (const JournalEntry& d : *deletions)
                if (d.firstNames == first && d.lastName == last) return d.id;
            return 0; // none here: the history starts anew
        };
        // The first lines are worded; a merge of thousands is counted, not written out.
        auto tell = [&](const sync::Applied& a, const JournalEntry& e) {
            ++report.lines;
            if (report.arrivedLines.size() < SyncReport::kLinesKept)
                report.arrivedLines.push_back(shownNameOf(a.firstNames, a.lastName) + ": " + entryLabels({e}).front());
        };
        // A deletion that this merge also takes back (a change came after it, from where it had not arrived) never
        // ends the profile's history here: it is told as a note, and the history goes on.
        std::unordered_set<std::string> deletedNow;
        for (const sync::Applied& a : applied) {
            if (a.what.starts_with("maintained.")) continue; // a stamp of scoring, not a change of its own
            const sync::MergedProfile* p = merged.byId(a.profile);
            auto at = p ? slotOf.find(p->id) : slotOf.end();
            const std::string from = "from machine " + shortId(a.change->machine);
            JournalEntry e;
            e.time = a.change->time;
            e.slot = at == slotOf.end() ? -1 : at->second;
            e.firstNames = a.firstNames;
            e.lastName = a.lastName;
            e.kind = a.kind;
            e.what = a.what;
            e.before = a.kind == EntryKind::Deleted ? a.record : a.before;
            e.after = a.after;
            e.note = from + (a.note.empty() ? "" : "; " + a.note);
            e.recordBefore = digestBefore(a.firstNames, a.lastName);
            if (a.kind == EntryKind::Deleted && p && p->live) {
                e.kind = EntryKind::Note;
                e.before.clear();
                e.note = from + "; deleted there, and kept here: a change made after the deletion, where it had not "
                                "yet arrived, brought it back";
                deletedNow.insert(p->id);
            } else if (a.kind == EntryKind::Deleted && p) {
                deletedNow.insert(p->id);
            }
            if (a.kind == EntryKind::Undone) {
                // An undo names the change it takes back by that machine's journal: here it is the change of value
                // it made.
                e.kind = EntryKind::Edited;
                e.note = from + "; an undo made there" + (a.note.empty() ? "" : "; " + a.note);
            }
            if (a.kind == EntryKind::Restored || a.brokeDeletion) {
                // The profile goes on with the history its deletion here ended, as a restore made here does; a
                // deletion of this same merge ended none.
                const std::int64_t deletion =
                    p && deletedNow.contains(p->id) ? 0 : deletionOf(a.firstNames, a.lastName);
                if (deletion != 0 && a.brokeDeletion) {
                    JournalEntry restored = e;
                    restored.kind = EntryKind::Restored;
                    restored.what.clear();
                    restored.before.clear();
                    restored.after.clear();
                    restored.undoes = deletion;
                    restored.note = from + "; brought back: a change was made there after its deletion, before the "
                                           "deletion had arrived";
                    tell(a, restored);
                    entries.push_back(std::move(restored));
                } else if (a.kind == EntryKind::Restored) {
                    e.undoes = deletion;
                    if (deletion == 0) { // nothing here to take back: the profile arrives as any added one does
                        e.kind = EntryKind::Added;
                        e.note = from + "; restored there";
                    }
                }
            }
            tell(a, e);
            entries.push_back(std::move(e));
        }
        // The entries refer to the slots after the merge; a deleted profile's to where it was.
        for (JournalEntry& e : entries)
            if (e.slot < 0) {
                const std::optional<std::int32_t> was = findByNames(table_, e.firstNames, e.lastName);
                e.slot = was.value_or(0);
            }
        // The current profile stays the current one wherever the merge puts it.
        std::optional<std::pair<std::string, std::string>> current;
        if (!table_.isFreeSlot(currentIndex_)) {
            const ProfileRecord r = table_.getProfile(currentIndex_);
            current.emplace(textOf(r.firstNames), textOf(r.lastName));
        }
        table_.ensureCapacity(static_cast<std::int32_t>(live.size()));
        for (std::int32_t slot : table_.usedSlots())
            table_.clearProfile(slot);
        for (std::size_t i = 0; i < live.size(); ++i)
            table_.putProfile(live[i]->record, static_cast<std::int32_t>(i));
        if (current)
            if (std::optional<std::int32_t> now = findByNames(table_, current->first, current->second))
                currentIndex_ = *now;
        for (JournalEntry& e : entries) {
            pendingStamps_.push_back(0);
            pending_.push_back(std::move(e));
        }
        merging_ = true;
        report.save = save();
        merging_ = false;
        if (!report.save.ok()) return report;
        if (currentIndex_ >= static_cast<std::int32_t>(live.size())) currentIndex_ = 0;
    }
    all.insert(all.end(), std::make_move_iterator(joins.begin()), std::make_move_iterator(joins.end()));
    // The database holds the merge: the store and this machine's feed follow. (A stop before this merges the
    // same changes again at the next use, and gives again what this machine held.)
    const std::size_t mine =
        std::count_if(all.begin(), all.end(), [&](const Change& c) { return c.machine == *machine; });
    if (Status stored = sync::writeStore(storeFile, all, key ? &*key : nullptr); !stored.ok()) {
        report.status = stored;
        return report;
    }
    std::size_t inFeed = 0;
    for (const Change& c : folderNow->changes)
        if (c.machine == *machine) ++inFeed;
    report.published = mine > inFeed ? mine - inFeed : 0;
    Expected<std::optional<std::pair<std::string, sync::ChangeKey>>> seal =
        feedSeal(sync::formsIn(folder, *machine).sealHeader);
    if (Status fed = seal.ok() ? sync::writeFeed(folder, *machine, all, *seal ? &**seal : nullptr) : seal.status();
        !fed.ok()) {
        report.status = fed;
        return report;
    }
    // What was merged is what the folder held before it was read, with this machine's feed as written now: a
    // file that came meanwhile is seen as new by the next check.
    if (Status kept = noteSeen(folder, *machine, listingBefore); !kept.ok())
        report.notes.push_back("the list of what was merged could not be kept: " + kept.message());
    return report;
}

} // namespace qm
