// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Change.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

namespace qm::sync {

Hlc HlcClock::next() {
    const std::uint64_t wall = now_();
    if (wall > millisecondsOf(last_))
        last_ = hlcOf(wall, 0);
    else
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
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 0xF]);
    }
    return id;
}

bool isMachineId(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
        putVarint(body, c.seen->size());
        for (const Change::Seen& s : *c.seen) {
            putText(body, s.machine);
            putVarint(body, s.seq);
        }
    }
    return body;
}

std::optional<Change> decodeChange(std::string_view body) {
    Change c;
    std::size_t at = 0;
    std::uint64_t kind = 0;
    if (!getVarint(body, at, c.seq) || !getVarint(body, at, c.hlc) || !getVarint(body, at, kind) || kind > kLastKind)
        return std::nullopt;
    c.kind = static_cast<EntryKind>(kind);
    for (std::string* text : {&c.machine, &c.profile, &c.what, &c.before, &c.after, &c.firstNames, &c.lastName,
                              &c.record, &c.note, &c.time})
        if (!getText(body, at, *text)) return std::nullopt;
    if (at < body.size()) {
        std::uint64_t count = 0;
        if (!getVarint(body, at, count) || count > (body.size() - at) / 2) return std::nullopt;
        std::vector<Change::Seen> seen(count);
        for (Change::Seen& s : seen)
            if (!getText(body, at, s.machine) || !getVarint(body, at, s.seq)) return std::nullopt;
        c.seen = std::move(seen);
    }
    // Later versions may add fields after these: what this one knows is read, the rest left.
    if (!isMachineId(c.machine) || c.seq == 0 || c.profile.empty()) return std::nullopt;
    return c;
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
