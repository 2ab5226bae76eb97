#pragma once
// The database file: 40 blank-terminated tokens per used slot, CR LF after each line, optionally scrambled
// and then gzip-compressed. docs/file-format.md describes it byte by byte.
#include "DatabaseLock.h"
#include "ProfileTable.h"
#include "RecordLine.h"
#include "Seal.h"
#include "SettingsSource.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The plain text of every used slot in slot order. Empty optional texts become "N/A", in the table too.
std::string formatDatabase(ProfileTable& table);

struct ParseReport {
    std::int32_t recordsRead = 0;    // used profiles placed in the table
    std::int32_t recordsDropped = 0; // records that did not fit
    std::vector<std::string> problems;
    std::size_t problemsOmitted = 0;
};
// Adds the records of a plain text to the table. Reports everything that was not read exactly as written;
// `recordsDropped` counts the records that did not fit, for the caller's one table-full message.
// `inTwoHalves` lets a large text be read on two cores; the result is the same either way.
ParseReport parseDatabase(std::string plain, ProfileTable& table, bool inTwoHalves = true);

struct LoadReport {
    std::string fileName;
    bool fileFound = false;
    bool gzip = false;      // the stored form began with the gzip magic
    bool scrambled = false; // Crypt was on, so the bytes were unscrambled
    bool sealed = false;    // the file is in the sealed form
    bool locked = false;    // sealed, and not opened: no key, or one that does not open it; nothing was read
    std::int32_t recordsRead = 0;
    std::int32_t recordsDropped = 0;
    std::vector<std::string> problems; // empty when everything stored was read
    bool complete() const { return problems.empty(); }
    std::string summary() const; // the problems as one text for a message
};

struct SaveResult {
    bool ok = true;
    std::string fileName;
    std::string error;      // why the save failed; the previous file is intact
    std::string backupPath; // set when this save first kept a copy of a file the load could not read fully
};

// Undoes gzip (recognised by its magic bytes) and scrambling in memory and adds the records to the table.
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
    // here if it is not held yet). Refused while the settings cannot be read.
    SaveResult saveDatabase();

    // Takes the lock on the database the settings name now and keeps it until this object ends or the
    // name changes: a writer takes it before its load, so that its load, change and save are one step.
    DatabaseLock::Result lockDatabase(std::chrono::milliseconds wait = kLockWait);
    static constexpr std::chrono::milliseconds kLockWait{10000};

    // Sealing. With a key, loads open the sealed form with it and saves seal under it; without one, a sealed
    // file loads as locked and no save may replace it.
    void setSealKey(std::shared_ptr<SealKey> key) { sealKey_ = std::move(key); }
    const std::shared_ptr<SealKey>& sealKey() const { return sealKey_; }
    // Derives the key the sealed file asks for and keeps it when it opens the file; else says why.
    bool unlock(std::string_view passphrase, std::string& error);

    // The name the next backup of the damaged file will take, or empty when none is pending.
    std::string pendingBackupName() const;
    // Copies a file that the load could not read completely to a fresh backup now. Returns the backup's
    // path (empty when nothing was pending) or sets `error`.
    std::string keepOriginal(std::string& error);

    ProfileTable& table() { return table_; }
    const SettingsSource& settings() const { return settings_; }

private:
    ProfileTable& table_;
    const SettingsSource& settings_;
    std::string damagedFile_; // as named when loaded; cleared once backed up
    std::shared_ptr<DatabaseLock> lock_;
    std::shared_ptr<SealKey> sealKey_;
    std::string lockedFile_; // a sealed file the last load could not open: never replaced
};

std::string backupNameFor(const std::string& fileName);
// Copies the file to a fresh backup beside it (backupNameFor) and returns the backup's path; empty when the
// file is gone, or with `error` set when it could not be read or copied.
std::string copyToBackup(const std::string& fileName, std::string& error);

} // namespace qm
