// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/DatabaseFile.h"

#include "format/Codec.h"
#include "io/DatabaseFiles.h"
#include "io/FileIo.h"
#include "model/TextUtil.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace qm {

std::string LoadReport::summary() const {
    std::string text;
    for (const std::string& p : problems)
        text.append(p).append("\n");
    if (!text.empty()) text.pop_back();
    return text;
}

std::string backupNameFor(const std::string& fileName) {
    // Beside the file, never over anything that has the name (a dangling link included).
    std::string name = backupFileOf(fileName, 1);
    for (int n = 2; fileExists(name); ++n)
        name = backupFileOf(fileName, n);
    return name;
}

std::optional<std::uint8_t> scrambleKeyOf(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const auto key = static_cast<std::uint8_t>(static_cast<unsigned char>(text.back()) ^ '\n');
    if ((static_cast<unsigned char>(text[text.size() - 2]) ^ key) != '\r') return std::nullopt;
    return key;
}

void decodeStoredForm(std::string bytes, bool crypt, std::string_view password, ProfileTable& table,
                      LoadReport& report) {
    std::string plain;
    const std::uint8_t settingsKey = crypt ? keyByte(password) : 0;
    // The key the text is XORed with by now: a gzipped one is unscrambled under the settings' key, and its
    // records found, while it is decompressed.
    std::uint8_t applied = 0;
    std::optional<StoredTextScan> scan;
    report.gzip = isGzip(bytes);
    if (report.gzip) {
        scan.emplace(settingsKey);
        GunzipResult gz = gzipDecompress(bytes, &*scan);
        if (!scan->finish()) scan.reset();
        if (!gz.error.empty()) report.problems.push_back("the file could not be decompressed: " + gz.error);
        plain = std::move(gz.bytes);
        applied = settingsKey;
    } else {
        plain = std::move(bytes);
    }
    // Every stored text ends in CR LF, so its end tells whether and how it was scrambled. A rewrite under new
    // settings that was cut off before the settings were stored leaves the file in the new form under the old
    // settings: read as it is, it loses nothing, and the next save writes it as the settings say. The
    // settings' reading wins unless it cannot be a stored text and the other one begins like one.
    std::uint8_t key = settingsKey;
    // Only one key makes a text end in CR LF: when it is not the settings', their reading cannot be whole.
    if (std::optional<std::uint8_t> found = scrambleKeyOf(plain); found) {
        const auto other = static_cast<std::uint8_t>(*found ^ applied); // the key of the file's own bytes
        if (other != key && beginsWithStoredRecord(plain, *found)) key = other;
    }
    report.scrambled = key != 0;
    report.scrambleKey = key;
    if (key != applied) {
        scramble(plain, static_cast<std::uint8_t>(key ^ applied));
        scan.reset(); // found under another key
    }

    ParseReport parsed = parseDatabase(std::move(plain), table, true, scan ? &*scan : nullptr);
    report.recordsRead = parsed.recordsRead;
    report.recordsDropped = parsed.recordsDropped;
    for (std::string& p : parsed.problems)
        report.problems.push_back(std::move(p));
    if (parsed.problemsOmitted > 0)
        report.problems.push_back("and " + std::to_string(parsed.problemsOmitted) + " more problems");
    if (!report.problems.empty() && crypt && parsed.recordsRead == 0)
        report.problems.emplace_back("the file may have been scrambled with another password than XORPass");
}

Status ProfileDatabase::unlock(std::string_view passphrase) {
    if (Status rule = checkPassphrase(passphrase); !rule.ok()) return rule;
    Expected<std::string> file = readWholeFile(databaseFileName(settings_));
    if (!file.ok())
        return Status::failure(Fault::Unreadable, file.kind() == Fault::NotFound
                                                      ? "the file is gone"
                                                      : "the file could not be read: " + file.message());
    Expected<std::unique_ptr<SealKey>> key = SealKey::forFile(*file, passphrase);
    if (!key.ok()) return key.status();
    if (Expected<std::string> inside = unseal(*file, **key); !inside.ok()) return inside.status();
    sealKey_ = std::move(*key);
    return {};
}

LoadReport ProfileDatabase::loadDatabase() {
    LoadReport report;
    report.fileName = databaseFileName(settings_);
    damagedFile_.clear();
    notOpened_ = false;
    Expected<std::string> file = readWholeFile(report.fileName);
    report.fileFound = file.ok() || file.kind() != Fault::NotFound;
    if (!report.fileFound) return report;
    if (!file.ok()) {
        report.problems.push_back("the file could not be read: " + file.message());
        damagedFile_ = report.fileName;
        return report;
    }

    std::string bytes = std::move(*file);
    if (isSealed(bytes)) {
        report.sealed = true;
        Status why = Status::failure(Fault::Refused, "the database is sealed and no passphrase was given");
        std::optional<std::string> inside;
        if (sealKey_) {
            Expected<std::string> opened = unseal(bytes, *sealKey_);
            if (opened.ok())
                inside = std::move(*opened);
            else
                why = opened.status();
        }
        if (!inside) {
            // Nothing is read and nothing may be written: the table does not hold what the file holds.
            report.locked = true;
            report.problems.push_back("the database could not be opened: " + why.message());
            notOpened_ = true;
            return report;
        }
        bytes = std::move(*inside);
    } else {
        sealKey_.reset(); // a file not sealed stays so
    }
    decodeStoredForm(std::move(bytes), switchOn(settings_.readInt(kCrypt)), settings_.readString(kXorPass), table_,
                     report);
    if (!report.problems.empty()) damagedFile_ = report.fileName;
    return report;
}

std::string ProfileDatabase::pendingBackupName() const {
    return damagedFile_.empty() ? std::string() : backupNameFor(damagedFile_);
}

Expected<std::string> ProfileDatabase::keepOriginal() {
    if (damagedFile_.empty()) return std::string();
    Expected<std::string> backup = copyToBackup(damagedFile_); // empty when the file is gone meanwhile
    if (backup.ok()) damagedFile_.clear();
    return backup;
}

Expected<std::string> copyToBackup(const std::string& fileName) {
    Expected<std::string> original = readWholeFile(fileName);
    if (!original.ok()) {
        if (original.kind() == Fault::NotFound) return std::string();
        return Status::failure(Fault::WriteFailed, "cannot keep a copy of " + fileName + ": " + original.message());
    }
    std::string backup = backupNameFor(fileName);
    // Written whole under a temporary name first: a backup that is announced is always complete.
    if (Status written = writeNewFileAtomically(backup, *original); !written.ok()) return written;
    return backup;
}

Expected<std::shared_ptr<DatabaseLock>> ProfileDatabase::lockFor(const std::string& fileName,
                                                                 std::chrono::milliseconds wait) {
    // The lock already held serves only while its file on disk is still the one it holds.
    if (lock_ && lock_->lockFile() == DatabaseLock::lockFileFor(fileName) && lock_->stillHeld()) return lock_;
    return DatabaseLock::acquire(fileName, wait);
}

Status lockRefusal(const std::string& fileName, const Status& why) {
    if (why.ok() || why.kind() == Fault::Busy) return why;
    return Status::failure(why.kind(), "the database " + fileName + " cannot be locked (" + why.message() +
                                           "), and it is never written without its lock");
}

Expected<std::shared_ptr<DatabaseLock>> ProfileDatabase::lockDatabase(std::chrono::milliseconds wait) {
    const std::string fileName = databaseFileName(settings_);
    Expected<std::shared_ptr<DatabaseLock>> lock = lockFor(fileName, wait);
    if (!lock.ok()) return lockRefusal(fileName, lock.status());
    lock_ = *lock;
    return lock;
}

SaveResult ProfileDatabase::saveDatabase() {
    return saveDatabase(settings_);
}

SaveResult ProfileDatabase::saveDatabase(const SettingsSource& under) {
    SaveResult result;
    result.fileName = databaseFileName(under);
    if (std::string reason = under.unreadableReason(); !reason.empty()) {
        result.status = Status::failure(Fault::Unreadable, "the settings cannot be read (" + reason +
                                                               "), so nothing is saved until they can: they say "
                                                               "where and how the database is kept");
        return result;
    }
    if (notOpened_) {
        result.status =
            Status::failure(Fault::Refused, "the database is sealed and was not opened, so nothing may be written");
        return result;
    }
    // The lock of the file written; the one held so far is let go only once this save has succeeded, so a
    // failed save under a new name leaves the database this one holds still held.
    Expected<std::shared_ptr<DatabaseLock>> locked = lockFor(result.fileName, lockWait_);
    if (!locked.ok()) { // held by another writer, or no lock can be made: not written without it
        result.status = lockRefusal(result.fileName, locked.status());
        return result;
    }
    const bool scrambled = switchOn(under.readInt(kCrypt)), compressed = switchOn(under.readInt(kCompress));
    // A sealed text that is not gzipped is sealed as it is made (below); any other is made whole first.
    const bool sealedAsMade = sealKey_ && !compressed;
    StoredFormLayout layout;
    if (sealedAsMade) layout = layoutDatabase(table_);
    std::string bytes = sealedAsMade ? std::string() : formatDatabase(table_);
    if (scrambled && !sealedAsMade) scramble(bytes, keyByte(under.readString(kXorPass)));
    if (compressed) {
        bytes = gzipCompress(bytes);
        if (bytes.empty()) { // never valid gzip: the compressor failed
            result.status = Status::failure(Fault::WriteFailed, "the profiles could not be compressed");
            return result;
        }
    }

    if (!damagedFile_.empty() && sameFile(damagedFile_, result.fileName)) {
        Expected<std::string> kept = keepOriginal();
        if (!kept.ok()) {
            result.status = Status::failure(Fault::WriteFailed,
                                            kept.message() + " (the file was not replaced, so nothing stored is lost)");
            return result;
        }
        result.backupPath = *kept;
    }
    if (sealedAsMade) { // sealed as it was loaded, or as `seal` asked: each chunk as soon as it is made
        const std::uint8_t key = scrambled ? keyByte(under.readString(kXorPass)) : 0;
        const MakeInto make = [&](char* room, std::size_t length, const MadeSoFar& made) {
            std::size_t done = 0;
            return writeDatabase(table_, layout, room, length, [&](std::size_t n) {
                if (scrambled) scramble(room + done, n - done, key);
                done = n;
                made(n);
            });
        };
        result.status = writeFileAtomically(
            result.fileName, [&](const PieceSink& write) { return sealAsMade(layout.length, make, *sealKey_, write); });
    } else if (sealKey_) // gzipped first, then sealed where the bytes lie, written as it goes
        result.status = writeFileAtomically(result.fileName,
                                            [&](const PieceSink& write) { return sealInto(bytes, *sealKey_, write); });
    else
        result.status = writeFileAtomically(result.fileName, bytes);
    if (result.ok()) lock_ = *locked;
    return result;
}

} // namespace qm
