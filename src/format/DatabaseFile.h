// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database file: the plain text of DatabaseParser.h, optionally scrambled and then gzip-compressed, or
// sealed. Loaded and saved under the settings, read anew at every call.
#include "base/Status.h"
#include "format/DatabaseParser.h"
#include "format/Seal.h"
#include "io/DatabaseLock.h"
#include "settings/SettingsSource.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct LoadReport {
    std::string fileName;
    bool fileFound = false;
    bool gzip = false;            // the stored form began with the gzip magic
    bool scrambled = false;       // the bytes were unscrambled
    std::uint8_t scrambleKey = 0; // with this key
    bool sealed = false;          // the file is in the sealed form
    bool locked = false;          // sealed, and not opened: no key, or one that does not open it; nothing was read
    std::int32_t recordsRead = 0;
    std::int32_t recordsDropped = 0;
    std::vector<std::string> problems; // empty when everything stored was read
    bool complete() const { return problems.empty(); }
    std::string summary() const; // the problems as one text for a message
};

struct SaveResult {
    std::string fileName;
    std::string backupPath; // set when this save first kept a copy of a file the load could not read fully
    Status status;          // why the save failed; the previous file is intact
    // The database was saved, but its journal could not be written: why, and where its entries wait (the
    // save itself is done, so ok() is true; the front ends tell this as a failure of the command).
    Status journal;
    bool ok() const { return status.ok(); }
};

// The XOR key a stored text was scrambled with, read off its end (0: plain); nothing when it does not end
// as every stored text does.
std::optional<std::uint8_t> scrambleKeyOf(std::string_view text);

// Undoes gzip (recognised by its magic bytes) and scrambling (recognised by the text's end, else as the
// settings say) in memory and adds the records to the table.
void decodeStoredForm(std::string bytes, bool crypt, std::string_view password, ProfileTable& table,
                      LoadReport& report);

// Loads and saves a table under the settings, read anew at every call.
class ProfileDatabase {
public:
    ProfileDatabase(ProfileTable& table, const SettingsSource& settings) : table_(table), settings_(settings) {}

    // Reads the file into the table without ever writing it. If it could not be read completely, the next
    // save that would replace it first copies it to a backup.
    LoadReport loadDatabase();
    // Builds the stored form in memory and replaces the file atomically, holding the database's lock (taken
    // here if it is not held yet, or taken anew when its lock file was removed). Refused while the settings
    // cannot be read, and after a load that could not open a sealed file.
    SaveResult saveDatabase();
    // The same under other settings than the ones it reads (a settings change before it is stored). The lock
    // held so far is kept unless this save succeeds.
    SaveResult saveDatabase(const SettingsSource& under);

    // Takes the lock on the database the settings name now and keeps it until this object ends or the
    // name changes: a writer takes it before its load, so that its load, change and save are one step.
    // Fault::Busy while another process holds it; any other failure (no lock file can be made) says that the
    // database is not written without its lock (lockRefusal).
    Expected<std::shared_ptr<DatabaseLock>> lockDatabase(std::chrono::milliseconds wait = kLockWait);
    static constexpr std::chrono::milliseconds kLockWait{10000};
    // Whether this object holds the database's lock (taken by lockDatabase or by a save).
    bool holdsLock() const { return lock_ != nullptr; }
    // How long a save waits for another writer to let go of the database (kLockWait unless set).
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    std::chrono::milliseconds lockWait() const { return lockWait_; }

    // Sealing. With a key, loads open the sealed form with it and saves seal under it; without one, a sealed
    // file loads as locked and no save may replace it.
    void setSealKey(std::shared_ptr<SealKey> key) { sealKey_ = std::move(key); }
    const std::shared_ptr<SealKey>& sealKey() const { return sealKey_; }
    // Derives the key the sealed file asks for and keeps it when it opens the file; else says why.
    Status unlock(std::string_view passphrase);
    // The last load found a sealed file it could not open.
    bool notOpened() const { return notOpened_; }

    // The name the next backup of the damaged file will take, or empty when none is pending.
    std::string pendingBackupName() const;
    // Copies a file that the load could not read completely to a fresh backup now. Returns the backup's
    // path (empty when nothing was pending).
    Expected<std::string> keepOriginal();

    ProfileTable& table() { return table_; }
    const SettingsSource& settings() const { return settings_; }

private:
    ProfileTable& table_;
    const SettingsSource& settings_;
    Expected<std::shared_ptr<DatabaseLock>> lockFor(const std::string& fileName, std::chrono::milliseconds wait);
    std::string damagedFile_; // as named when loaded; cleared once backed up
    std::shared_ptr<DatabaseLock> lock_;
    std::shared_ptr<SealKey> sealKey_;
    std::chrono::milliseconds lockWait_ = kLockWait;
    bool notOpened_ = false; // a sealed file the last load could not open: nothing is written
};

// Why a database is not written when its lock could not be taken for another reason than another writer
// holding it: without the lock, two writers could lose each other's profiles.
Status lockRefusal(const std::string& fileName, const Status& why);

// The name of a fresh backup of the file: the first of backupFileOf's (io/DatabaseFiles.h) that nothing has.
std::string backupNameFor(const std::string& fileName);
// Copies the file to a fresh backup beside it (backupNameFor) and returns the backup's path; empty when the
// file is gone.
Expected<std::string> copyToBackup(const std::string& fileName);

} // namespace qm
