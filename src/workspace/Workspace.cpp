// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/Workspace.h"

#include "journal/JournalLabel.h"

#include "model/RecordLine.h"
#include "model/SheetText.h"

#include "io/Cores.h"
#include "io/FileIo.h"
#include "model/TextUtil.h"
#include "settings/SettingsStore.h"
#include "workspace/DatabaseNames.h"
#include "workspace/SyncSession.h"

#include <algorithm>
#include <thread>
#include <system_error>
#include <climits>
#include <filesystem>
#include <map>

namespace qm {

namespace {

// The stored settings with some values changed, for the rewrite that comes before they are stored.
class ChangedSettings : public SettingsSource {
public:
    ChangedSettings(const SettingsSource& base, const std::vector<SettingValue>& values) : base_(base) {
        for (const SettingValue& v : values)
            changed_[std::string(v.name)] = v.text.substr(0, utf8SafeCut(v.text, 255));
    }
    std::string readString(std::string_view name) const override {
        auto it = changed_.find(name);
        return it == changed_.end() ? base_.readString(name) : it->second;
    }
    std::int32_t readInt(std::string_view name) const override {
        auto it = changed_.find(name);
        return it == changed_.end() ? base_.readInt(name) : parseLeadingInt(it->second);
    }
    std::string unreadableReason() const override { return base_.unreadableReason(); }

private:
    const SettingsSource& base_;
    std::map<std::string, std::string, std::less<>> changed_;
};

std::unique_ptr<WritableSettings> orStored(std::unique_ptr<WritableSettings> settings) {
    return settings ? std::move(settings) : std::make_unique<SettingsStore>();
}

// Texts come typed, in UTF-8, from both front ends; the file holds each in the form peers read it in
// (storedTextOf). Done here, where every typed text joins the table, so that the table, the journal's entries
// and the file all hold the same bytes. A text still as it is stored in `before` was not typed: it keeps its
// bytes, whatever their form.
void storeTypedTexts(ProfileRecord& r, const ProfileRecord* before = nullptr) {
    for (const FieldInfo& f : kFileFields) {
        if (f.kind == FieldKind::Number) continue;
        const std::string_view text = textView(r, f);
        if (before && text == textView(*before, f)) continue;
        copyText(textAt(r, f), f.width, storedTextOf(text)); // never longer: it fits where the typed text did
    }
}

} // namespace

Workspace::Workspace(std::unique_ptr<WritableSettings> settings, std::int32_t capacity)
    : settings_(orStored(std::move(settings))), table_(capacity > 0 ? capacity : settings_->readInt(kMaxProfiles)),
      database_(table_, *settings_), sync_(std::make_unique<SyncSession>(*settings_, database_, table_, clock_)) {}

Workspace::~Workspace() = default;

Status Workspace::lock(std::chrono::milliseconds wait) {
    Expected<std::shared_ptr<DatabaseLock>> locked = database_.lockDatabase(wait);
    if (!locked.ok() && locked.kind() == Fault::Busy)
        return Status::failure(Fault::Busy, "the database \"" + databaseName() +
                                                "\" is in use by another Quillmark or by quillmark-cli");
    return locked.ok() ? Status() : locked.status(); // no lock can be made there: nothing will be written
}

LoadReport Workspace::open() {
    LoadReport loaded = database_.loadDatabase();
    // The table is as the database on disk holds it: what a merge stopped at its save left is settled by it.
    // Else at the unlock. A store that could not take its place is tried again, and told, at the next merge or
    // save (SyncSession::settle).
    if (!database_.notOpened()) (void)sync_->settle();
    return loaded;
}

Status Workspace::unlock(std::string_view passphrase) {
    Status opened = database_.unlock(passphrase);
    // The sync folder's feeds are sealed under the same passphrase, each machine's under a salt of its own.
    if (opened.ok()) {
        sync_->usePassphrase(passphrase, database_.sealKey()->cost());
        (void)sync_->settle();
    }
    return opened;
}

namespace {
// The entries from which a save writes the journal's rows beside the database's save.
constexpr std::size_t kRowsBesideFrom = 1000;
} // namespace

SaveResult Workspace::save() {
    return save(Publish::Yes);
}

SaveResult Workspace::save(Publish publish) {
    // A save that is refused before it writes (a sealed database not opened, settings that cannot be read)
    // touches no journal either: its entries would otherwise wait in plain text beside a sealed database.
    if (database_.notOpened() || !settings_->unreadableReason().empty()) return database_.saveDatabase();
    // An added profile whose slot was not written since holds the record its entry was made from: its digest
    // is known (an import adds hundreds of thousands, each otherwise read back and hashed again).
    for (std::size_t i = 0; i < pending_.entries.size(); ++i) {
        JournalEntry& e = pending_.entries[i]; // the last entry of a profile tells the journal
        if (e.kind == EntryKind::Added && pending_.stamps[i] == table_.stamp(e.slot))
            e.recordSaved = e.recordBefore;
        else
            e.recordSaved = profileDigest(table_.getProfile(e.slot));
    }
    // The entries first, as an intent (in the journal, else in its pending file), then the database, then the
    // intent applied: a stop at any moment leaves every saved change in the history, and none that is not
    // saved. The database is the truth: its change is saved even when the journal cannot take the entries.
    // The lock comes first, so that the journal knows no other save is under way and can drop what a stopped
    // one left (else a left intent could be taken for this save's, when both leave a profile alike).
    if (Expected<std::shared_ptr<DatabaseLock>> locked = database_.lockDatabase(database_.lockWait()); !locked.ok()) {
        SaveResult refused; // held by another writer, or no lock can be made: not written without it
        refused.fileName = databaseName();
        refused.status = locked.status();
        return refused;
    }
    // Under the lock no other write of these files is under way: what a stopped one left goes (it may hold
    // the profiles in plain text beside a database sealed since).
    removeStaleTemporaries({databaseName(), journalPendingFileOf(databaseName())});
    if (pending_.entries.empty()) return database_.saveDatabase();
    Journal& journal = journalNow();
    const Status intent = journal.prepareSave(pending_.entries);
    const Status kept = intent.ok() ? Status{} : journal.keepPending(pending_.entries);
    if (!kept.ok()) {
        // Nowhere to keep the entries: the database is not written either, or its change would go missing from
        // the history (and the history it has would no longer match its profile).
        SaveResult refused;
        refused.fileName = databaseName();
        refused.status = Status::failure(
            Fault::WriteFailed,
            intent.message() +
                (kept.message() == intent.message() ? "" : "; nor could its entries be kept (" + kept.message() + ")") +
                "; so the profiles were not saved: nothing is changed on disk");
        journalStatus_ = refused.status;
        return refused;
    }
    // A large save's rows are written on the other core while the database is (committed only once it is
    // saved, else taken back): an import's are most of its save.
    std::thread rows;
    Status staged;
    if (intent.ok() && pending_.entries.size() >= kRowsBesideFrom && secondCoreFree()) {
        try {
            rows = std::thread([&] { staged = journal.stageConfirm(pending_.entries); });
        } catch (const std::system_error&) {
            // No second thread to be had: the rows follow the database here.
        }
    }
    const bool beside = rows.joinable();
    SaveResult saved = database_.saveDatabase();
    if (beside) rows.join();
    if (!saved.ok()) { // the changes are still only in memory (and the store): so are their entries
        // The rows go (the intent stays, as ever); a journal that could not take them back says so too.
        if (beside && staged.ok())
            if (const Status dropped = journal.finishConfirm(pending_.entries, false); !dropped.ok())
                saved.status = Status::failure(saved.status.kind(), saved.status.message() + "; " + dropped.message());
        return saved;
    }
    // The changes join the store only once the database holds them, so that a save is whole or absent in the
    // database, the journal and the store: a stop before this leaves the store behind the database, and the next
    // merge publishes what differs as this machine's change.
    if (publish == Publish::Yes) {
        sync_->stage(pending_.entries, pending_.stamps);
        sync_->publishStaged();
    }
    if (intent.ok()) {
        const Status applied = !beside       ? journal.confirmSave(pending_.entries)
                               : staged.ok() ? journal.finishConfirm(pending_.entries, true)
                                             : staged;
        pending_.clear();
        journalStatus_ = applied;
        if (!applied.ok()) // the intent stays and is applied at the journal's next use, if it can be
            saved.journal = Status::failure(applied.kind(), applied.message() +
                                                                "; the profiles are saved, and the journal keeps their "
                                                                "entries to write at its next use");
        return saved;
    }
    // Marked as saved; else the next use finds the save happened by the profiles, and this says why not.
    const Status confirmed = journal.confirmPending();
    pending_.clear();
    saved.journal = Status::failure(
        intent.kind(),
        intent.message() +
            "; the profiles are saved, and the journal's "
            "entries wait in " +
            journal.pendingFile() + " until the journal can be written" +
            (confirmed.ok() ? "" : " (nor could they be marked as saved there: " + confirmed.message() + ")"));
    journalStatus_ = saved.journal;
    return saved;
}

std::string Workspace::digestOnDisk(std::int32_t slot) const {
    // A profile changed since the last save is on disk as its first change found it.
    for (const JournalEntry& e : pending_.entries)
        if (e.slot == slot && !e.recordBefore.empty()) return e.recordBefore;
    return profileDigest(table_.getProfile(slot));
}

std::string Workspace::digestOnDisk(std::int32_t slot, std::string_view first, std::string_view last) const {
    // The names a slot has on disk: those its first change not yet saved found, or the table's.
    auto namesOnDisk = [this](std::int32_t s) {
        for (const JournalEntry& e : pending_.entries)
            if (e.slot == s) return std::pair<std::string, std::string>(e.firstNames, e.lastName);
        const ProfileRecord r = table_.getProfile(s);
        return std::pair<std::string, std::string>(textView(r, *fieldNamed("firstNames")),
                                                   textView(r, *fieldNamed("lastName")));
    };
    auto named = [&](std::int32_t s) {
        const auto names = namesOnDisk(s);
        return !table_.isFreeSlot(s) && names.first == first && names.second == last;
    };
    if (named(slot)) return digestOnDisk(slot);
    if (std::optional<std::int32_t> moved = findByNames(table_, first, last); moved && named(*moved))
        return digestOnDisk(*moved);
    return profileDigest(resetRecord());
}

namespace {
// Whether two values of the field are stored alike: an empty optional text is stored as "N/A".
bool sameStored(const FieldInfo& f, std::string_view a, std::string_view b) {
    if (f.kind == FieldKind::OptionalText) {
        if (a.empty()) a = kNotAvailable;
        if (b.empty()) b = kNotAvailable;
    }
    return a == b;
}
} // namespace

void Workspace::journalChange(std::int32_t slot, const ProfileRecord& before, EntryKind kind, std::string_view what,
                              std::string beforeValue, std::string afterValue, std::int64_t batch,
                              std::string digestBefore) {
    pending_.add(entryFor(slot, before, kind, what, std::move(beforeValue), std::move(afterValue), batch,
                          std::move(digestBefore)),
                 table_.stamp(slot));
}

JournalEntry Workspace::entryFor(std::int32_t slot, const ProfileRecord& before, EntryKind kind, std::string_view what,
                                 std::string beforeValue, std::string afterValue, std::int64_t batch,
                                 std::string digestBefore) const {
    JournalEntry e;
    // Made once a second: a batch of many entries (an import) would otherwise spend its time formatting it.
    const std::time_t now = clock_();
    if (now != timeOfText_ || timeText_.empty()) {
        timeText_ = journalTime(now);
        timeOfText_ = now;
    }
    e.time = timeText_;
    e.slot = slot;
    e.firstNames = std::string(textView(before, *fieldNamed("firstNames")));
    e.lastName = std::string(textView(before, *fieldNamed("lastName")));
    e.kind = kind;
    e.what = std::string(what);
    e.before = std::move(beforeValue);
    e.after = std::move(afterValue);
    e.batch = batch;
    e.recordBefore = digestBefore.empty() ? profileDigest(before) : std::move(digestBefore);
    return e;
}

void Workspace::journalDifferences(std::int32_t slot, const ProfileRecord& before, const ProfileRecord& after,
                                   EntryKind kind, std::int64_t batch) {
    if (batch == 0) batch = nextBatch_++;
    ProfileRecord names = before; // an edit of a name is noted under the names it had until then
    for (const FieldInfo& f : kFileFields) {
        if (f.name.starts_with("maintained.")) continue; // stamped by scoring, not an edit
        std::string was = fieldText(before, f), is = fieldText(after, f);
        if (was == is) continue;
        journalChange(slot, names, kind, f.name, was, is, batch);
        if (f.name == "firstNames" || f.name == "lastName") copyText(textAt(names, f), f.width, is);
    }
}

void Workspace::putCurrent(const ProfileRecord& record) {
    const ProfileRecord before = currentProfile();
    ProfileRecord stored = record;
    storeTypedTexts(stored, &before);
    table_.putProfile(stored, currentIndex_);
    journalDifferences(currentIndex_, before, table_.getProfile(currentIndex_), EntryKind::Edited);
}

void Workspace::deleteProfile(std::int32_t slot) {
    const ProfileRecord before = table_.getProfile(slot);
    table_.clearProfile(slot);
    if (isFree(before)) return;
    // The record goes with the deletion, so that the profile can be restored whole.
    std::string line;
    appendLine(line, before);
    journalChange(slot, before, EntryKind::Deleted, {}, std::move(line), {});
}

Expected<std::int32_t> Workspace::addProfile(std::string_view firstNames, std::string_view lastName) {
    ProfileRecord record{}; // every byte zero but the names
    copyText(record.firstNames, firstNames);
    copyText(record.lastName, lastName);
    return addProfile(record);
}

Expected<std::int32_t> Workspace::addProfile(const ProfileRecord& record) {
    ProfileToAdd prepared;
    prepareToAdd(record, prepared);
    return addProfile(prepared);
}

void Workspace::prepareToAdd(const ProfileRecord& record, ProfileToAdd& out) {
    out.stored = record;
    storeTypedTexts(out.stored);
    out.digest = profileDigest(out.stored);
}

Expected<std::int32_t> Workspace::addProfile(const ProfileToAdd& prepared) {
    Expected<std::int32_t> slot = addNamedProfile(table_, prepared.stored);
    // The table holds `stored` as it is (its line reads back to the same texts and numbers).
    if (slot.ok()) journalChange(*slot, prepared.stored, EntryKind::Added, {}, {}, {}, 0, prepared.digest);
    return slot;
}

Expected<std::int32_t> Workspace::addImported(const ProfileToAdd& prepared, std::int64_t batch, std::string uid,
                                              std::string note) {
    Expected<std::int32_t> slot = addProfile(prepared);
    if (!slot.ok()) return slot;
    JournalEntry& added = pending_.entries.back();
    added.what = std::string(kImportMark);
    added.after = std::move(uid);
    added.note = std::move(note);
    added.batch = batch;
    return slot;
}

void Workspace::score(std::int32_t ProfileRecord::*counter) {
    const ProfileRecord before = currentProfile();
    ProfileRecord r = before;
    if (r.*counter < INT32_MAX) ++(r.*counter);
    table_.putProfile(r, currentIndex_);
    if (r.*counter != before.*counter)
        journalChange(currentIndex_, before, EntryKind::Scored, fieldOf(counter).name,
                      fieldText(before, fieldOf(counter)), fieldText(r, fieldOf(counter)));
}

void Workspace::resetCounters(std::span<std::int32_t ProfileRecord::*const> counters) {
    const ProfileRecord before = currentProfile();
    ProfileRecord r = before;
    for (auto counter : counters)
        r.*counter = 0;
    table_.putProfile(r, currentIndex_);
    journalDifferences(currentIndex_, before, r, EntryKind::Reset);
}

void Workspace::stampMaintained(const ProfileDate& date) {
    ProfileRecord r = currentProfile();
    r.maintained = date;
    table_.putProfile(r, currentIndex_);
}

namespace {
// The journal's key is derived from the database's under its own id and context, so it is never the key
// that seals the database.
std::shared_ptr<const JournalKey> journalKeyOf(const SealKey* key) {
    if (!key) return nullptr;
    return JournalKey::make(
        [key](unsigned char* out) { return key->deriveSubkey(1, "QMjournl", out, JournalKey::kSize); });
}
} // namespace

Journal& Workspace::journalNow() {
    journal_.setFile(journalFile());
    journal_.setBusyWait(database_.lockWait()); // a busy journal waits as long as a busy database, then says so
    journal_.setRecordsNow([this](std::int32_t slot, std::string_view first,
                                  std::string_view last) { return digestOnDisk(slot, first, last); },
                           database_.holdsLock());
    if (database_.sealKey() != journalKeyFrom_) {
        journalKeyFrom_ = database_.sealKey();
        journal_.setDatabaseKey(journalKeyOf(journalKeyFrom_.get()));
    }
    return journal_;
}

Status Workspace::notOpenedForJournal() const {
    if (!database_.notOpened()) return {};
    return Status::failure(Fault::Refused, "the database \"" + databaseName() +
                                               "\" is sealed and was not opened, so neither is its journal");
}

Expected<std::vector<JournalEntry>> Workspace::journalOfCurrent() {
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    const ProfileRecord r = currentProfile();
    if (isFree(r)) return std::vector<JournalEntry>();
    return journalNow().entriesOf(currentIndex_, textView(r, *fieldNamed("firstNames")),
                                  textView(r, *fieldNamed("lastName")), digestOnDisk(currentIndex_));
}

Status Workspace::addNote(std::string_view text) {
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    const ProfileRecord r = currentProfile();
    if (isFree(r)) return Status::failure(Fault::NotFound, "there is no profile to note");
    // Written at once, by itself: entries still waiting for their save stay waiting.
    std::vector<JournalEntry> written{entryFor(currentIndex_, r, EntryKind::Note, {}, {}, {})};
    written.back().note = std::string(text);
    // A note changes no record, and the one in memory may not be saved yet: the journal is told neither.
    written.back().recordBefore.clear();
    Status noted = journalNow().write(written);
    if (noted.ok()) sync_->publishNote(written.back(), table_.stamp(written.back().slot));
    return noted;
}

Status Workspace::setNote(std::int64_t entryId, std::string_view text) {
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    Status noted = journalNow().setNote(entryId, text);
    if (!noted.ok()) return noted;
    // The other machines know the entry by what it says, not by its number here: the note goes to them as a
    // note of the profile that names the entry.
    Expected<std::vector<JournalEntry>> history = journalOfCurrent();
    if (!history.ok())
        return Status::failure(history.kind(), "the note is kept here, but the history could not be read back to "
                                               "publish it in the sync folder (" +
                                                   history.message() + ")");
    for (const JournalEntry& e : *history) {
        if (e.id != entryId) continue;
        JournalEntry published = entryFor(currentIndex_, currentProfile(), EntryKind::Note, {}, {}, {});
        published.recordBefore.clear();
        published.note =
            "a note on the entry of " + e.time + " (" + entryLabels({e}).front() + "): " + std::string(text);
        sync_->publishNote(published, table_.stamp(currentIndex_));
        break;
    }
    return {};
}

ChangeResult Workspace::undoLastChange() {
    ChangeResult result;
    const std::size_t noted = pending_.entries.size();
    auto refuse = [&](Fault kind, std::string why) {
        pending_.keepFirst(noted); // nothing of a refused undo is noted
        result.refused = Status::failure(kind, std::move(why));
        return result;
    };
    Expected<std::vector<JournalEntry>> entries = journalOfCurrent();
    if (!entries.ok()) {
        result.refused = entries.status();
        return result;
    }
    if (std::any_of(entries->begin(), entries->end(), [](const JournalEntry& e) { return e.damaged; }))
        return refuse(Fault::Refused,
                      "the journal " + journalFile() +
                          " holds a damaged entry of this profile, so Undo does not act on its history");
    const std::vector<JournalEntry> last = lastChange(*entries);
    if (last.empty()) return refuse(Fault::NotFound, "there is no change to undo");
    const std::int64_t undoes = last.front().batch;
    if (last.front().kind == EntryKind::Added || last.front().kind == EntryKind::Restored) {
        // Taking back an add or a restore deletes the profile; it can be restored again, whole.
        deleteProfile(currentIndex_);
        pending_.entries.back().undoes = undoes;
        result.saved = save();
        return result;
    }
    const ProfileRecord before = currentProfile();
    ProfileRecord r = before;
    ProfileRecord names = before; // an undone name is noted under the names the profile had until then
    const std::int64_t batch = nextBatch_++;
    for (const JournalEntry& e : last) {
        const FieldInfo* f = fieldNamed(e.what);
        if (!f) continue;
        std::string was = fieldText(r, *f), is;
        if (e.kind == EntryKind::Edited) {
            // An edit comes back only over the value it left: anything else would lose a value nobody saw go.
            if (!sameStored(*f, was, e.after))
                return refuse(Fault::Refused, "the profile's " + fieldLabel(e.what) +
                                                  " is no longer what the edit left, so Undo does not change it");
            is = e.before;
            setFieldText(r, *f, is);
        } else {
            // What an observation added is taken off what the counter holds now, so that later scores stay.
            changeNumberBy(r, *f, -differenceOf(e.before, e.after), 0);
            is = fieldText(r, *f);
        }
        journalChange(currentIndex_, names, EntryKind::Undone, f->name, was, is, batch);
        pending_.entries.back().undoes = undoes;
        if (f->name == "firstNames" || f->name == "lastName") copyText(textAt(names, *f), f->width, is);
    }
    const std::string first(textView(r, *fieldNamed("firstNames"))), lastName(textView(r, *fieldNamed("lastName")));
    if (first != textView(before, *fieldNamed("firstNames")) || lastName != textView(before, *fieldNamed("lastName"))) {
        const std::optional<std::int32_t> other = findByNames(table_, first, lastName);
        if (first.empty() || (other && *other != currentIndex_))
            return refuse(first.empty() ? Fault::Invalid : Fault::Duplicate,
                          first.empty() ? "Undo would leave the profile without first names"
                                        : "Undo would give the profile the names of another one");
    }
    table_.putProfile(r, currentIndex_);
    result.saved = save();
    return result;
}

Expected<std::vector<JournalEntry>> Workspace::deletedProfiles() {
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    return journalNow().deletedProfiles();
}

ChangeResult Workspace::restoreProfile(std::int64_t deletion) {
    ChangeResult result;
    Expected<std::vector<JournalEntry>> deleted = deletedProfiles();
    if (!deleted.ok()) {
        result.refused = deleted.status();
        return result;
    }
    auto it = std::find_if(deleted->begin(), deleted->end(), [&](const JournalEntry& e) { return e.id == deletion; });
    if (it == deleted->end()) {
        result.refused = Status::failure(Fault::NotFound, "the journal holds no such deleted profile");
        return result;
    }
    if (it->before.empty()) {
        result.refused = Status::failure(Fault::Refused, "the journal did not keep this profile's record when it was "
                                                         "deleted, so it cannot be restored");
        return result;
    }
    Expected<std::int32_t> slot = addNamedProfile(table_, recordFromLine(it->before));
    if (!slot.ok()) {
        result.refused = slot.status();
        return result;
    }
    journalChange(*slot, table_.getProfile(*slot), EntryKind::Restored, {}, {}, {});
    pending_.entries.back().undoes = deletion;
    currentIndex_ = *slot;
    result.saved = save();
    return result;
}

SettingsOutcome Workspace::applySettings(const std::vector<SettingValue>& values) {
    SettingsOutcome outcome;
    if (database_.notOpened()) {
        outcome.status = Status::failure(Fault::Refused, "the database \"" + databaseName() +
                                                             "\" is sealed and was not opened, so nothing is changed");
        return outcome;
    }
    for (const SettingValue& v : values)
        if (Status valid = checkSettingText(v.name, v.text); !valid.ok()) {
            outcome.status = valid;
            return outcome;
        }
    const ChangedSettings changed(*settings_, values);
    const std::string before = databaseName(), after = databaseFileName(changed);
    const bool renamed = !sameFile(before, after);
    // A name that one of a database's own files takes is refused when it is new; one stored already still opens.
    if (renamed)
        if (Status name = checkDatabaseName(after); !name.ok()) {
            outcome.status = name;
            return outcome;
        }
    // Nor is a database taken into the sync folder, whichever of the two was set first.
    if (renamed)
        if (Status place = checkSyncFolderPlace(syncFolder(), after); !place.ok()) {
            outcome.status = place;
            return outcome;
        }
    // Whether the settings can be stored at all is asked first: the database is not rewritten under settings
    // that would not be kept.
    if (Status writable = settings_->checkWritable(); !writable.ok()) {
        outcome.status = writable;
        return outcome;
    }
    // So is whether the journal can follow the database to its new name.
    if (renamed)
        if (Status follows =
                checkJournalCanFollow(before, after, fileExists(after) ? backupNameFor(resolveLinks(after)) : "");
            !follows.ok()) {
            outcome.status = follows;
            return outcome;
        }
    if (renamed && fileExists(after)) {
        Expected<std::string> kept = copyToBackup(resolveLinks(after));
        if (!kept.ok()) {
            outcome.status = Status::failure(
                Fault::WriteFailed, "the file " + after + " exists and could not be kept first: " + kept.message());
            return outcome;
        }
        outcome.replacedBackup = *kept;
    }
    // The database first, under the new settings; then the settings. Stopped in between, the file is in its
    // new form under the old settings, and a load reads it by its content (gzip and scrambling are told by
    // the bytes), or the old name still names the untouched old file.
    outcome.save = database_.saveDatabase(changed);
    if (!outcome.save.ok()) {
        outcome.status = outcome.save.status;
        return outcome;
    }
    std::vector<std::pair<std::string_view, std::optional<std::string>>> previous;
    previous.reserve(values.size());
    for (const SettingValue& v : values)
        previous.emplace_back(v.name, settings_->storedText(v.name));
    for (const SettingValue& v : values) {
        if (Status written = settings_->writeString(v.name, v.text); !written.ok()) {
            outcome.status = written;
            // All or none: the ones stored already are taken back. One that cannot be is told, by name: the
            // stored settings then differ from the ones before.
            std::string differ;
            for (const auto& [name, text] : previous) {
                if (settings_->storedText(name) == text) continue;
                if (Status undone = text ? settings_->writeString(name, *text) : settings_->remove(name); !undone.ok())
                    differ += std::string(differ.empty() ? "" : "; ") + std::string(name) + " is now \"" +
                              printable(settings_->storedText(name).value_or("")) + "\", was " +
                              (text ? "\"" + printable(*text) + "\"" : std::string("not stored")) + " (" +
                              undone.message() + ")";
            }
            if (!differ.empty())
                outcome.restored = Status::failure(
                    Fault::WriteFailed, "the settings stored so far could not be put back as they were: " + differ);
            return outcome;
        }
    }
    outcome.settingsWritten = true;
    // The journal follows the database to its new name (copied where that is another file system); a journal
    // the replaced file had goes with its backup. A failure now is told: the database is under its new name.
    if (renamed) {
        journal_.close();
        outcome.status = moveJournal(before, after, outcome.replacedBackup);
    }
    return outcome;
}

SaveResult Workspace::seal(std::string_view passphrase, SealCost cost) {
    Expected<std::unique_ptr<SealKey>> key = SealKey::create(passphrase, cost);
    if (!key.ok()) {
        SaveResult failed;
        failed.fileName = databaseName();
        failed.status = key.status();
        return failed;
    }
    SaveResult saved = saveUnderKey(std::move(*key));
    if (saved.ok()) {
        sync_->usePassphrase(passphrase, cost);
        sync_->rewriteFeed(); // at once: the folder must not go on showing in plain text what is sealed now
    }
    return saved;
}

SaveResult Workspace::unseal() {
    SaveResult saved = saveUnderKey(nullptr);
    if (saved.ok()) {
        sync_->forgetPassphrase();
        sync_->rewriteFeed();
    }
    return saved;
}

SaveResult Workspace::saveUnderKey(std::shared_ptr<SealKey> key) {
    std::shared_ptr<SealKey> previous = database_.sealKey();
    // The journal is made readable under the key the database will have before the database changes (its
    // key wrapped under the new one too, or its entries unsealed); a plain journal is sealed in a transaction
    // that is committed only once the database is sealed. When the journal cannot take its part now, the key
    // is not changed at all: a database and its journal are never left under different keys.
    Journal& journal = journalNow();
    const std::shared_ptr<const JournalKey> next = journalKeyOf(key.get());
    const bool sealingPlain = next && !previous;
    if (journal.exists()) {
        Status prepared = next ? journal.addDatabaseKey(*next) : journal.prepareUnsealed();
        if (prepared.ok() && sealingPlain) prepared = journal.beginSealing();
        if (!prepared.ok()) {
            SaveResult refused;
            refused.fileName = databaseName();
            // A wrap under the key not taken goes again; one that cannot go now is told, and goes at the next use.
            const Status settled = journal.wrapUnderDatabaseKeyOnly();
            refused.status = Status::failure(
                prepared.kind(), prepared.message() + "; nothing was changed, the database keeps its key" +
                                     (settled.ok() ? ""
                                                   : " (the journal still holds a wrap under the key not taken, "
                                                     "to drop at its next use: " +
                                                         settled.message() + ")"));
            return refused;
        }
    }
    database_.setSealKey(std::move(key));
    SaveResult saved = save();
    if (sealingPlain) {
        if (Status ended = journal.endSealing(saved.ok()); !ended.ok() && saved.journal.ok()) saved.journal = ended;
    }
    if (!saved.ok()) database_.setSealKey(previous); // the file is as it was: so is the key
    sync_->forgetStore();                            // the store and the feed take the new form at the next publishing
    if (saved.ok() && saved.journal.ok()) saved.journal = sync_->rekeyStore(previous.get());
    if (Status settled = journalNow().wrapUnderDatabaseKeyOnly(); !settled.ok() && saved.ok() && saved.journal.ok())
        saved.journal = settled;
    journalStatus_ = saved.journal;
    return saved;
}

} // namespace qm
