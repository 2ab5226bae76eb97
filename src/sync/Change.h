// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A change as machines exchange it through a sync folder: one journal entry of one machine, with an id no
// other change has (the machine and its sequence number) and a hybrid logical clock time. Every machine
// applies every change it has read in one total order (time, then machine, then sequence), so machines that
// have read the same changes hold the same profiles.
#include "base/Status.h"
#include "journal/JournalEntry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::sync {

// Milliseconds since 1970 (UTC) in the high 48 bits, a counter in the low 16: later than every time this
// machine made or read before, even when its clock is behind another machine's.
using Hlc = std::uint64_t;
inline constexpr Hlc hlcOf(std::uint64_t milliseconds, std::uint16_t counter) {
    return (milliseconds << 16) | counter;
}
inline constexpr std::uint64_t millisecondsOf(Hlc time) {
    return time >> 16;
}

// The times a change can have: from 2000-01-01 (UTC), before any change of this program was made (a clock
// there is one that was never set), to the first moment of 2200, beyond any clock set by mistake to a year
// typed wrong. A time outside is impossible on its face: refused on reading, and never made here.
inline constexpr std::uint64_t kEarliestMilliseconds = 946'684'800'000; // 2000-01-01T00:00:00Z
inline constexpr std::uint64_t kLatestMilliseconds = 7'258'118'400'000; // 2200-01-01T00:00:00Z
inline constexpr Hlc kEarliestTime = hlcOf(kEarliestMilliseconds, 0);
inline constexpr Hlc kLatestTime = hlcOf(kLatestMilliseconds, 0xFFFF);
inline constexpr bool isChangeTime(Hlc time) {
    return time >= kEarliestTime && time <= kLatestTime;
}
// A machine's sequence numbers run from 1 to this (2^48 - 1: at a thousand changes a second, for 8,900 years);
// a number beyond it is refused on reading, so no count runs over.
inline constexpr std::uint64_t kLastSeq = (std::uint64_t{1} << 48) - 1;

// Seconds since 1970 as milliseconds, within what the clock takes (never overflowing).
inline constexpr std::int64_t millisecondsOfSeconds(std::int64_t seconds) {
    constexpr std::int64_t kBound = std::int64_t{1} << 50;
    return std::clamp(seconds, -kBound, kBound) * 1000;
}

class HlcClock {
public:
    // `now` gives the wall clock in milliseconds since 1970 (negative before it).
    explicit HlcClock(std::function<std::int64_t()> now) : now_(std::move(now)) {}
    // A time later than every one made or observed, within the times a change can have: a wall clock before
    // 2000 counts as 2000, one after the latest as the latest, and at the latest time the clock stays (it never
    // wraps to an early time; the changes made there are ordered by machine and sequence number).
    Hlc next();
    // Another machine's time: the next one made is later (a time beyond the latest counts as the latest).
    void observe(Hlc time) { last_ = std::max(last_, std::min(time, kLatestTime)); }
    Hlc last() const { return last_; }

private:
    std::function<std::int64_t()> now_;
    Hlc last_ = 0;
};

// A machine id: 16 lowercase hexadecimal digits, made once at random.
std::string newMachineId();
bool isMachineId(std::string_view text);
// A change's id ("MACHINE-SEQ", the sequence number in decimal within 1 to kLastSeq), as a profile is named.
bool isChangeId(std::string_view text);

struct Change {
    std::string machine;
    std::uint64_t seq = 0; // 1, 2, ... on each machine
    Hlc hlc = 0;           // the changes of one action (a Reset's counters) share it
    // The profile: the id of the change that added it on its machine ("MACHINE-SEQ").
    std::string profile;
    EntryKind kind = EntryKind::Note;
    // As in the journal: the field or counter, and its values as stored. For an Added or a Restored, `record`
    // is the profile's stored line; `what` is "joined" for an Added that brings a profile the machine held
    // before it joined the folder (merged with one of the same names, never counted twice).
    std::string what, before, after;
    std::string firstNames, lastName; // the names when it happened
    std::string record;
    std::string note;
    std::string time; // when it happened, as the journal writes it on that machine
    // What its machine had merged of the others when it made it: each other machine with the last of its
    // sequence numbers merged there, by machine id (its own earlier changes it has seen by their numbers). None
    // for a change of the first form, which is taken to have seen every change earlier in time.
    struct Seen {
        std::string machine;
        std::uint64_t seq = 0;
        bool operator==(const Seen&) const = default;
    };
    std::optional<std::vector<Seen>> seen;
};

// Whether two changes are the same change as its machine made it: every field of the first form alike (`seen`
// aside, which a reader of that form drops when it writes the change again).
bool sameChange(const Change& a, const Change& b);

// Whether `later` was made where `earlier` had been merged (or made): `earlier` happened before it. For a
// change of the first form, by time alone.
bool hasSeen(const Change& later, std::string_view machine, std::uint64_t seq, Hlc hlc);
inline bool hasSeen(const Change& later, const Change& earlier) {
    return hasSeen(later, earlier.machine, earlier.seq, earlier.hlc);
}

inline constexpr std::string_view kJoined = "joined";

std::string idOf(std::string_view machine, std::uint64_t seq);
inline std::string idOf(const Change& c) {
    return idOf(c.machine, c.seq);
}
// The order of time: time, then machine, then sequence.
inline bool appliedBefore(const Change& a, const Change& b) {
    if (a.hlc != b.hlc) return a.hlc < b.hlc;
    if (a.machine != b.machine) return a.machine < b.machine;
    return a.seq < b.seq;
}
// Puts changes in the one order every machine applies them in: each after every change it has seen (a machine's
// own in their numbers' order), and changes that did not see one another in the order of time. So a clock far
// ahead or behind never puts a change before one its machine had merged, and the order is a function of the
// set of changes alone.
void sortChanges(std::vector<Change>& changes);

// ---- the bytes of a change, as a feed and the local store hold it ----
// One frame: its length (4 bytes, little-endian), the body, a CRC-32 of the body (4 bytes).
void appendFrame(std::string& out, std::string_view body);
// The body of a change (docs/file-format.md). `seen` is written in its one form: by machine id, each once, the
// change's own machine left out.
std::string encodeChange(const Change& change);
// The change a body holds, checked as typed input is (checkChange): Fault::Unreadable with why when the bytes
// are not a change's, Fault::Invalid when a value is not one this machine takes.
Expected<Change> readChange(std::string_view body);
// The same, without the reason.
std::optional<Change> decodeChange(std::string_view body);
// Whether every value of a change is one this machine takes: what is impossible on its face (a time or a
// sequence number out of range, a machine, profile or time that is not of its form) and what a person could not
// have typed here (the model's limits, isTypedValue: names, counts, gender, day and month; a note up to
// kMaxNoteBytes; a record as the database writes it). Fault::Invalid with why when one is not. A change of a field
// this version does not know is taken (it is passed on and changes nothing here).
Status checkChange(const Change& change);

// Reads frames from `bytes` starting at `offset` until the end or the first frame that is cut off or does not
// check: each body is handed over; the offset after the last whole frame is returned.
std::size_t readFrames(std::string_view bytes, std::size_t offset, const std::function<void(std::string_view)>& body);

} // namespace qm::sync
