// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Translation.h"

#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <map>
#include <set>
#include <unordered_set>

namespace qm::sync {

namespace {

std::string lineOf(const ProfileRecord& r) {
    std::string line;
    appendLine(line, r);
    return line;
}

// A change of this machine, the next of its sequence.
Change ownChange(OwnNumbering& n, Hlc time, EntryKind kind) {
    Change c;
    c.machine = n.machine;
    c.seq = ++n.seq;
    c.hlc = time;
    c.kind = kind;
    c.seen = n.seen;
    return c;
}

} // namespace

std::vector<Change> changesOfEntries(std::span<const JournalEntry> entries, std::span<const std::uint64_t> stamps,
                                     const ProfileTable& table, Merge& state, OwnNumbering numbering) {
    std::vector<Change> made;
    std::int64_t batch = -1;
    Hlc time = 0;
    std::unordered_set<std::int32_t> whole; // slots added with their record as the save leaves them
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (e.kind == EntryKind::Deleted)
            whole.erase(e.slot);
        else if (whole.contains(e.slot))
            continue; // in the record its add was published with
        if (e.batch == 0 || e.batch != batch) time = numbering.clock.next();
        batch = e.batch;
        Change c = ownChange(numbering, time, e.kind);
        // An import's mark is this journal's own (its uid matches a card here): the others get an add or a note.
        if (!isImportMark(e)) {
            c.what = e.what;
            c.before = e.before;
            c.after = e.after;
        }
        c.firstNames = e.firstNames;
        c.lastName = e.lastName;
        c.note = e.note;
        c.time = e.time;
        if (e.kind == EntryKind::Added) {
            c.profile = idOf(c);
            if (stamps[i] == table.stamp(e.slot)) {
                c.record = std::string(table.storedLine(e.slot));
            } else { // changed again before this save: published as the save leaves it
                c.record = lineOf(table.getProfile(e.slot));
                whole.insert(e.slot);
            }
        } else {
            const MergedProfile* p = state.named(e.firstNames, e.lastName);
            if (!p && e.kind == EntryKind::Restored) {
                c.profile = idOf(c);
            } else if (!p) {
                --numbering.seq; // a profile the folder does not know yet: given whole at the next merge
                continue;
            } else {
                c.profile = p->id;
            }
            if (e.kind == EntryKind::Restored || e.kind == EntryKind::Deleted)
                c.record = e.kind == EntryKind::Deleted ? e.before : lineOf(table.getProfile(e.slot));
        }
        state.apply(std::span<const Change>(&c, 1));
        made.push_back(std::move(c));
    }
    // The date scoring stamps is not an entry of its own: the profiles these entries touched take it along.
    std::set<std::int32_t> touched;
    for (const JournalEntry& e : entries)
        touched.insert(e.slot);
    for (std::int32_t slot : touched) {
        if (table.isFreeSlot(slot)) continue;
        const ProfileRecord r = table.getProfile(slot);
        const MergedProfile* p = state.named(textOf(r.firstNames), textOf(r.lastName));
        if (!p) continue;
        const ProfileRecord was = p->record;
        const std::string id = p->id;
        time = 0;
        for (const char* part : {"maintained.day", "maintained.month", "maintained.year"}) {
            const FieldInfo& f = *fieldNamed(part);
            if (numberAt(r, f) == numberAt(was, f)) continue;
            if (time == 0) time = numbering.clock.next();
            Change c = ownChange(numbering, time, EntryKind::Edited);
            c.profile = id;
            c.what = part;
            c.before = fieldText(was, f);
            c.after = fieldText(r, f);
            c.firstNames = std::string(textOf(r.firstNames));
            c.lastName = std::string(textOf(r.lastName));
            c.time = entries.back().time;
            state.apply(std::span<const Change>(&c, 1));
            made.push_back(std::move(c));
        }
    }
    return made;
}

std::vector<Change::Seen> seenIn(std::span<const Change> known, std::string_view self) {
    std::map<std::string_view, std::uint64_t> last;
    for (const Change& c : known)
        if (c.machine != self) last[c.machine] = std::max(last[c.machine], c.seq);
    std::vector<Change::Seen> seen;
    seen.reserve(last.size());
    for (const auto& [machine, seq] : last)
        seen.push_back({std::string(machine), seq});
    return seen;
}

std::vector<Change> changesOfTable(const ProfileTable& table, Merge& state, OwnNumbering numbering,
                                   const std::string& time) {
    std::vector<Change> made;
    Hlc at = 0;
    auto make = [&](EntryKind kind, const ProfileRecord& r) -> Change& {
        if (at == 0) at = numbering.clock.next();
        Change c = ownChange(numbering, at, kind);
        c.firstNames = std::string(textOf(r.firstNames));
        c.lastName = std::string(textOf(r.lastName));
        c.time = time;
        made.push_back(std::move(c));
        return made.back();
    };
    std::unordered_set<std::string> inTable;
    for (std::int32_t slot : table.usedSlots()) {
        const ProfileRecord r = table.getProfile(slot);
        inTable.insert(ProfileTable::namesKey(textOf(r.firstNames), textOf(r.lastName)));
        const MergedProfile* p = state.named(textOf(r.firstNames), textOf(r.lastName));
        if (!p) {
            Change& c = make(EntryKind::Added, r);
            c.profile = idOf(c);
            c.record = std::string(table.storedLine(slot));
            state.apply(std::span<const Change>(&c, 1));
            continue;
        }
        const ProfileRecord was = p->record;
        const std::string id = p->id;
        for (const FieldInfo& f : kFileFields) {
            if (f.name == "firstNames" || f.name == "lastName") continue;
            const std::string before = fieldText(was, f), after = fieldText(r, f);
            if (before == after) continue;
            // A counter's difference: up as a score, down as an undo (a Reset or an Undo made here), so that
            // what other machines scored meanwhile still counts.
            const EntryKind kind = !isCounterField(f)                                  ? EntryKind::Edited
                                   : parseLeadingInt(after) >= parseLeadingInt(before) ? EntryKind::Scored
                                                                                       : EntryKind::Undone;
            Change& c = make(kind, r);
            c.profile = id;
            c.what = std::string(f.name);
            c.before = before;
            c.after = after;
            state.apply(std::span<const Change>(&c, 1));
        }
    }
    for (const MergedProfile* p : state.live()) {
        if (inTable.contains(ProfileTable::namesKey(textOf(p->record.firstNames), textOf(p->record.lastName))))
            continue;
        Change& c = make(EntryKind::Deleted, p->record);
        c.profile = p->id;
        c.record = lineOf(p->record);
        c.before = c.record;
        state.apply(std::span<const Change>(&c, 1));
    }
    return made;
}

std::vector<JournalEntry> entriesOfMerge(const Merge& merged, std::span<const Applied> applied,
                                         const HereAndNow& here) {
    std::vector<JournalEntry> entries;
    // A deletion that this merge also takes back (a change came after it, from where it had not arrived) never
    // ends the profile's history here: it is told as a note, and the history goes on.
    std::unordered_set<std::string> deletedNow;
    for (const Applied& a : applied) {
        if (a.what.starts_with("maintained.")) continue; // a stamp of scoring, not a change of its own
        const MergedProfile* p = merged.byId(a.profile);
        auto at = p ? here.slotAfter.find(p->id) : here.slotAfter.end();
        const std::string from = "from machine " + std::string(a.change->machine.substr(0, 8));
        JournalEntry e;
        e.time = a.change->time;
        e.slot = at == here.slotAfter.end() ? -1 : at->second;
        e.firstNames = a.firstNames;
        e.lastName = a.lastName;
        e.kind = a.kind;
        e.what = a.what;
        e.before = a.kind == EntryKind::Deleted ? a.record : a.before;
        e.after = a.after;
        e.note = from + (a.note.empty() ? "" : "; " + a.note);
        e.recordBefore = here.digestBefore(a.firstNames, a.lastName);
        if (a.kind == EntryKind::Deleted && p && p->live) {
            e.kind = EntryKind::Note;
            e.before.clear();
            e.note = from + "; deleted there, and kept here: a change made after the deletion, where it had not "
                            "yet arrived, brought it back";
            deletedNow.insert(p->id);
        } else if (a.kind == EntryKind::Deleted && p) {
            deletedNow.insert(p->id);
        }
        if (a.kind == EntryKind::Undone) {
            // An undo names the change it takes back by that machine's journal: here it is the change of value it
            // made.
            e.kind = EntryKind::Edited;
            e.note = from + "; an undo made there" + (a.note.empty() ? "" : "; " + a.note);
        }
        if (a.kind == EntryKind::Restored || a.brokeDeletion) {
            // The profile goes on with the history its deletion here ended, as a restore made here does; a
            // deletion of this same merge ended none.
            const std::int64_t deletion =
                p && deletedNow.contains(p->id) ? 0 : here.deletionOf(a.firstNames, a.lastName);
            if (deletion != 0 && a.brokeDeletion) {
                JournalEntry restored = e;
                restored.kind = EntryKind::Restored;
                restored.what.clear();
                restored.before.clear();
                restored.after.clear();
                restored.undoes = deletion;
                restored.note = from + "; brought back: a change was made there after its deletion, before the "
                                       "deletion had arrived";
                entries.push_back(std::move(restored));
            } else if (a.kind == EntryKind::Restored) {
                e.undoes = deletion;
                if (deletion == 0) { // nothing here to take back: the profile arrives as any added one does
                    e.kind = EntryKind::Added;
                    e.note = from + "; restored there";
                }
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace qm::sync
