// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/Workspace.h"

#include "io/FileIo.h"
#include "model/TextUtil.h"
#include "settings/SettingsStore.h"

#include <climits>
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

} // namespace

Workspace::Workspace(std::unique_ptr<WritableSettings> settings, std::int32_t capacity)
    : settings_(orStored(std::move(settings))), table_(capacity > 0 ? capacity : settings_->readInt(kMaxProfiles)),
      database_(table_, *settings_) {}

Status Workspace::lock(std::chrono::milliseconds wait) {
    Expected<std::shared_ptr<DatabaseLock>> locked = database_.lockDatabase(wait);
    if (!locked.ok() && locked.kind() == Fault::Busy)
        return Status::failure(Fault::Busy, "the database \"" + databaseName() +
                                                "\" is in use by another Quillmark or by quillmark-cli");
    return {}; // a folder where no lock can be made: the save will say whether it can write there
}

LoadReport Workspace::open() {
    return database_.loadDatabase();
}

Status Workspace::unlock(std::string_view passphrase) {
    return database_.unlock(passphrase);
}

SaveResult Workspace::save() {
    return database_.saveDatabase();
}

Expected<std::int32_t> Workspace::addProfile(std::string_view firstNames, std::string_view lastName) {
    ProfileRecord record{}; // every byte zero but the names
    copyText(record.firstNames, firstNames);
    copyText(record.lastName, lastName);
    return addProfile(record);
}

Expected<std::int32_t> Workspace::addProfile(const ProfileRecord& record) {
    return addNamedProfile(table_, record);
}

void Workspace::score(std::int32_t ProfileRecord::*counter) {
    ProfileRecord r = currentProfile();
    if (r.*counter < INT32_MAX) ++(r.*counter);
    putCurrent(r);
}

void Workspace::resetCounters(std::span<std::int32_t ProfileRecord::* const> counters) {
    ProfileRecord r = currentProfile();
    for (auto counter : counters)
        r.*counter = 0;
    putCurrent(r);
}

void Workspace::stampMaintained(const ProfileDate& date) {
    ProfileRecord r = currentProfile();
    r.maintained = date;
    putCurrent(r);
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
    // Whether the settings can be stored at all is asked first: the database is not rewritten under settings
    // that would not be kept.
    if (Status writable = settings_->checkWritable(); !writable.ok()) {
        outcome.status = writable;
        return outcome;
    }
    const ChangedSettings changed(*settings_, values);
    const std::string before = databaseName(), after = databaseFileName(changed);
    if (!sameFile(before, after) && fileExists(after)) {
        Expected<std::string> kept = copyToBackup(resolveLinks(after));
        if (!kept.ok()) {
            outcome.status = Status::failure(Fault::WriteFailed,
                                             "the file " + after + " exists and could not be kept first: " + kept.message());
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
    for (const SettingValue& v : values)
        previous.emplace_back(v.name, settings_->storedText(v.name));
    for (const SettingValue& v : values) {
        if (Status written = settings_->writeString(v.name, v.text); !written.ok()) {
            for (const auto& [name, text] : previous) // all or none: the ones stored already are taken back
                (void)(text ? settings_->writeString(name, *text) : settings_->remove(name));
            outcome.status = written;
            return outcome;
        }
    }
    outcome.settingsWritten = true;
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
    return saveUnderKey(std::move(*key));
}

SaveResult Workspace::unseal() {
    return saveUnderKey(nullptr);
}

SaveResult Workspace::saveUnderKey(std::shared_ptr<SealKey> key) {
    std::shared_ptr<SealKey> previous = database_.sealKey();
    database_.setSealKey(std::move(key));
    SaveResult saved = save();
    if (!saved.ok()) database_.setSealKey(previous); // the file is as it was: so is the key
    return saved;
}

} // namespace qm
