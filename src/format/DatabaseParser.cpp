// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/DatabaseParser.h"

#include "io/Cores.h"

#include "model/TextUtil.h"

#include <cstring>
#include <thread>

namespace qm {

namespace {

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
    if (digits.size() != 10) return digits.size() < 10;
    long long v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v <= (negative ? 2147483648LL : 2147483647LL);
}

// End of the token that starts at `pos`: the first white space byte at or after it, or `size`.
// Looks at eight bytes at a time for any byte not above the blank; tokens are mostly printable. `control`, when
// given, is set if the token holds a control byte (a NUL among them).
std::size_t tokenEnd(const char* data, std::size_t pos, std::size_t size, bool* control = nullptr) {
    for (;;) {
        while (pos + 8 <= size) {
            std::uint64_t x;
            std::memcpy(&x, data + pos, 8);
            std::uint64_t low = (x - 0x2121212121212121ULL) & ~x & 0x8080808080808080ULL;
            if (low != 0) {
#if defined(__GNUC__) || defined(__clang__)
                pos += static_cast<std::size_t>(__builtin_ctzll(low)) >> 3;
#endif
                break;
            }
            pos += 8;
        }
        while (pos<size&& static_cast<unsigned char>(data[pos])> ' ')
            ++pos;
        if (pos >= size || isSpaceByte(data[pos])) return pos;
        if (control) *control = true;
        ++pos; // a control byte inside a token
    }
}

// Reads one record written exactly as the writer writes it, from `pos`. Returns false at the first byte
// that differs from that form; the caller then reads the record with the general rules.
bool readCanonicalRecord(const char* data, std::size_t pos, std::size_t size, std::size_t& lineEnd,
                         bool& emptyOptional) {
    emptyOptional = false;
    for (const FieldInfo& f : kFileFields) {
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
            bool control = false;
            pos = tokenEnd(data, pos, size, &control);
            std::string_view token(data + start, pos - start);
            std::size_t length = token.size();
            if (length == 0) return false;
            // A NUL ends the text when read; only a token with a control byte in it can hold one.
            if (control && std::memchr(token.data(), 0, token.size())) return false;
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

// Reads records in the stored form from `pos` until one is not in it; returns where that one starts.
std::size_t readStoredLines(const char* data, std::size_t pos, std::size_t size, std::vector<StoredLine>& out) {
    for (;;) {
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

struct Span {
    std::size_t start, end;
};

// Counts a record placed in the table, or one that did not fit.
void countAdded(ParseReport& report, bool added) {
    if (added)
        ++report.recordsRead;
    else
        ++report.recordsDropped;
}

// The second half read on the other core: its records join the table when the first half ends exactly where
// the second began (it always does for a file in the stored form); otherwise the second half is read here
// in order. Returns where reading goes on.
// Called once the worker has ended: `secondHalfEnd` and `lines` are its results.
std::size_t joinSecondHalf(std::size_t pos, std::size_t secondHalf, std::size_t secondHalfEnd,
                           const std::vector<StoredLine>& lines, ProfileTable& table, ParseReport& report,
                           std::size_t& recordNo) {
    if (pos != secondHalf) return pos;
    for (const StoredLine& line : lines)
        countAdded(report, table.addLoadedLine(line.offset, line.length, line.emptyOptional) >= 0);
    recordNo += lines.size();
    return secondHalfEnd;
}

// A record not in the stored form, read by the general rules from its tokens: fields not reached keep their
// reset values, a text longer than its field is cut to it, and each difference is a problem.
ProfileRecord readGeneralRecord(std::string_view plain, const Span* spans, std::size_t fieldsRead, std::size_t recordNo,
                                Problems& problems) {
    auto no = [recordNo] { return std::to_string(recordNo); };
    ProfileRecord record = resetRecord();
    std::string decoded;
    for (std::size_t i = 0; i < fieldsRead; ++i) {
        const FieldInfo& f = kFileFields[i];
        std::string_view token = plain.substr(spans[i].start, spans[i].end - spans[i].start);
        if (f.kind == FieldKind::Number) {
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
        if (std::size_t nul = decoded.find('\0'); nul != std::string::npos) {
            problems.add("record ", no(), ": ", f.name, " holds a NUL byte; the ", std::to_string(decoded.size() - nul),
                         " bytes from it on were not read");
            decoded.resize(nul);
        }
        if (!copyText(textAt(record, f), f.width, decoded))
            problems.add("record ", no(), ": ", f.name, " of ", std::to_string(decoded.size()), " bytes was cut to ",
                         std::to_string(utf8SafeCut(decoded, f.width - 1)));
    }
    if (fieldsRead < kFieldsPerRecord)
        problems.add("record ", no(), " is cut short by the end of the file (", std::to_string(fieldsRead),
                     " of 40 fields)");
    return record;
}

} // namespace

StoredFormLayout layoutDatabase(ProfileTable& table) {
    StoredFormLayout layout;
    layout.used = table.usedSlots();
    for (std::int32_t slot : layout.used) {
        table.fillNotAvailable(slot);
        layout.length += table.storedLine(slot).size();
    }
    return layout;
}

std::size_t writeDatabase(const ProfileTable& table, const StoredFormLayout& layout, char* room, std::size_t length,
                          const std::function<void(std::size_t)>& made) {
    constexpr std::size_t kStep = std::size_t(1) << 20;
    std::size_t at = 0, told = 0;
    for (std::int32_t slot : layout.used) {
        const std::string_view line = table.storedLine(slot);
        if (line.size() > length - at) break;
        std::memcpy(room + at, line.data(), line.size());
        at += line.size();
        if (at - told >= kStep) made(told = at);
    }
    made(at);
    return at;
}

std::string formatDatabase(ProfileTable& table) {
    const StoredFormLayout layout = layoutDatabase(table);
    std::string out;
    out.reserve(layout.length);
    for (std::int32_t slot : layout.used)
        out.append(table.storedLine(slot));
    return out;
}

bool beginsWithStoredRecord(std::string_view text, std::uint8_t key) {
    // A record takes at most a few kilobytes, even with every text encoded.
    std::string head(text.substr(0, 16384));
    for (char& c : head)
        c = static_cast<char>(c ^ key);
    std::size_t lineEnd;
    bool emptyOptional;
    return readCanonicalRecord(head.data(), 0, head.size(), lineEnd, emptyOptional);
}

void StoredTextScan::produced(char* data, std::size_t from, std::size_t to) {
    scramble(data + from, to - from, key_);
    std::lock_guard<std::mutex> lock(m_);
    if (abandoned_) return;
    if (!worker_.joinable()) {
        // Only with a core to spare: on a busy machine the scan would take time slices from the decompression
        // it follows. The load then finds the records itself, as after a scan that found none.
        if (!whole_ && !secondCoreIdle()) {
            abandoned_ = true; // this first piece's look for a core decides: later pieces return above
            return;
        }
        data_ = data;
        worker_ = std::thread([this] { run(); });
    }
    published_ = to;
    more_.notify_one();
}

void StoredTextScan::moving() {
    {
        std::lock_guard<std::mutex> lock(m_);
        abandoned_ = true;
        more_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
}

bool StoredTextScan::finish() {
    {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
        more_.notify_one();
    }
    // The scan stops at the record it is at: the load reads on from there at once rather than wait for a scan
    // that got less of a core than the decompression.
    if (!whole_) stop_.store(true, std::memory_order_relaxed);
    if (worker_.joinable()) worker_.join();
    return !abandoned_;
}

// The records in the stored form from the start, as far as the decompression has come; a record is taken
// only once its line end has come, and a record not in the stored form ends the scan.
void StoredTextScan::run() {
    std::size_t pos = 0;
    for (;;) {
        std::size_t size;
        bool done;
        {
            std::unique_lock<std::mutex> lock(m_);
            more_.wait(lock, [&] { return abandoned_ || done_ || published_ > pos; });
            if (abandoned_) return;
            size = published_;
            done = done_;
        }
        while (pos < size) {
            if (stop_.load(std::memory_order_relaxed)) { // at a record's start: the load reads on from here
                end_ = pos;
                return;
            }
            while (pos < size && isSpaceByte(data_[pos]))
                ++pos;
            std::size_t lineEnd;
            bool emptyOptional;
            if (pos < size && readCanonicalRecord(data_, pos, size, lineEnd, emptyOptional)) {
                lines_.push_back({pos, lineEnd - pos, emptyOptional});
                pos = lineEnd;
                continue;
            }
            // Not (yet) a record in the stored form: with its line end here, or at the end, it is none.
            if (pos < size &&
                (done || std::string_view(data_ + pos, size - pos).find("\r\n") != std::string_view::npos)) {
                end_ = pos;
                return;
            }
            break; // wait for the rest of its line
        }
        if (done) {
            end_ = pos;
            return;
        }
        {
            // Waits for more than is here now (the check above is against `pos`; a cut line needs more).
            std::unique_lock<std::mutex> lock(m_);
            more_.wait(lock, [&] { return abandoned_ || done_ || published_ > size; });
        }
    }
}

ParseReport parseDatabase(std::string text, ProfileTable& table, bool inTwoHalves, const StoredTextScan* scanned) {
    ParseReport report;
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

    table.reserve(size / 160 + 1);
    std::size_t firstRecordNo = 1;
    if (scanned) {
        for (const StoredLine& line : scanned->lines())
            countAdded(report, table.addLoadedLine(line.offset, line.length, line.emptyOptional) >= 0);
        firstRecordNo += scanned->lines().size();
        pos = scanned->end();
    }
    std::size_t secondHalf = std::string_view::npos, secondHalfEnd = 0;
    std::vector<StoredLine> secondHalfLines;
    std::thread worker;
    WorkerClaim claim;
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joiner{worker};
    // Only with a core to spare: on a busy machine the second half's worker waits for a time slice, and the
    // first half's end waits for it.
    if (inTwoHalves && size - pos >= kReadInTwoFrom && secondCoreFree()) {
        std::size_t lineEnd = plain.find("\r\n", pos + (size - pos) / 2);
        if (lineEnd != std::string_view::npos && lineEnd + 2 < size) {
            secondHalf = lineEnd + 2;
            worker = std::thread([&] {
                if (claim.start()) secondHalfEnd = readStoredLines(data, secondHalf, size, secondHalfLines);
            });
        }
    }

    Span spans[kFieldsPerRecord];
    for (std::size_t recordNo = firstRecordNo;; ++recordNo) {
        if (worker.joinable() && pos >= secondHalf) {
            if (claim.takeBack()) {
                // The worker never got a core while the first half was read: the second half is read here, in
                // order, as when there is no worker (it ends without starting, joined on the way out).
                secondHalf = std::string_view::npos;
            } else {
                worker.join();
                pos = joinSecondHalf(pos, secondHalf, secondHalfEnd, secondHalfLines, table, report, recordNo);
            }
        }
        while (pos < size && isSpaceByte(data[pos]))
            ++pos;
        std::size_t lineEnd;
        bool emptyOptionalFast;
        if (readCanonicalRecord(data, pos, size, lineEnd, emptyOptionalFast)) {
            countAdded(report, table.addLoadedLine(pos, lineEnd - pos, emptyOptionalFast) >= 0);
            pos = lineEnd;
            continue;
        }
        std::size_t fieldsRead = 0;
        while (fieldsRead < kFieldsPerRecord && nextToken(spans[fieldsRead]))
            ++fieldsRead;
        if (fieldsRead == 0) break;
        const ProfileRecord record = readGeneralRecord(plain, spans, fieldsRead, recordNo, problems);
        const bool freeRecord = isFree(record);
        const std::int32_t slot = table.addProfile(record);
        // A record without first names is no profile: it never fails to fit.
        if (!freeRecord) countAdded(report, slot >= 0);
        if (freeRecord) {
            std::size_t rest = 0;
            Span ignored;
            while (nextToken(ignored))
                ++rest;
            if (fieldsRead == kFieldsPerRecord)
                problems.add("record ", std::to_string(recordNo), " has no first names");
            if (rest > 0)
                problems.add(std::to_string(rest), " tokens after record ", std::to_string(recordNo), " were not read");
            break;
        }
    }
    if (report.recordsDropped > 0) {
        // Always told, however many other problems there were.
        report.problems.push_back(std::to_string(report.recordsDropped) + " profiles did not fit into the table of " +
                                  std::to_string(table.capacity()) + " profiles (MaxProfiles)");
    }
    table.endLoad();
    return report;
}

} // namespace qm
