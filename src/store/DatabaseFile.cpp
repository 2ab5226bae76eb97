#include "DatabaseFile.h"

#include "Codec.h"
#include "FileIo.h"
#include "TextUtil.h"

#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace qm {

namespace {

constexpr std::size_t kFieldsPerRecord = 40;
constexpr std::size_t kMaxProblems = 20;

constexpr std::array<bool, 256> makeSpaceTable() {
    std::array<bool, 256> t{};
    t[' '] = t['\t'] = t['\n'] = t['\v'] = t['\f'] = t['\r'] = true;
    return t;
}
constexpr std::array<bool, 256> kSpace = makeSpaceTable();
inline bool isSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendNumber(std::string& out, std::int32_t value) {
    char buf[12];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
    out.push_back(' ');
}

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

} // namespace

bool needsEncoding(std::string_view text) {
    if (text.empty() || text[0] == kEncodedMarker) return true;
    for (char c : text)
        if (isSpace(c)) return true;
    return false;
}

void appendToken(std::string& out, std::string_view text) {
    if (!needsEncoding(text)) {
        out.append(text);
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.push_back(kEncodedMarker);
        for (char c : text) {
            if (isSpace(c) || c == '%') {
                out.push_back('%');
                out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
                out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back(' ');
}

std::string decodeToken(std::string_view token) {
    if (token.empty() || token[0] != kEncodedMarker) return std::string(token);
    std::string text;
    text.reserve(token.size());
    for (std::size_t i = 1; i < token.size(); ++i) {
        int hi, lo;
        if (token[i] == '%' && i + 2 < token.size() && (hi = hexValue(token[i + 1])) >= 0 &&
            (lo = hexValue(token[i + 2])) >= 0) {
            text.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            text.push_back(token[i]);
        }
    }
    return text;
}

std::string formatDatabase(ProfileTable& table) {
    std::string out;
    std::vector<std::int32_t> used = table.usedSlots();
    out.reserve(used.size() * 200);
    for (std::int32_t slot : used) {
        ProfileRecord& r = table.mutableProfile(slot);
        for (const FieldInfo& f : kFileFields) {
            if (f.kind == FieldKind::Number) {
                appendNumber(out, numberAt(r, f));
                continue;
            }
            if (f.kind == FieldKind::OptionalText && textAt(r, f)[0] == '\0') copyText(textAt(r, f), f.width, kNotAvailable);
            appendToken(out, textView(r, f));
        }
        out.append("\r\n");
    }
    return out;
}

ParseReport parseDatabase(std::string_view plain, ProfileTable& table) {
    ParseReport report;
    Problems problems(report);
    const char* p = plain.data();
    const char* end = p + plain.size();
    auto nextToken = [&](std::string_view& token) {
        while (p < end && isSpace(*p)) ++p;
        if (p == end) return false;
        const char* start = p;
        while (p < end && !isSpace(*p)) ++p;
        token = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
    };

    ProfileRecord record;
    std::string decoded;
    for (std::size_t recordNo = 1;; ++recordNo) {
        reset(record);
        std::string_view token;
        if (!nextToken(token)) break;
        std::size_t fieldsRead = 0;
        for (const FieldInfo& f : kFileFields) {
            if (fieldsRead > 0 && !nextToken(token)) break;
            ++fieldsRead;
            if (f.kind == FieldKind::Number) {
                numberAt(record, f) = parseLeadingInt(token);
                if (!isWholeNumber(token))
                    problems.add("record ", std::to_string(recordNo), ": ", f.name, " \"",
                                 std::string(token.substr(0, 40)), "\" is not a number");
                continue;
            }
            std::string_view text = token;
            if (token[0] == kEncodedMarker) {
                decoded = decodeToken(token);
                text = decoded;
            }
            if (!copyText(textAt(record, f), f.width, text))
                problems.add("record ", std::to_string(recordNo), ": ", f.name, " of ", std::to_string(text.size()),
                             " bytes was cut to ", std::to_string(f.width - 1));
        }
        if (fieldsRead < kFieldsPerRecord)
            problems.add("record ", std::to_string(recordNo), " is cut short by the end of the file (", 
                         std::to_string(fieldsRead), " of 40 fields)");
        std::int32_t slot = table.addProfile(record, false);
        if (slot < 0)
            ++report.recordsDropped;
        else if (!isFree(record))
            ++report.recordsRead;
        if (isFree(record)) {
            std::size_t rest = 0;
            while (nextToken(token)) ++rest;
            if (fieldsRead == kFieldsPerRecord)
                problems.add("record ", std::to_string(recordNo), " has no first names");
            if (rest > 0)
                problems.add(std::to_string(rest), " tokens after record ", std::to_string(recordNo),
                             " were not read");
            break;
        }
    }
    if (report.recordsDropped > 0) {
        problems.add(std::to_string(report.recordsDropped), " profiles did not fit into the table of ",
                     std::to_string(table.capacity()), " profiles (MaxProfiles)");
        table.reportTableFull();
    }
    return report;
}

std::string LoadReport::summary() const {
    std::string text;
    for (const std::string& p : problems) text.append(p).append("\n");
    if (!text.empty()) text.pop_back();
    return text;
}

std::string backupNameFor(const std::string& fileName) {
    std::string name = fileName + ".backup";
    for (int n = 2; fileExists(name); ++n) name = fileName + ".backup-" + std::to_string(n);
    return name;
}

LoadReport ProfileDatabase::loadDatabase() {
    LoadReport report;
    report.fileName = databaseFileName(settings_);
    damagedFile_.clear();
    FileRead file = readWholeFile(report.fileName);
    report.fileFound = file.exists;
    if (!file.exists) return report;
    if (!file.error.empty()) {
        report.problems.push_back("the file could not be read: " + file.error);
        damagedFile_ = report.fileName;
        return report;
    }

    std::string plain;
    report.gzip = isGzip(file.bytes);
    if (report.gzip) {
        GunzipResult gz = gzipDecompress(file.bytes);
        if (!gz.error.empty()) report.problems.push_back("the file could not be decompressed: " + gz.error);
        plain = std::move(gz.bytes);
    } else {
        plain = std::move(file.bytes);
    }
    report.scrambled = switchOn(settings_.readInt(kCrypt));
    if (report.scrambled) scramble(plain, keyByte(settings_.readString(kXorPass)));

    ParseReport parsed = parseDatabase(plain, table_);
    report.recordsRead = parsed.recordsRead;
    report.recordsDropped = parsed.recordsDropped;
    for (std::string& p : parsed.problems) report.problems.push_back(std::move(p));
    if (parsed.problemsOmitted > 0)
        report.problems.push_back("and " + std::to_string(parsed.problemsOmitted) + " more problems");
    if (!report.problems.empty()) {
        if (report.scrambled && parsed.recordsRead == 0)
            report.problems.push_back("the file may have been scrambled with another password than XORPass");
        damagedFile_ = report.fileName;
    }
    return report;
}

std::string ProfileDatabase::pendingBackupName() const {
    return damagedFile_.empty() ? std::string() : backupNameFor(damagedFile_);
}

std::string ProfileDatabase::keepOriginal(std::string& error) {
    error.clear();
    if (damagedFile_.empty()) return {};
    FileRead original = readWholeFile(damagedFile_);
    if (!original.exists) { // gone meanwhile: nothing left to keep
        damagedFile_.clear();
        return {};
    }
    if (!original.error.empty()) {
        error = "cannot keep a copy of " + damagedFile_ + ": " + original.error;
        return {};
    }
    std::string backup = backupNameFor(damagedFile_);
    error = writeNewFile(backup, original.bytes);
    if (!error.empty()) return {};
    damagedFile_.clear();
    return backup;
}

namespace {
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    auto na = std::filesystem::absolute(a, ec).lexically_normal();
    auto nb = std::filesystem::absolute(b, ec).lexically_normal();
    return na == nb;
}
} // namespace

SaveResult ProfileDatabase::saveDatabase() {
    SaveResult result;
    result.fileName = databaseFileName(settings_);
    std::string bytes = formatDatabase(table_);
    if (switchOn(settings_.readInt(kCrypt))) scramble(bytes, keyByte(settings_.readString(kXorPass)));
    if (switchOn(settings_.readInt(kCompress))) bytes = gzipCompress(bytes);

    if (!damagedFile_.empty() && sameFile(damagedFile_, result.fileName)) {
        std::string error;
        result.backupPath = keepOriginal(error);
        if (!error.empty()) {
            result.ok = false;
            result.error = error + " (the file was not replaced, so nothing stored is lost)";
            return result;
        }
    }
    result.error = writeFileAtomically(result.fileName, bytes);
    result.ok = result.error.empty();
    return result;
}

} // namespace qm
