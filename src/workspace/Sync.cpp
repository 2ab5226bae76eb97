// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder as the workspace's use cases: a merge, step by step, and the words and paths both front ends
// share. The folder's, the store's and the feed's side is the sync session's (SyncSession.cpp).
#include "workspace/Workspace.h"

#include "io/FileIo.h"
#include "journal/JournalLabel.h"
#include "model/TextUtil.h"
#include "sync/Translation.h"
#include "workspace/DatabaseNames.h"
#include "workspace/SyncSession.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace qm {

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
    // A link to a folder is that folder (a sync tool's folder is often reached through one).
    std::error_code isFolder;
    if (!std::filesystem::is_directory(pathOf(path), isFolder))
        return Status::failure(Fault::NotFound, "\"" + std::string(typed) + "\" is not a folder");
    std::error_code ec;
    std::string folder = nameOf(std::filesystem::absolute(pathOf(path), ec).lexically_normal());
    if (ec) return Status::failure(Fault::Unreadable, ec.message());
    if (folder.size() > kMaxSettingBytes) return Status::failure(Fault::Invalid, folder);
    return folder;
}

Expected<std::string> Workspace::machineId() {
    return sync_->machineId();
}

bool Workspace::syncFolderChanged() const {
    return sync_->folderChanged();
}

const Status& Workspace::syncStatus() const {
    return sync_->status();
}

SyncFolderOutcome Workspace::setSyncFolder(std::string_view typed) {
    SyncFolderOutcome outcome;
    if (!typed.empty()) {
        Expected<std::string> whole = syncFolderPathOf(typed);
        if (!whole.ok()) {
            outcome.refused = whole.status();
            return outcome;
        }
        outcome.folder = *whole;
        if (Status place = checkSyncFolderPlace(outcome.folder, databaseName()); !place.ok()) {
            outcome.refused = place;
            outcome.refusedAt = SyncFolderOutcome::Step::Place;
            return outcome;
        }
    }
    const std::optional<std::string> previous = settings_->storedText(kSyncFolder);
    if (Status stored = settings_->writeString(kSyncFolder, outcome.folder); !stored.ok()) {
        outcome.refused = stored;
        outcome.refusedAt = SyncFolderOutcome::Step::Setting;
        return outcome;
    }
    if (outcome.folder.empty()) return outcome;
    outcome.merge = sync();
    // A folder this database cannot join, or whose profiles its table cannot hold, is not kept: every save would
    // publish to it and every merge be refused.
    if (outcome.merge.status.kind() == Fault::Refused || outcome.merge.status.kind() == Fault::Full) {
        outcome.refused = outcome.merge.status;
        outcome.refusedAt = SyncFolderOutcome::Step::Merge;
        outcome.restored = previous ? settings_->writeString(kSyncFolder, *previous) : settings_->remove(kSyncFolder);
    }
    return outcome;
}

SyncReport Workspace::sync() {
    SyncReport report;
    if (syncFolder().empty()) {
        report.status = Status::failure(Fault::Refused, "no sync folder is set (quillmark-cli config SyncFolder PATH)");
        return report;
    }
    if (report.status = checkSyncFolderPlace(syncFolder(), databaseName()); !report.status.ok()) return report;
    if (database_.notOpened()) {
        report.status = Status::failure(Fault::Refused, "the database \"" + databaseName() +
                                                            "\" is sealed and was not opened, so nothing is merged");
        return report;
    }
    if (!pending_.entries.empty()) { // changes made here first, so that they are published with their own words
        report.save = save();
        if (!report.save.ok()) return report;
    }
    SyncRound round;
    report.status = sync_->readFolder(round, report);
    if (!report.status.ok()) return report;
    report.status = sync_->combineChanges(round, report, [&](const std::string& first, const std::string& last) {
        const std::optional<std::int32_t> slot = findByNames(table_, first, last);
        return slot ? std::optional<ProfileRecord>(table_.getProfile(*slot)) : std::nullopt;
    });
    if (!report.status.ok()) return report;
    sync_->joinProfiles(round, table_, report);
    // The table as the changes leave it: the profiles in the order they were first added.
    const std::vector<const sync::MergedProfile*> live = round.merged.live();
    // A table of this capacity would drop the profiles past it at the next load and cut them at the next save:
    // refused before anything is written, so that nothing changes until MaxProfiles holds them all.
    if (live.size() > static_cast<std::size_t>(table_.capacity())) {
        report.status = Status::failure(
            Fault::Full, "the machines hold " + std::to_string(live.size()) + " profiles, and MaxProfiles here is " +
                             std::to_string(table_.capacity()) + ": nothing was merged; raise MaxProfiles to " +
                             std::to_string(live.size()) + " or more (quillmark-cli config MaxProfiles " +
                             std::to_string(live.size()) + "), then merge");
        return report;
    }
    bool differs = static_cast<std::size_t>(table_.usedCount()) != live.size();
    for (std::size_t i = 0; !differs && i < live.size(); ++i)
        differs = table_.isFreeSlot(static_cast<std::int32_t>(i)) ||
                  !(table_.getProfile(static_cast<std::int32_t>(i)) == live[i]->record);
    std::unordered_set<std::string>().swap(round.told); // `applied` holds what the entries need of them
    if (differs || !round.applied.empty()) {
        std::vector<JournalEntry> entries = mergedEntries(round, report);
        layOutTable(round);
        for (JournalEntry& e : entries) {
            pending_.add(std::move(e), 0);
        }
        // What made the entries is done with: its room goes before the save needs its own.
        std::vector<JournalEntry>().swap(entries);
        std::vector<sync::Applied>().swap(round.applied);
        // The store as merged waits beside the store until the database holds the merge: a stop before the save
        // merges the same changes again, one after it finds them merged, and none enters the journal twice.
        report.status = sync_->stageStore(round, table_);
        if (report.status.ok()) report.save = save(Publish::No); // the others' changes, not this one's to publish
        if (!report.ok()) {
            // Not taken: the table goes back to what the database holds, and the merge is made again next time
            // (its entries kept for a later save would publish the others' changes as this machine's).
            pending_.clear();
            sync_->dropMerged();
            if (const LoadReport again = open(); !again.complete())
                report.notes.push_back("the profiles were read again from the database, not all of them: " +
                                       again.summary());
            return report;
        }
        if (currentIndex_ >= static_cast<std::int32_t>(live.size())) currentIndex_ = 0;
    }
    // The database holds the merge: the store and this machine's feed follow. (A stop before this merges the
    // same changes again at the next use, and gives again what this machine held.)
    report.status = sync_->writeStoreAndFeed(round, report);
    return report;
}

std::vector<JournalEntry> Workspace::mergedEntries(SyncRound& round, SyncReport& report) {
    const std::vector<const sync::MergedProfile*> live = round.merged.live();
    sync::HereAndNow here;
    for (std::size_t i = 0; i < live.size(); ++i)
        here.slotAfter[live[i]->id] = static_cast<std::int32_t>(i);
    // Each profile's record on disk before the merge, hashed once however many changes it had.
    std::unordered_map<std::string, std::string> digests;
    here.digestBefore = [&](const std::string& first, const std::string& last) {
        auto [it, fresh] = digests.try_emplace(first + '\0' + last);
        if (fresh) {
            const std::optional<std::int32_t> was = findByNames(table_, first, last);
            it->second = profileDigest(was ? table_.getProfile(*was) : resetRecord());
        }
        return it->second;
    };
    std::optional<std::vector<JournalEntry>> deletions; // read when first needed
    here.deletionOf = [&](const std::string& first, const std::string& last) -> std::int64_t {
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
    std::vector<JournalEntry> entries = sync::entriesOfMerge(round.merged, round.applied, here);
    // The first lines are worded; a merge of thousands is counted, not written out.
    for (const JournalEntry& e : entries) {
        ++report.lines;
        if (report.arrivedLines.size() < SyncReport::kLinesKept)
            report.arrivedLines.push_back(shownNameOf(e.firstNames, e.lastName) + ": " + entryLabels({e}).front());
    }
    // The entries refer to the slots after the merge; a deleted profile's to where it was.
    for (JournalEntry& e : entries)
        if (e.slot < 0) e.slot = findByNames(table_, e.firstNames, e.lastName).value_or(0);
    return entries;
}

void Workspace::layOutTable(const SyncRound& round) {
    const std::vector<const sync::MergedProfile*> live = round.merged.live();
    // The current profile stays the current one wherever the merge puts it.
    std::optional<std::pair<std::string, std::string>> current;
    if (!table_.isFreeSlot(currentIndex_)) {
        const ProfileRecord r = table_.getProfile(currentIndex_);
        current.emplace(textOf(r.firstNames), textOf(r.lastName));
    }
    for (std::int32_t slot : table_.usedSlots())
        table_.clearProfile(slot);
    for (std::size_t i = 0; i < live.size(); ++i)
        table_.putProfile(live[i]->record, static_cast<std::int32_t>(i));
    if (current)
        if (std::optional<std::int32_t> now = findByNames(table_, current->first, current->second))
            currentIndex_ = *now;
}

} // namespace qm
