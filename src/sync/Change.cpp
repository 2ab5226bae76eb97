// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Change.h"

#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

namespace qm::sync {

Hlc HlcClock::next() {
    const std::int64_t wall = now_();
    const auto ms = static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        wall, static_cast<std::int64_t>(kEarliestMilliseconds), static_cast<std::int64_t>(kLatestMilliseconds)));
    if (ms > millisecondsOf(last_))
        last_ = hlcOf(ms, 0);
    else if (last_ < kLatestTime)
        ++last_; // a counter that runs over carries into the milliseconds: still later
    return last_;
}

std::string newMachineId() {
    // libsodium's generator on both platforms: two machines that draw the same id would each take the other's
    // changes for its own and drop them.
    unsigned char bytes[8];
    if (sodium_init() >= 0) {
        randombytes_buf(bytes, sizeof bytes);
    } else { // the library could not start: the standard generator, as a last resort
        std::random_device random;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
    }
    char id[2 * sizeof bytes + 1];
    return sodium_bin2hex(id, sizeof id, bytes, sizeof bytes);
}

bool isMachineId(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

bool isDecimal(std::string_view text, std::uint64_t& value) {
    // No sign, no leading zero, within kLastSeq (15 digits at most).
    if (text.empty() || text.size() > 15 || text[0] == '0') return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= kLastSeq;
}

} // namespace

bool isChangeId(std::string_view text) {
    std::uint64_t seq = 0;
    return text.size() > 17 && text[16] == '-' && isMachineId(text.substr(0, 16)) && isDecimal(text.substr(17), seq);
}

bool sameChange(const Change& a, const Change& b) {
    return a.machine == b.machine && a.seq == b.seq && a.hlc == b.hlc && a.kind == b.kind && a.profile == b.profile &&
           a.what == b.what && a.before == b.before && a.after == b.after && a.firstNames == b.firstNames &&
           a.lastName == b.lastName && a.record == b.record && a.note == b.note && a.time == b.time;
}

bool hasSeen(const Change& later, std::string_view machine, std::uint64_t seq, Hlc hlc) {
    if (later.machine == machine) return seq < later.seq;
    if (!later.seen) return hlc < later.hlc;
    for (const Change::Seen& s : *later.seen)
        if (s.machine == machine) return seq <= s.seq;
    return false;
}

void sortChanges(std::vector<Change>& changes) {
    std::sort(changes.begin(), changes.end(), appliedBefore);
    // Each machine's changes in their numbers' order; the next change applied is, of the machines' first ones not
    // yet applied, the earliest in time whose seen changes are all applied (a machine's changes up to the number
    // it names, those that are here). Changes of the first form name none: their time is their order.
    std::map<std::string_view, std::vector<std::size_t>> byMachine; // indexes in time order, sorted by number
    for (std::size_t i = 0; i < changes.size(); ++i)
        byMachine[changes[i].machine].push_back(i);
    struct Queue {
        std::vector<std::size_t> order;
        std::size_t next = 0;
    };
    std::map<std::string_view, Queue> queues;
    for (auto& [machine, indexes] : byMachine) {
        std::stable_sort(indexes.begin(), indexes.end(),
                         [&](std::size_t a, std::size_t b) { return changes[a].seq < changes[b].seq; });
        queues[machine].order = std::move(indexes);
    }
    auto ready = [&](const Change& c) {
        if (!c.seen) return true;
        for (const Change::Seen& s : *c.seen) {
            auto q = queues.find(s.machine);
            if (q != queues.end() && q->second.next < q->second.order.size() &&
                changes[q->second.order[q->second.next]].seq <= s.seq)
                return false; // one it had seen is still to come
        }
        return true;
    };
    std::vector<std::size_t> order;
    order.reserve(changes.size());
    while (order.size() < changes.size()) {
        Queue* first = nullptr;   // the earliest ready head
        Queue* anyHead = nullptr; // the earliest head, for changes that name one another in a circle
        for (auto& [machine, q] : queues) {
            if (q.next == q.order.size()) continue;
            const std::size_t head = q.order[q.next];
            if (!anyHead || head < anyHead->order[anyHead->next]) anyHead = &q;
            if (ready(changes[head]) && (!first || head < first->order[first->next])) first = &q;
        }
        Queue& taken = first ? *first : *anyHead;
        order.push_back(taken.order[taken.next++]);
    }
    // Put in that order where they are, a cycle of the permutation at a time: a second vector of every change
    // would double a merge's memory.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start || order[start] == SIZE_MAX) continue;
        Change held = std::move(changes[start]);
        std::size_t at = start;
        for (;;) {
            const std::size_t from = order[at];
            order[at] = SIZE_MAX; // placed
            if (from == start) {
                changes[at] = std::move(held);
                break;
            }
            changes[at] = std::move(changes[from]);
            at = from;
        }
    }
}

std::string idOf(std::string_view machine, std::uint64_t seq) {
    std::string id(machine);
    id.push_back('-');
    id.append(std::to_string(seq));
    return id;
}

namespace {

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t getU32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
bool getVarint(std::string_view in, std::size_t& at, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size()) return false;
        const auto byte = static_cast<unsigned char>(in[at++]);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}
void putText(std::string& out, std::string_view text) {
    putVarint(out, text.size());
    out.append(text);
}
bool getText(std::string_view in, std::size_t& at, std::string& text) {
    std::uint64_t size = 0;
    if (!getVarint(in, at, size) || size > in.size() - at) return false;
    text.assign(in.substr(at, size));
    at += size;
    return true;
}

constexpr std::uint64_t kLastKind = static_cast<std::uint64_t>(EntryKind::Restored);
constexpr std::uint32_t kMaxFrame = 1u << 24; // a change is a few hundred bytes; a record line at most a few KiB

std::uint32_t crcOf(std::string_view body) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

} // namespace

void appendFrame(std::string& out, std::string_view body) {
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    putU32(out, crcOf(body));
}

namespace {

// `seen` in its one form: by machine id, each machine once (with the larger number), its own machine left out.
std::vector<Change::Seen> seenInOrder(const Change& c) {
    std::vector<Change::Seen> seen;
    for (const Change::Seen& s : *c.seen)
        if (s.machine != c.machine && s.seq > 0) seen.push_back(s);
    std::sort(seen.begin(), seen.end(), [](const Change::Seen& a, const Change::Seen& b) {
        return a.machine != b.machine ? a.machine < b.machine : a.seq > b.seq;
    });
    seen.erase(std::unique(seen.begin(), seen.end(),
                           [](const Change::Seen& a, const Change::Seen& b) { return a.machine == b.machine; }),
               seen.end());
    return seen;
}

Status unreadable(std::string why) {
    return Status::failure(Fault::Unreadable, std::move(why));
}
Status invalid(std::string why) {
    return Status::failure(Fault::Invalid, std::move(why));
}

// A record as an added or restored change carries it: as the database writes it, with both names (as an add
// and a restore here require them).
bool isRecordToAdd(std::string_view line) {
    return isKeptRecord(line) && !textView(recordFromLine(line), *fieldNamed("lastName")).empty();
}

Status checkValues(const Change& c) {
    const FieldInfo* f = fieldNamed(c.what);
    const bool noValues = c.before.empty() && c.after.empty();
    switch (c.kind) {
    case EntryKind::Added:
    case EntryKind::Restored:
        if (!(c.what.empty() || (c.kind == EntryKind::Added && c.what == kJoined)) || !noValues)
            return invalid("an added or restored profile carries no field's values");
        if (!c.record.empty() && !isRecordToAdd(c.record))
            return invalid("its record is not one the database holds: a line as the database writes it, with "
                           "first names and a last name");
        return {};
    case EntryKind::Deleted:
        if (!c.what.empty() || !c.after.empty()) return invalid("a deletion carries no field's value");
        if (!c.record.empty() && !isKeptRecord(c.record))
            return invalid("the record it deleted is not one the database holds");
        return {};
    case EntryKind::Note:
        if (!c.what.empty() || !noValues) return invalid("a note carries no field's values");
        return {};
    case EntryKind::Scored:
    case EntryKind::Reset:
    case EntryKind::Edited:
    case EntryKind::Undone:
        break;
    }
    if (c.what.empty()) return invalid("it names no field");
    if (!f) return {}; // a field of a later version: passed on, and it changes nothing here
    if ((c.kind == EntryKind::Scored || c.kind == EntryKind::Reset) && !isCounterField(*f))
        return invalid("a score or a Reset of " + c.what + ", which is no counter");
    // What the field held before may be anything a database holds; what the change sets, only what a person
    // could have typed. Two numbers of 32 bits: their difference is exact, and nothing wraps.
    if (!isFieldText(*f, c.before))
        return invalid("its value before is no value of " + c.what + " (" +
                       (f->kind == FieldKind::Number ? "a number within 32 bits" : "a text that fits the field") + ")");
    if (!isTypedValue(*f, c.after)) {
        if (f->name.ends_with(".day")) return invalid("a day is 0 to " + std::to_string(kLastDay));
        if (f->name.ends_with(".month")) return invalid("a month is 0 to " + std::to_string(kLastMonth));
        if (f->name == "gender") return invalid("a gender is 0 to " + std::to_string(kGenderNames.size() - 1));
        if (f->name == "firstNames" && c.after.empty()) return invalid("it empties the first names");
        return invalid("its value is no value of " + c.what + " (" +
                       (f->kind == FieldKind::Number ? "a number within 32 bits" : "a text that fits the field") + ")");
    }
    // A score counts up from a count, and a Reset sets one: as the journal holds them, never below 0.
    if (c.kind == EntryKind::Scored || c.kind == EntryKind::Reset) {
        const std::optional<std::int32_t> from = parseStrictInt(c.before), to = parseStrictInt(c.after);
        if (!from || !to || *from < 0 || *to < 0 || (c.kind == EntryKind::Scored && *to < *from))
            return invalid("a score or a Reset of " + c.what + " from " + c.before + " to " + c.after +
                           ", which no one could make (counts are 0 or more, and a score adds)");
    }
    return {};
}

} // namespace

Status checkChange(const Change& c) {
    // Impossible on its face.
    if (!isMachineId(c.machine)) return invalid("its machine is no machine's id");
    if (c.seq == 0 || c.seq > kLastSeq)
        return invalid("its sequence number " + std::to_string(c.seq) + " is out of range (1 to " +
                       std::to_string(kLastSeq) + ")");
    if (!isChangeTime(c.hlc))
        return invalid("its time (" + std::to_string(millisecondsOf(c.hlc)) +
                       " ms since 1970) is out of range (from 2000 to 2200)");
    if (!isChangeId(c.profile)) return invalid("the profile it names is no change's id");
    if (c.seen)
        for (const Change::Seen& s : *c.seen)
            if (!isMachineId(s.machine) || s.machine == c.machine || s.seq == 0 || s.seq > kLastSeq)
                return invalid("what it says its machine had seen is not a machine's id and a sequence number");
    if (!isJournalTime(c.time)) return invalid("its local time is not of the journal's form");
    // What a person could not have typed.
    if (c.note.size() > kMaxNoteBytes)
        return invalid("its note is longer than " + std::to_string(kMaxNoteBytes / 1024) + " KiB");
    if (!isTypedValue(*fieldNamed("firstNames"), c.firstNames) || !isFieldText(*fieldNamed("lastName"), c.lastName))
        return invalid("the names it was made under are empty or longer than a name is");
    return checkValues(c);
}

std::string encodeChange(const Change& c) {
    std::string body;
    putVarint(body, c.seq);
    putVarint(body, c.hlc);
    putVarint(body, static_cast<std::uint64_t>(c.kind));
    for (const std::string* text : {&c.machine, &c.profile, &c.what, &c.before, &c.after, &c.firstNames, &c.lastName,
                                    &c.record, &c.note, &c.time})
        putText(body, *text);
    // After the first form's fields, which a reader of that form reads and then stops.
    if (c.seen) {
        const std::vector<Change::Seen> seen = seenInOrder(c);
        putVarint(body, seen.size());
        for (const Change::Seen& s : seen) {
            putText(body, s.machine);
            putVarint(body, s.seq);
        }
    }
    return body;
}

Expected<Change> readChange(std::string_view body) {
    Change c;
    std::size_t at = 0;
    std::uint64_t kind = 0;
    if (!getVarint(body, at, c.seq) || !getVarint(body, at, c.hlc) || !getVarint(body, at, kind))
        return unreadable("its numbers are cut off");
    if (kind > kLastKind) return unreadable("its kind (" + std::to_string(kind) + ") is not one this version knows");
    c.kind = static_cast<EntryKind>(kind);
    for (std::string* text : {&c.machine, &c.profile, &c.what, &c.before, &c.after, &c.firstNames, &c.lastName,
                              &c.record, &c.note, &c.time})
        if (!getText(body, at, *text)) return unreadable("a text of it runs past its end");
    if (at < body.size()) {
        // Each machine it had seen takes 18 bytes at least: its id's length, the id, a number.
        std::uint64_t count = 0;
        if (!getVarint(body, at, count) || count > (body.size() - at) / 18)
            return unreadable("what its machine had seen runs past its end");
        std::vector<Change::Seen> seen(count);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            Change::Seen& s = seen[i];
            if (!getText(body, at, s.machine) || !getVarint(body, at, s.seq))
                return unreadable("what its machine had seen runs past its end");
            // In its one form: each machine once, by id.
            if (i > 0 && !(seen[i - 1].machine < s.machine))
                return unreadable("what its machine had seen is not in the order of the machines' ids");
        }
        c.seen = std::move(seen);
    }
    // Later versions may add fields after these: what this one knows is read, the rest left.
    if (Status ok = checkChange(c); !ok.ok())
        return invalid((isMachineId(c.machine) ? "the change " + idOf(c) + ": " : std::string()) + ok.message());
    return c;
}

std::optional<Change> decodeChange(std::string_view body) {
    Expected<Change> c = readChange(body);
    if (!c.ok()) return std::nullopt;
    return std::move(*c);
}

std::size_t readFrames(std::string_view bytes, std::size_t offset, const std::function<void(std::string_view)>& body) {
    while (bytes.size() - offset >= 8) {
        const std::uint32_t size = getU32(bytes, offset);
        if (size > kMaxFrame || size > bytes.size() - offset - 8) break; // cut off mid-write
        const std::string_view b = bytes.substr(offset + 4, size);
        if (getU32(bytes, offset + 4 + size) != crcOf(b)) break;
        body(b);
        offset += 8 + std::size_t{size};
    }
    return offset;
}

} // namespace qm::sync
