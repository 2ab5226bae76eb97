// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Merge.h"

#include "model/ProfileTable.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace qm::sync {

namespace {

// The two name fields make up the names_ key and must change together. So join skips them, and
// applyOne sends their edits through rename instead.
bool isName(std::string_view what) {
    return what == "firstNames" || what == "lastName";
}
// Keeps a 64-bit sum within int32. For example, INT32_MAX plus 1 stays INT32_MAX instead of
// wrapping.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
// A number field counts as unset at zero, and a text field when it is empty or kNotAvailable. join
// relies on this to fill only the gaps of the profile it keeps.
bool unset(const ProfileRecord& r, const FieldInfo& f) {
    if (f.kind == FieldKind::Number) return numberAt(r, f) == 0;
    const std::string_view text = textView(r, f);
    return text.empty() || text == kNotAvailable;
}
// Notes show at most the first eight characters of a machine id; a shorter id is kept whole.
std::string machineWords(std::string_view machine) {
    return "machine " + std::string(machine.substr(0, 8));
}

} // namespace

// Builds the same key that named() and knew() build from loose strings, so lookups by record and
// by names agree.
std::string Merge::namesKey(const ProfileRecord& r) {
    return ProfileTable::namesKey(textOf(r.firstNames), textOf(r.lastName));
}

// The const_cast only removes the const that std::as_const added, since *this is not const here.
MergedProfile* Merge::resolve(std::string_view id) {
    return const_cast<MergedProfile*>(std::as_const(*this).byId(id));
}

// A joined add's id maps to the profile it joined, so the result's id may differ from the id asked
// for. The pointer points into profiles_, and a later push_back that grows the vector invalidates
// it.
const MergedProfile* Merge::byId(std::string_view id) const {
    auto it = ids_.find(std::string(id));
    return it == ids_.end() ? nullptr : &profiles_[it->second];
}

// names_ holds only live profiles, so a deleted profile is not found by its names.
const MergedProfile* Merge::named(std::string_view firstNames, std::string_view lastName) const {
    auto it = names_.find(ProfileTable::namesKey(firstNames, lastName));
    return it == names_.end() ? nullptr : &profiles_[it->second];
}

// everNamed_ is only ever added to, so this stays true after a deletion or a rename away.
bool Merge::knew(std::string_view firstNames, std::string_view lastName) const {
    return everNamed_.contains(ProfileTable::namesKey(firstNames, lastName));
}

std::vector<const MergedProfile*> Merge::live() const {
    std::vector<const MergedProfile*> out;
    for (const MergedProfile& p : profiles_)
        if (p.live) out.push_back(&p);
    return out;
}

// Counters take the larger value, so two copies of one history are not added together: 5 and 7
// give 7. Other fields are taken from brought only where into has none, so a value into already
// holds is never overwritten.
void Merge::join(MergedProfile& into, const ProfileRecord& brought) {
    for (const FieldInfo& f : kFileFields) {
        if (isName(f.name)) continue;
        if (isCounterField(f))
            numberAt(into.record, f) = std::max(numberAt(into.record, f), numberAt(brought, f));
        else if (unset(into.record, f) && !unset(brought, f))
            setFieldText(into.record, f, fieldText(brought, f));
    }
}

// Makes a profile live or not; a profile that comes back while another holds its names is joined to that one,
// and its id goes there.
void Merge::setLive(MergedProfile& p, bool live) {
    // The slot comes from the pointer's offset, so p must point into profiles_.
    const std::size_t index = static_cast<std::size_t>(&p - profiles_.data());
    const std::string key = namesKey(p.record);
    if (!live) {
        // The entry is erased only when it points at this slot, since another live profile may
        // hold the same names.
        if (auto it = names_.find(key); it != names_.end() && it->second == index) names_.erase(it);
        p.live = false;
        return;
    }
    // Another live profile already holds these names. This one's fields are joined into that
    // holder, every id that led to this slot is sent there, and p itself stays not live.
    if (auto it = names_.find(key); it != names_.end() && it->second != index) {
        MergedProfile& holder = profiles_[it->second];
        join(holder, p.record);
        for (auto& [id, at] : ids_)
            if (at == index) at = it->second;
        return;
    }
    names_[key] = index;
    everNamed_.insert(key);
    p.live = true;
}

// Each change gets the span after it, because rename reads the rest of its own edit from there.
// The bookkeeping after applyOne relies on the order in which applyOne filled pendingReplaced_ and
// setNow_.
void Merge::apply(std::span<const Change> sorted, const std::unordered_set<std::string>* told,
                  std::vector<Applied>* applied) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Change& c = sorted[i];
        // A journal entry is made only when both output pointers are given and the change's id is
        // told.
        const bool tell = applied && told && told->contains(idOf(c));
        Applied a;
        a.change = &c;
        applyOne(c, sorted.subspan(i + 1), tell ? &a : nullptr);
        // The told changes this one replaced say so, whether this one is told or not.
        if (applied)
            for (std::size_t at : pendingReplaced_) {
                Applied& earlier = (*applied)[at];
                if (!earlier.note.empty()) earlier.note += "; ";
                earlier.note += "replaced by the later change made on " + machineWords(c.machine);
            }
        pendingReplaced_.clear();
        // The entry is pushed after the notes, so applied->size() - 1 is its index.
        if (tell) applied->push_back(std::move(a));
        // Records where this change was told in the lastSet_ entry it set. A later change from
        // another machine then finds this entry to mark as replaced, or skips it when it is
        // kUntold.
        if (setNow_) setNow_->second = tell ? applied->size() - 1 : kUntold;
        // Cleared so that a change that sets no fact does not overwrite the entry of the previous
        // one.
        setNow_ = nullptr;
    }
}

void Merge::applyOne(const Change& c, std::span<const Change> rest, Applied* out) {
    // Fills the entry with the profile's names as they were before this change and with the
    // change's own note; addNote then appends to that note.
    auto told = [&](EntryKind kind, const MergedProfile& p) {
        if (!out) return;
        out->kind = kind;
        out->profile = p.id;
        out->firstNames = std::string(textOf(p.record.firstNames));
        out->lastName = std::string(textOf(p.record.lastName));
        out->note = c.note;
    };
    auto addNote = [&](const std::string& why) {
        if (!out) return;
        if (!out->note.empty()) out->note += "; ";
        out->note += why;
    };
    // A change to an id never added is dropped, except adds and restores, which can create the
    // profile.
    if (!ids_.contains(c.profile) && c.kind != EntryKind::Added && c.kind != EntryKind::Restored) return;

    // A restore of an id that does not resolve is handled as an add.
    if (c.kind == EntryKind::Added || (c.kind == EntryKind::Restored && !resolve(c.profile))) {
        if (ids_.contains(c.profile)) return; // added twice under one id: the first counts
        ProfileRecord r = c.record.empty() ? resetRecord() : recordFromLine(c.record);
        if (isFree(r)) { // no record, or one that does not read as a profile: the names it was made with
            copyText(r.firstNames, c.firstNames);
            copyText(r.lastName, c.lastName);
        }
        if (isFree(r)) return; // nothing to hold: a profile without first names is no profile
        // Names already held by a live profile: the add joins it instead of making a second
        // profile. Its id maps to the holder, so later changes under that id land there.
        if (auto it = names_.find(namesKey(r)); it != names_.end()) {
            MergedProfile& holder = profiles_[it->second];
            told(EntryKind::Note, holder);
            join(holder, r);
            mark(holder, c);
            ids_[c.profile] = it->second;
            addNote(c.what == kJoined ? "held on " + machineWords(c.machine) + " too: joined with this profile"
                                      : "added on " + machineWords(c.machine) + " too: joined with this profile");
            return;
        }
        // The new slot starts not live, and the names lookup above just failed, so setLive takes
        // its branch that registers the names.
        profiles_.push_back({c.profile, r, false, {}});
        mark(profiles_.back(), c);
        ids_[c.profile] = profiles_.size() - 1;
        setLive(profiles_.back(), true);
        told(c.kind == EntryKind::Restored ? EntryKind::Restored : EntryKind::Added, profiles_.back());
        if (out) out->record = c.record;
        return;
    }

    // The guard above ensures ids_ has c.profile here, so resolve finds a profile; for a joined
    // add it finds the holder.
    MergedProfile* p = resolve(c.profile);
    if (c.kind == EntryKind::Deleted) {
        told(p->live ? EntryKind::Deleted : EntryKind::Note, *p);
        if (!p->live) {
            addNote("deleted on " + machineWords(c.machine) + " too");
            return;
        }
        // One unseen mark is enough to keep the profile, and the deletion's own mark is still
        // recorded.
        if (const MergedProfile::Mark* unseen = unseenBy(*p, c)) {
            // Made where a change of it had not arrived: that change keeps it, whichever clock is ahead.
            if (out) out->kind = EntryKind::Note;
            addNote("deleted on " + machineWords(c.machine) + ", where a change made on " +
                    machineWords(unseen->machine) + " had not arrived: kept");
            mark(*p, c);
            return;
        }
        // The Deleted entry carries the record line as it stood before the profile went.
        if (out) appendLine(out->record, p->record);
        setLive(*p, false);
        mark(*p, c);
        return;
    }
    // Marked first, so that a later deletion is tested against this change as well.
    mark(*p, c);
    if (!p->live) {
        // A change made where the deletion was not yet seen: the profile comes back, with this change.
        if (c.kind == EntryKind::Restored && !c.record.empty())
            if (const ProfileRecord restored = recordFromLine(c.record); !isFree(restored)) p->record = restored;
        // The slot is saved before setLive, since setLive may send the id to a holder.
        // Re-resolving through ids_ then shows whether the profile was joined.
        const std::size_t index = static_cast<std::size_t>(p - profiles_.data());
        setLive(*p, true);
        p = &profiles_[ids_[c.profile]];
        if (out) {
            // Only a non-restore change counts as having broken a deletion; restoreHere treats
            // such entries as whole-profile changes.
            out->brokeDeletion = c.kind != EntryKind::Restored;
            if (ids_[c.profile] != index) out->note = "joined with the profile that has its names now";
        }
        if (c.kind == EntryKind::Restored) {
            told(EntryKind::Restored, *p);
            if (out) appendLine(out->record, p->record);
            return;
        }
    } else if (c.kind == EntryKind::Restored) {
        // A restore of a profile that is live here changes nothing and is told as a note.
        told(EntryKind::Note, *p);
        addNote("restored on " + machineWords(c.machine) + ", where it had been deleted; here it was not");
        return;
    }
    told(c.kind, *p);
    if (c.kind == EntryKind::Note) return;
    const FieldInfo* f = fieldNamed(c.what);
    // A field name that fieldNamed does not recognise is ignored, and the change is told only as a
    // note.
    if (!f) {
        if (out) out->kind = EntryKind::Note;
        addNote("a change of \"" + c.what + "\", which this version does not know, was left");
        return;
    }
    if (out) {
        out->what = c.what;
        out->before = fieldText(p->record, *f);
    }
    // A score adds its own difference to whatever the merged counter holds. For example, before
    // "4" and after "5" add 1, so 6 becomes 7, and scores made at once on two machines both count.
    if (isCounterField(*f) && (c.kind == EntryKind::Scored || c.kind == EntryKind::Undone)) {
        changeNumberBy(p->record, *f, differenceOf(c.before, c.after));
    } else if (isName(c.what)) {
        rename(*p, c, rest, out);
    } else {
        setFieldText(p->record, *f, c.after);
    }
    if (out) out->after = fieldText(p->record, *f);
    // Scores and undos of counters take no part in last-set tracking; only a Reset or an Edited
    // sets a counter.
    if (isCounterField(*f) && c.kind != EntryKind::Reset && c.kind != EntryKind::Edited) return;
    // A fact, or a counter set: the latest change holds; the one it replaced is told so in its journal.
    auto& last = lastSet_[p->id + '\0' + c.what];
    // A previous set from the same machine is its own later edit, so it is not reported as
    // replaced.
    if (!last.first.empty() && last.first != c.machine) {
        if (last.second != kUntold) pendingReplaced_.push_back(last.second);
        // The note is added only when the value here actually changed.
        if (out && out->before != out->after) addNote("replaces the value set on " + machineWords(last.first));
    }
    // The entry starts as kUntold; apply fills in the told index through setNow_ once the entry is
    // pushed.
    last = {c.machine, kUntold};
    setNow_ = &last;
}

void Merge::rename(MergedProfile& p, const Change& c, std::span<const Change> rest, Applied* out) {
    auto refuse = [&](const std::string& why) {
        // Remembers the edit, so that when its other name change comes next, the check at the top
        // refuses it without testing again.
        refusedRename_ = c.machine + '\0' + std::to_string(c.hlc) + '\0' + c.profile;
        if (!out) return;
        if (!out->note.empty()) out->note += "; ";
        out->note += why;
    };
    if (refusedRename_ == c.machine + '\0' + std::to_string(c.hlc) + '\0' + c.profile)
        return refuse("not renamed here: its other name could not be taken");
    // Both names of one edit go together, so that a name between the two is never checked on its own.
    const FieldInfo& f = *fieldNamed(c.what);
    ProfileRecord renamed = p.record;
    setFieldText(renamed, f, c.after);
    // Relies on the changes of one edit being adjacent in sorted order, and stops at the first
    // change with another time or machine.
    for (const Change& next : rest) {
        if (next.hlc != c.hlc || next.machine != c.machine) break;
        if (next.profile == c.profile && isName(next.what) && next.what != c.what &&
            (next.kind == EntryKind::Edited || next.kind == EntryKind::Undone))
            setFieldText(renamed, *fieldNamed(next.what), next.after);
    }
    if (isFree(renamed)) return refuse("not renamed here: a profile's first names cannot be empty");
    const std::string key = namesKey(renamed);
    const std::size_t index = static_cast<std::size_t>(&p - profiles_.data());
    if (auto it = names_.find(key); it != names_.end() && it->second != index)
        return refuse("not renamed here: another profile has these names");
    // Only this field is set now. The other name is set on its own turn, when the same pair is
    // checked again and passes.
    names_.erase(namesKey(p.record));
    setFieldText(p.record, f, c.after);
    names_[namesKey(p.record)] = index;
    everNamed_.insert(namesKey(p.record));
}

// Keeps one mark per machine, each replaced by the latest change applied from that machine.
void Merge::mark(MergedProfile& p, const Change& c) {
    for (MergedProfile::Mark& m : p.marks)
        if (m.machine == c.machine) {
            m = {c.machine, c.seq, c.hlc};
            return;
        }
    p.marks.push_back({c.machine, c.seq, c.hlc});
}

// Marks are tested in the order their machines first changed the profile, and the first unseen one
// is returned.
const MergedProfile::Mark* Merge::unseenBy(const MergedProfile& p, const Change& d) {
    for (const MergedProfile::Mark& m : p.marks)
        if (!hasSeen(d, m.machine, m.seq, m.hlc)) return &m;
    return nullptr;
}

void restateHere(const Merge& merge, std::span<const Change> sorted, const std::unordered_set<std::string>& told,
                 std::vector<Applied>& applied,
                 const std::function<std::optional<ProfileRecord>(const std::string& firstNames,
                                                                  const std::string& lastName)>& held) {
    // Only these four kinds touch a field; any other kind gives null.
    auto fieldChange = [](const Change& c) {
        return (c.kind == EntryKind::Scored || c.kind == EntryKind::Undone || c.kind == EntryKind::Edited ||
                c.kind == EntryKind::Reset)
                   ? fieldNamed(c.what)
                   : nullptr;
    };
    auto counted = [](const Change& c, const FieldInfo& f) { // adds to a counter, rather than setting a value
        return isCounterField(f) && (c.kind == EntryKind::Scored || c.kind == EntryKind::Undone);
    };
    auto delta = [](const Change& c) { return differenceOf(c.before, c.after); };
    // An add of names this machine holds already (it joined the folder with them) is joined with its profile
    // here: the history held here goes on.
    for (Applied& a : applied)
        if (a.kind == EntryKind::Added && held(a.firstNames, a.lastName)) {
            // The entry becomes a note and loses its stored line, so it does not read as a new
            // profile. Any earlier note is kept after the new one.
            a.kind = EntryKind::Note;
            a.record.clear();
            a.note = "added on " + machineWords(a.change->machine) + " too: joined with the profile held here" +
                     (a.note.empty() ? "" : "; " + a.note);
        }
    // The profiles restated, by id, with their records here; the others keep the merge's values.
    std::unordered_map<std::string, std::optional<ProfileRecord>> here;
    // Only a profile's first told entry looks up its held record, by the names that entry saw. One
    // whole-profile entry anywhere resets it to none, and so does a profile whose adding change is
    // itself told.
    for (const Applied& a : applied) {
        const MergedProfile* p = merge.byId(a.profile);
        if (!p) continue;
        auto [it, fresh] = here.try_emplace(p->id);
        const bool whole = a.change->kind == EntryKind::Added || a.change->kind == EntryKind::Restored ||
                           a.change->kind == EntryKind::Deleted || a.brokeDeletion;
        if (fresh && !whole && !told.contains(p->id)) it->second = held(a.firstNames, a.lastName);
        if (whole) it->second.reset();
    }
    auto restated = [&](const std::string& id) {
        auto it = here.find(id);
        return it != here.end() && it->second ? &*it->second : nullptr;
    };
    // This machine's changes of those profiles' fields: where the last that sets one stands, and what those that
    // add to a counter add where. A told change before the last set changed nothing here; a counter a told
    // change sets takes what this machine added after it.
    struct Own {
        std::optional<std::size_t> lastSet;
        std::vector<std::pair<std::size_t, std::int64_t>> adds; // in order
    };
    std::unordered_map<std::string, Own> own;
    // Covers untold changes only. Indexes ascend with i, so adds stays sorted, as the upper_bound
    // below needs.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Change& c = sorted[i];
        const FieldInfo* f = told.contains(idOf(c)) ? nullptr : fieldChange(c);
        const MergedProfile* p = f ? merge.byId(c.profile) : nullptr;
        if (!p || !restated(p->id)) continue;
        Own& o = own[p->id + '\0' + c.what];
        if (counted(c, *f))
            o.adds.emplace_back(i, delta(c));
        else
            o.lastSet = i;
    }
    std::unordered_map<std::string, std::string> value; // each restated field as the told changes leave it here
    for (Applied& a : applied) {
        const FieldInfo* f = a.what.empty() ? nullptr : fieldChange(*a.change);
        const MergedProfile* p = f ? merge.byId(a.profile) : nullptr;
        const ProfileRecord* record = p ? restated(p->id) : nullptr;
        if (!record) continue;
        const std::string key = p->id + '\0' + a.what;
        // a.change points into sorted, so the difference is its place in the total order.
        const std::size_t at = static_cast<std::size_t>(a.change - sorted.data());
        const Own& mine = own[key];
        // A local set after this change wins here, so this entry keeps the merge's before and
        // after.
        if (mine.lastSet && *mine.lastSet > at) continue;
        auto [now, fresh] = value.try_emplace(key);
        // The first told change of a field starts from the record held here.
        if (fresh) now->second = fieldText(*record, *f);
        a.before = now->second;
        if (counted(*a.change, *f)) {
            // For example, here the counter is 5, and a told score from "4" to "5" becomes 5 → 6.
            now->second = std::to_string(saturated(std::int64_t{parseLeadingInt(now->second)} + delta(*a.change)));
        } else if (isCounterField(*f)) { // set here as the merge set it, with what this machine scored after it
            std::int64_t after = parseLeadingInt(a.after);
            // upper_bound with INT64_MAX finds the first local add after the told set. A told
            // Reset to 0 at index 3, followed by local +1 adds at 5 and 7, gives 2.
            for (auto it = std::upper_bound(mine.adds.begin(), mine.adds.end(),
                                            std::pair<std::size_t, std::int64_t>{at, INT64_MAX});
                 it != mine.adds.end(); ++it)
                after += it->second;
            now->second = std::to_string(saturated(after));
        } else {
            now->second = a.after;
        }
        a.after = now->second;
    }
}

} // namespace qm::sync
