/*
 * Turns the profile table into the stored database text and back, and loads and saves the database
 * file named by the settings. Loading reads the file and opens a sealed one with the key that
 * unlock kept. It then gunzips it when it is gzip, unscrambles it when Crypt is on, and lets
 * parseDatabase fill the table. parseDatabase takes lines in the writer's exact form by a fast
 * path and reads anything else by general rules that report each problem. loadDatabase remembers a
 * file that loaded with problems (damagedFile_) or could not be opened (lockedFile_). saveDatabase
 * refuses to replace the locked file, copies the damaged one to a backup first, and writes the
 * formatted, scrambled and compressed bytes atomically, sealed when a key is held.
 */
#include "DatabaseFile.h"

#include "Codec.h"
#include "FileIo.h"
#include "TextUtil.h"

#include <cstring>
#include <filesystem>
#include <thread>

namespace qm {

namespace {

// At most this many problems are kept as text; later ones are only counted in problemsOmitted.
constexpr std::size_t kMaxProblems = 20;

class Problems {
public:
    explicit Problems(ParseReport& report) : report_(report) {}
    template <typename... Parts> void add(const Parts&... parts) {
        if (report_.problems.size() >= kMaxProblems) {
            ++report_.problemsOmitted;
            return;
        }
        std::string text;
        (text.append(parts), ...);
        report_.problems.push_back(std::move(text));
    }

private:
    ParseReport& report_;
};

// Whether a run of digits is within what "%i" writes for a 32-bit value.
bool fitsInt32(std::string_view digits, bool negative) {
    // Fewer than 10 digits always fit. With exactly 10, the value is compared: "2147483648" fits
    // only when negative, as -2147483648.
    if (digits.size() != 10) return digits.size() < 10;
    long long v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v <= (negative ? 2147483648LL : 2147483647LL);
}

// End of the token that starts at `pos`: the first white space byte at or after it, or `size`.
// Looks at eight bytes at a time for any byte not above the blank; tokens are mostly printable.
std::size_t tokenEnd(const char* data, std::size_t pos, std::size_t size) {
    for (;;) {
        while (pos + 8 <= size) {
            std::uint64_t x;
            std::memcpy(&x, data + pos, 8);
            // Sets the top bit of each byte whose value is at most 0x20 (the blank). Bytes with
            // their own top bit set are never flagged. The lowest flag gives the first such byte,
            // and the byte loop below then decides exactly.
            std::uint64_t low = (x - 0x2121212121212121ULL) & ~x & 0x8080808080808080ULL;
            if (low != 0) {
#if defined(__GNUC__) || defined(__clang__)
                pos += static_cast<std::size_t>(__builtin_ctzll(low)) >> 3;
#endif
                break;
            }
            pos += 8;
        }
        // A byte above the blank continues the token. A byte at or below it ends the token only
        // when it is white space, so control bytes stay inside.
        while (pos<size&& static_cast<unsigned char>(data[pos])> ' ')
            ++pos;
        if (pos >= size || isSpaceByte(data[pos])) return pos;
        ++pos; // a control byte inside a token
    }
}

// Reads one record written exactly as the writer writes it, from `pos`. Returns false at the first byte
// that differs from that form; the caller then reads the record with the general rules.
bool readCanonicalRecord(const char* data, std::size_t pos, std::size_t size, std::size_t& lineEnd,
                         bool& emptyOptional) {
    emptyOptional = false;
    for (const FieldInfo& f : kFileFields) {
        // A number takes an optional '-' and at least one digit, with no leading zero and no "-0",
        // and must fit in 32 bits. Each field is followed by exactly one space, and the record
        // ends with "\r\n".
        if (pos >= size) return false;
        std::size_t start = pos;
        if (f.kind == FieldKind::Number) {
            if (data[pos] == '-') ++pos;
            std::size_t digits = pos;
            while (pos < size && data[pos] >= '0' && data[pos] <= '9')
                ++pos;
            std::size_t n = pos - digits;
            if (n == 0 || (n > 1 && data[digits] == '0') || (n == 1 && data[digits] == '0' && digits > start))
                return false;
            if (!fitsInt32(std::string_view(data + digits, n), digits > start)) return false;
        } else {
            pos = tokenEnd(data, pos, size);
            std::string_view token(data + start, pos - start);
            std::size_t length = token.size();
            // A text must not be empty, hold a NUL, or be an encoded token in any form but the
            // canonical one. It must also be shorter than its field's width, which leaves room for
            // the terminating byte.
            if (length == 0) return false;
            if (std::memchr(token.data(), 0, token.size())) return false; // a NUL ends the text when read
            if (token[0] == kEncodedMarker && !isCanonicalEncoding(token, length)) return false;
            if (length >= f.width) return false;
            if (length == 0) {
                if (f.kind != FieldKind::OptionalText && f.offset == offsetof(ProfileRecord, firstNames)) return false;
                emptyOptional = emptyOptional || f.kind == FieldKind::OptionalText;
            }
        }
        if (pos >= size || data[pos] != ' ') return false;
        ++pos;
    }
    if (pos + 2 > size || data[pos] != '\r' || data[pos + 1] != '\n') return false;
    lineEnd = pos + 2;
    return true;
}

// Where one record in the stored form lies in the loaded text, and whether it has an empty
// optional text, for ProfileTable::addLoadedLine.
struct StoredLine {
    std::size_t offset, length;
    bool emptyOptional;
};

// Reads records in the stored form from `pos` until one is not in it; returns where that one starts.
std::size_t readStoredLines(const char* data, std::size_t pos, std::size_t size, std::vector<StoredLine>& out) {
    for (;;) {
        // White space between records is skipped, so blank lines do not end the run.
        while (pos < size && isSpaceByte(data[pos]))
            ++pos;
        std::size_t lineEnd;
        bool emptyOptional;
        if (!readCanonicalRecord(data, pos, size, lineEnd, emptyOptional)) return pos;
        out.push_back({pos, lineEnd - pos, emptyOptional});
        pos = lineEnd;
    }
}

// Large files are read in two halves at once: the second half's records in the stored form are found on
// the other core while this one reads the first half, and taken over when the first half ends exactly
// where the second began. Anything else is read on this core in order, so the result never differs.
constexpr std::size_t kReadInTwoFrom = std::size_t(1) << 20;

// Start and end offsets of one token in the loaded text.
struct Span {
    std::size_t start, end;
};

} // namespace

std::string formatDatabase(ProfileTable& table) {
    std::vector<std::int32_t> used = table.usedSlots();
    std::size_t total = 0;
    // fillNotAvailable runs on each slot before its line is measured, so the size reserved is the
    // size that the second loop appends.
    for (std::int32_t slot : used) {
        table.fillNotAvailable(slot);
        total += table.storedLine(slot).size();
    }
    std::string out;
    out.reserve(total);
    for (std::int32_t slot : used)
        out.append(table.storedLine(slot));
    return out;
}

ParseReport parseDatabase(std::string text, ProfileTable& table, bool inTwoHalves) {
    ParseReport report;
    // The table takes the text and returns a view of it. The offsets that addLoadedLine keeps
    // refer to that view.
    const std::string_view plain = table.beginLoad(std::move(text));
    Problems problems(report);
    const std::size_t size = plain.size();
    const char* data = plain.data();
    std::size_t pos = 0;
    auto nextToken = [&](Span& span) {
        while (pos < size && isSpaceByte(data[pos]))
            ++pos;
        if (pos == size) return false;
        span.start = pos;
        span.end = pos = tokenEnd(data, pos, size);
        return true;
    };
    auto tokenAt = [&](const Span& s) { return plain.substr(s.start, s.end - s.start); };

    // A first guess at the record count. For a 1,048,576-byte file it reserves 1,048,576 / 160 + 1
    // = 6554 slots.
    table.reserve(size / 160 + 1);
    std::size_t secondHalf = std::string_view::npos, secondHalfEnd = 0;
    std::vector<StoredLine> secondHalfLines;
    std::thread worker;
    // The worker reads `data`, `secondHalf` and `secondHalfLines` by reference, so it is joined on
    // every way out of this function, including an exception.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joiner{worker};
    if (inTwoHalves && size >= kReadInTwoFrom) {
        // The second half starts just after the first "\r\n" at or after the middle, and only when
        // something follows it.
        std::size_t lineEnd = plain.find("\r\n", size / 2);
        if (lineEnd != std::string_view::npos && lineEnd + 2 < size) {
            secondHalf = lineEnd + 2;
            worker = std::thread([&] { secondHalfEnd = readStoredLines(data, secondHalf, size, secondHalfLines); });
        }
    }

    Span spans[kFieldsPerRecord];
    std::string decoded;
    for (std::size_t recordNo = 1;; ++recordNo) {
        // When the main read reaches the second half's start exactly, the worker's lines are taken
        // over in order. When it has passed it, because a record read by the general rules ran
        // across, the worker's lines are dropped and reading simply goes on from here.
        if (worker.joinable() && pos >= secondHalf) {
            worker.join();
            if (pos == secondHalf) {
                for (const StoredLine& line : secondHalfLines) {
                    if (table.addLoadedLine(line.offset, line.length, line.emptyOptional) < 0)
                        ++report.recordsDropped;
                    else
                        ++report.recordsRead;
                }
                // Keeps record numbers in problem texts counting the records taken over.
                recordNo += secondHalfLines.size();
                pos = secondHalfEnd;
            }
        }
        while (pos < size && isSpaceByte(data[pos]))
            ++pos;
        std::size_t lineEnd;
        bool emptyOptionalFast;
        // The fast path: a record in the writer's form is added by its place in the text without
        // being copied field by field.
        if (readCanonicalRecord(data, pos, size, lineEnd, emptyOptionalFast)) {
            if (table.addLoadedLine(pos, lineEnd - pos, emptyOptionalFast) < 0)
                ++report.recordsDropped;
            else
                ++report.recordsRead;
            pos = lineEnd;
            continue;
        }
        std::size_t fieldsRead = 0;
        while (fieldsRead < kFieldsPerRecord && nextToken(spans[fieldsRead]))
            ++fieldsRead;
        // No token left: only white space remained, so the file is read to its end.
        if (fieldsRead == 0) break;
        auto no = [recordNo] { return std::to_string(recordNo); };

        // Any other record is read by the general rules. Fields not reached keep their reset values; a text
        // longer than its field is cut to it.
        ProfileRecord record = resetRecord();
        for (std::size_t i = 0; i < fieldsRead; ++i) {
            const FieldInfo& f = kFileFields[i];
            std::string_view token = tokenAt(spans[i]);
            if (f.kind == FieldKind::Number) {
                // The leading number is kept even when the token is not a whole number or exceeds
                // 32 bits; those cases are reported with the value kept.
                numberAt(record, f) = parseLeadingInt(token);
                if (!isWholeNumber(token))
                    problems.add("record ", no(), ": ", f.name, " \"", printable(token.substr(0, 40)),
                                 "\" is not a number");
                else if (!parseStrictInt(token))
                    problems.add("record ", no(), ": ", f.name, " ", printable(token.substr(0, 40)),
                                 " is beyond 32 bits and was read as ", formatInt(numberAt(record, f)));
                continue;
            }
            decoded = decodeToken(token);
            // Everything from the first NUL on is dropped, and the problem says how many bytes
            // were lost.
            if (std::size_t nul = decoded.find('\0'); nul != std::string::npos) {
                problems.add("record ", no(), ": ", f.name, " holds a NUL byte; the ",
                             std::to_string(decoded.size() - nul), " bytes from it on were not read");
                decoded.resize(nul);
            }
            if (!copyText(textAt(record, f), f.width, decoded))
                problems.add("record ", no(), ": ", f.name, " of ", std::to_string(decoded.size()),
                             " bytes was cut to ", std::to_string(utf8SafeCut(decoded, f.width - 1)));
        }
        if (fieldsRead < kFieldsPerRecord)
            problems.add("record ", no(), " is cut short by the end of the file (", std::to_string(fieldsRead),
                         " of 40 fields)");
        // A record without first names ends the records. Every token after it is counted, reported
        // and not read.
        const bool freeRecord = isFree(record);
        const std::int32_t slot = table.addProfile(record);
        if (slot < 0 && !freeRecord) // a record without first names is no profile: it never fails to fit
            ++report.recordsDropped;
        else if (!freeRecord)
            ++report.recordsRead;
        if (freeRecord) {
            std::size_t rest = 0;
            Span ignored;
            while (nextToken(ignored))
                ++rest;
            if (fieldsRead == kFieldsPerRecord) problems.add("record ", no(), " has no first names");
            if (rest > 0) problems.add(std::to_string(rest), " tokens after record ", no(), " were not read");
            break;
        }
    }
    // Pushed past the Problems limit, so the loss of profiles is reported even when 20 other
    // problems were already kept.
    if (report.recordsDropped > 0) {
        // Always told, however many other problems there were.
        report.problems.push_back(std::to_string(report.recordsDropped) + " profiles did not fit into the table of " +
                                  std::to_string(table.capacity()) + " profiles (MaxProfiles)");
    }
    table.endLoad();
    return report;
}

std::string LoadReport::summary() const {
    std::string text;
    for (const std::string& p : problems)
        text.append(p).append("\n");
    // Lines are joined by "\n" with none after the last one; no problems give the empty text.
    if (!text.empty()) text.pop_back();
    return text;
}

std::string backupNameFor(const std::string& fileName) {
    // Beside the file, never over anything that has the name (a dangling link included), and short enough
    // for the file system however long the database's name is.
    namespace fs = std::filesystem;
    const fs::path path(fileName);
    const std::string base = path.filename().string();
    constexpr std::size_t kNameMax = 255;
    auto candidate = [&](const std::string& suffix) {
        // The name is cut at a UTF-8 boundary so that name plus suffix stays within 255 bytes.
        // "profiles-db.psf" becomes "profiles-db.psf.backup", then "profiles-db.psf.backup-2",
        // "…-3", and so on while each name is taken.
        std::string name = base.substr(0, utf8SafeCut(base, kNameMax - std::min(suffix.size(), kNameMax)));
        return (path.parent_path() / (name + suffix)).string();
    };
    std::string name = candidate(".backup");
    for (int n = 2; fileExists(name); ++n)
        name = candidate(".backup-" + std::to_string(n));
    return name;
}

void decodeStoredForm(std::string bytes, bool crypt, std::string_view password, ProfileTable& table,
                      LoadReport& report) {
    std::string plain;
    // Undone in the reverse order of saving: saving scrambles, then compresses, so loading
    // decompresses, then unscrambles.
    report.gzip = isGzip(bytes);
    if (report.gzip) {
        GunzipResult gz = gzipDecompress(bytes);
        // A failed decompression is reported, but whatever bytes it yielded are still parsed.
        if (!gz.error.empty()) report.problems.push_back("the file could not be decompressed: " + gz.error);
        plain = std::move(gz.bytes);
    } else {
        plain = std::move(bytes);
    }
    report.scrambled = crypt;
    if (crypt) scramble(plain, keyByte(password));

    ParseReport parsed = parseDatabase(std::move(plain), table);
    report.recordsRead = parsed.recordsRead;
    report.recordsDropped = parsed.recordsDropped;
    for (std::string& p : parsed.problems)
        report.problems.push_back(std::move(p));
    if (parsed.problemsOmitted > 0)
        report.problems.push_back("and " + std::to_string(parsed.problemsOmitted) + " more problems");
    // Scrambled input with problems and no record read suggests the key byte came from another
    // password.
    if (!report.problems.empty() && crypt && parsed.recordsRead == 0)
        report.problems.push_back("the file may have been scrambled with another password than XORPass");
}

bool ProfileDatabase::unlock(std::string_view passphrase, std::string& error) {
    FileRead file = readWholeFile(databaseFileName(settings_));
    if (!file.error.empty() || !file.exists) {
        error = file.exists ? "the file could not be read: " + file.error : "the file is gone";
        return false;
    }
    // The passphrase is tried on the file itself. The key is kept only when it opens the file, and
    // loadDatabase later uses it.
    std::unique_ptr<SealKey> key = SealKey::forFile(file.bytes, passphrase, error);
    if (!key || !unseal(file.bytes, *key, error)) return false;
    sealKey_ = std::move(key);
    return true;
}

LoadReport ProfileDatabase::loadDatabase() {
    LoadReport report;
    report.fileName = databaseFileName(settings_);
    // Both marks are from the last load only, so a file loaded fine later is neither backed up nor
    // refused.
    damagedFile_.clear();
    lockedFile_.clear();
    FileRead file = readWholeFile(report.fileName);
    report.fileFound = file.exists;
    // A missing file is not damaged: the report is empty and a save may create the file.
    if (!file.exists) return report;
    if (!file.error.empty()) {
        report.problems.push_back("the file could not be read: " + file.error);
        damagedFile_ = report.fileName;
        return report;
    }

    if (isSealed(file.bytes)) {
        report.sealed = true;
        std::string error = "the database is sealed and no passphrase was given";
        std::optional<std::string> inside;
        // Without a kept key the error stays the default text saying no passphrase was given.
        if (sealKey_) inside = unseal(file.bytes, *sealKey_, error);
        if (!inside) {
            // Nothing is read and nothing may replace the file: it is not damaged, only closed to us.
            report.locked = true;
            report.problems.push_back("the database could not be opened: " + error);
            lockedFile_ = report.fileName;
            return report;
        }
        file.bytes = std::move(*inside);
    } else {
        // Dropping the key makes the next save write the file unsealed, as it was found.
        sealKey_.reset(); // a file not sealed stays so
    }
    decodeStoredForm(std::move(file.bytes), switchOn(settings_.readInt(kCrypt)), settings_.readString(kXorPass), table_,
                     report);
    // A file read with any problem is copied to a backup before a save replaces it.
    if (!report.problems.empty()) damagedFile_ = report.fileName;
    return report;
}

std::string ProfileDatabase::pendingBackupName() const {
    // The name a backup would take now; nothing is written.
    return damagedFile_.empty() ? std::string() : backupNameFor(damagedFile_);
}

std::string ProfileDatabase::keepOriginal(std::string& error) {
    error.clear();
    if (damagedFile_.empty()) return {};
    std::string backup = copyToBackup(damagedFile_, error); // empty when the file is gone meanwhile
    // damagedFile_ is cleared only when the copy succeeded, so a failed copy is tried again at the
    // next save.
    if (error.empty()) damagedFile_.clear();
    return backup;
}

std::string copyToBackup(const std::string& fileName, std::string& error) {
    error.clear();
    FileRead original = readWholeFile(fileName);
    if (!original.exists) return {};
    if (!original.error.empty()) {
        error = "cannot keep a copy of " + fileName + ": " + original.error;
        return {};
    }
    std::string backup = backupNameFor(fileName);
    // writeNewFile gives an error text, which is empty on success; the backup's name is returned
    // only then.
    error = writeNewFile(backup, original.bytes);
    return error.empty() ? backup : std::string();
}

DatabaseLock::Result ProfileDatabase::lockDatabase(std::chrono::milliseconds wait) {
    const std::string fileName = databaseFileName(settings_);
    // A lock already held on the same lock file is reused rather than acquired again.
    if (lock_ && lock_->lockFile() == DatabaseLock::lockFileFor(fileName)) return {lock_, false, {}};
    DatabaseLock::Result result = DatabaseLock::acquire(fileName, wait);
    if (result.lock) lock_ = result.lock;
    return result;
}

SaveResult ProfileDatabase::saveDatabase() {
    SaveResult result;
    result.fileName = databaseFileName(settings_);
    // Checked first: without readable settings the file name, Crypt, Compress and XORPass read
    // here may be defaults.
    if (std::string reason = settings_.unreadableReason(); !reason.empty()) {
        result.ok = false;
        result.error = "the settings cannot be read (" + reason +
                       "), so nothing is saved until they can: they say where and how the database is kept";
        return result;
    }
    if (!lockedFile_.empty() && sameFile(lockedFile_, result.fileName)) {
        result.ok = false;
        result.error = "it is sealed and was not opened, so nothing may replace it";
        return result;
    }
    if (DatabaseLock::Result locked = lockDatabase(); locked.busy) {
        result.ok = false;
        result.error = locked.error;
        return result;
    } // a folder where no lock can be made: the save itself tells whether it can write there
    std::string bytes = formatDatabase(table_);
    // Scrambled before compressing, the reverse of decodeStoredForm's order.
    if (switchOn(settings_.readInt(kCrypt))) scramble(bytes, keyByte(settings_.readString(kXorPass)));
    if (switchOn(settings_.readInt(kCompress))) {
        bytes = gzipCompress(bytes);
        if (bytes.empty()) { // never valid gzip: the compressor failed
            result.ok = false;
            result.error = "the profiles could not be compressed";
            return result;
        }
    }

    // The backup is made only after the new bytes are ready, so a failure while preparing them
    // leaves no stray copy.
    if (!damagedFile_.empty() && sameFile(damagedFile_, result.fileName)) {
        std::string error;
        result.backupPath = keepOriginal(error);
        if (!error.empty()) {
            result.ok = false;
            result.error = error + " (the file was not replaced, so nothing stored is lost)";
            return result;
        }
    }
    if (sealKey_) // sealed as it was loaded, or as `seal` asked: where the bytes lie, written as it goes
        result.error = writeFileAtomically(result.fileName,
                                           [&](const PieceWriter& write) { return sealInto(bytes, *sealKey_, write); });
    else
        result.error = writeFileAtomically(result.fileName, bytes);
    // ok follows the write: an empty error text means the file was replaced.
    result.ok = result.error.empty();
    return result;
}

} // namespace qm
