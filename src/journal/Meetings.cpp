// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Meetings.h"

#include "model/SheetText.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <iterator>

namespace qm {

namespace {

bool isChange(const JournalEntry& e) {
    return e.kind == EntryKind::Scored || e.kind == EntryKind::Reset || e.kind == EntryKind::Edited ||
           e.kind == EntryKind::Undone;
}

// A fact's value as the sheet shows it: a gender by its name, an optional text left empty as "N/A" (so that
// one stored either way moved nothing), another empty one as "(empty)".
std::string shownFact(std::string_view field, std::string_view value) {
    if (field == "gender")
        if (std::optional<std::int32_t> code = parseStrictInt(value); code && !genderName(*code).empty())
            return std::string(genderName(*code));
    if (value.empty()) {
        const FieldInfo* f = fieldNamed(field);
        return f && f->kind == FieldKind::OptionalText ? std::string(kNotAvailable) : "(empty)";
    }
    return displayUtf8(value);
}

// One meeting from its day's entries, newest first.
Meeting meetingOf(const ProfileDate& day, const std::vector<JournalEntry>& newestFirst) {
    Meeting m;
    m.day = day;
    for (const JournalEntry& e : newestFirst)
        if (!e.damaged && !isImportMark(e) && !e.note.empty()) m.notes.push_back(displayUtf8(e.note));
    // From the day's first change to its last: each counter's or fact's first `before` and last `after`.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        const JournalEntry& e = *it;
        if (e.damaged || !isChange(e) || e.what.starts_with("maintained.")) continue; // the stamp scoring leaves
        if (const std::string counter = counterLabel(e.what); !counter.empty()) {
            const std::optional<std::int32_t> before = parseStrictInt(e.before), after = parseStrictInt(e.after);
            if (!before || !after) continue;
            auto known = std::find_if(m.counters.begin(), m.counters.end(),
                                      [&counter](const CounterMove& c) { return c.label == counter; });
            if (known == m.counters.end())
                m.counters.push_back({counter, *before, *after});
            else
                known->after = *after;
        } else if (const std::string fact = fieldLabel(e.what); !fact.empty()) {
            auto known =
                std::find_if(m.facts.begin(), m.facts.end(), [&fact](const FactChange& f) { return f.label == fact; });
            if (known == m.facts.end())
                m.facts.push_back({fact, shownFact(e.what, e.before), shownFact(e.what, e.after)});
            else
                known->after = shownFact(e.what, e.after);
        }
    }
    // A score taken back the same day, or an edit put back, moved nothing.
    std::erase_if(m.counters, [](const CounterMove& c) { return c.before == c.after; });
    std::erase_if(m.facts, [](const FactChange& f) { return f.before == f.after; });
    return m;
}

} // namespace

bool makesMeeting(const JournalEntry& e) {
    if (e.damaged || isImportMark(e)) return false;
    switch (e.kind) {
    case EntryKind::Scored:
    case EntryKind::Reset:
    case EntryKind::Edited:
    case EntryKind::Note:
        return true;
    default:
        return !e.note.empty();
    }
}

std::optional<ProfileDate> localDayOf(std::string_view time) {
    if (!isJournalTime(time)) return std::nullopt;
    auto digits = [time](std::size_t at, std::size_t n) {
        std::int32_t v = 0;
        for (std::size_t i = at; i < at + n; ++i)
            v = v * 10 + (time[i] - '0');
        return v;
    };
    return ProfileDate{digits(8, 2), digits(5, 2), digits(0, 4)};
}

MeetingReader::MeetingReader(std::size_t wanted) : wanted_(std::max<std::size_t>(wanted, 1)) {}

bool MeetingReader::add(const JournalEntry& e) {
    const std::optional<ProfileDate> date = e.damaged ? std::nullopt : localDayOf(e.time);
    if (!date) return true; // a damaged entry belongs to no day
    const std::int64_t number = dayNumber(*date);
    // Entries come in the order they were written, which is the days' order but for a merge's entries of earlier
    // days: the reading ends at the first entry older than every meeting wanted.
    if (meetingDays_.size() >= wanted_ && number < *std::next(meetingDays_.begin(), static_cast<long>(wanted_ - 1)))
        return false;
    Day& day = days_[number];
    day.date = *date;
    day.newestFirst.push_back(e);
    if (makesMeeting(e)) meetingDays_.insert(number);
    return true;
}

std::optional<ProfileDate> MeetingReader::lastMet() const {
    if (meetingDays_.empty()) return std::nullopt;
    return days_.at(*meetingDays_.begin()).date;
}

std::vector<Meeting> MeetingReader::take() const {
    std::vector<Meeting> meetings;
    for (const std::int64_t number : meetingDays_) {
        if (meetings.size() == wanted_) break;
        const Day& day = days_.at(number);
        meetings.push_back(meetingOf(day.date, day.newestFirst));
    }
    return meetings;
}

} // namespace qm
