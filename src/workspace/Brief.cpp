// SPDX-License-Identifier: GPL-3.0-or-later
// Before a meeting: a profile's brief, and the profiles due for one. Meetings are read from the journal's
// entries as they are (journal/Meetings.h); the journal's form does not know them.
#include "journal/Meetings.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <algorithm>

namespace qm {

namespace {

// Days from a meeting to today; a meeting stamped on a clock ahead of this one is today's.
std::int64_t daysSince(const ProfileDate& day) {
    return std::max<std::int64_t>(dayNumber(today()) - dayNumber(day), 0);
}

} // namespace

Expected<Brief> Workspace::brief(std::int32_t slot, int meetings) {
    if (slot < 0 || slot >= table_.capacity() || table_.isFreeSlot(slot))
        return Status::failure(Fault::NotFound, "no profile in slot " + std::to_string(slot));
    if (meetings < 1) return Status::failure(Fault::Invalid, "a brief shows at least one meeting");
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    const ProfileRecord r = table_.getProfile(slot);
    Brief b;
    b.slot = slot;
    b.firstNames = displayUtf8(r.firstNames);
    b.lastName = displayUtf8(r.lastName);
    if (r.birthDate.year != 0) b.age = ageOn(r.birthDate, today());
    b.location = displayUtf8(r.location);
    b.work = displayUtf8(r.work);
    b.photoPath = r.photoPath;
    b.leans = leansOf(r);
    b.primaryGoals = displayUtf8(r.primaryGoals);
    b.secondaryGoals = displayUtf8(r.secondaryGoals);

    MeetingReader reader(static_cast<std::size_t>(meetings));
    Expected<bool> known =
        journalNow().readEntriesOf(slot, textView(r, *fieldNamed("firstNames")), textView(r, *fieldNamed("lastName")),
                                   digestOnDisk(slot), [&reader](const JournalEntry& e) { return reader.add(e); });
    if (!known.ok()) return known.status();
    b.hasHistory = *known;
    b.meetings = reader.take();
    if (const std::optional<ProfileDate> last = reader.lastMet()) b.daysSinceLastMeeting = daysSince(*last);
    return b;
}

Expected<std::vector<DueProfile>> Workspace::due(std::int64_t days) {
    if (days < 0) return Status::failure(Fault::Invalid, "the days must not be negative");
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    const std::vector<std::int32_t> slots = table_.usedSlots();
    std::vector<Journal::ProfileNow> profiles;
    profiles.reserve(slots.size());
    for (const std::int32_t slot : slots) {
        const ProfileRecord r = table_.getProfile(slot);
        profiles.push_back({slot, std::string(textView(r, *fieldNamed("firstNames"))),
                            std::string(textView(r, *fieldNamed("lastName"))), digestOnDisk(slot)});
    }
    Expected<std::vector<std::string>> last = journalNow().lastMeetings(profiles);
    if (!last.ok()) return last.status();
    const std::int64_t now = dayNumber(today());
    std::vector<DueProfile> due, never;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const std::optional<ProfileDate> day = localDayOf((*last)[i]);
        const std::int64_t since = day ? std::max<std::int64_t>(now - dayNumber(*day), 0) : 0;
        if (day && since <= days) continue; // exactly `days` ago is not yet due
        DueProfile p;
        p.slot = profiles[i].slot;
        p.firstNames = displayUtf8(profiles[i].firstNames);
        p.lastName = displayUtf8(profiles[i].lastName);
        if (day) {
            p.last = day;
            p.days = since;
        }
        (day ? due : never).push_back(std::move(p));
    }
    // Most overdue first, slots in order among equals (they came in slot order).
    std::stable_sort(due.begin(), due.end(),
                     [](const DueProfile& a, const DueProfile& b) { return *a.days > *b.days; });
    due.insert(due.end(), std::make_move_iterator(never.begin()), std::make_move_iterator(never.end()));
    return due;
}

} // namespace qm
