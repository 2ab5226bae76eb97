// SPDX-License-Identifier: GPL-3.0-or-later
// The import of contacts: each card planned against the table and the journal's marks, then brought in as one
// batch of the journal (an "added" entry for a new profile, a note and edits for one updated), so that taking it
// back is one step too.
#include "io/Cores.h"
#include "io/FileIo.h"
#include "model/SearchText.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace qm {

namespace {

constexpr std::string_view kArrow = "\xE2\x86\x92"; // →

// A text as a field takes it from a card: on one line, and cut so that its stored form fits (Windows-1252 takes
// a byte a character, UTF-8 up to four). What was changed is told, under the field's label.
std::string fitted(const FieldInfo& f, std::string_view text, std::vector<std::string>& told) {
    std::string line = oneLine(std::string(text));
    const std::string label = fieldLabel(f.name);
    if (line != text) told.push_back(label + ": a line break or control character was replaced by a blank");
    // The card's record holds the text as typed (UTF-8) until it is stored, in a field of the same width: the
    // typed form must fit as well as the stored one, which is never longer.
    const std::size_t limit = f.width - 1;
    if (line.size() <= limit) return line;
    told.push_back(label + " was cut to its first " + std::to_string(limit) + " bytes");
    line.resize(utf8SafeCut(line, limit));
    return line;
}

// The record a card gives (texts as typed, UTF-8), with what was fitted told.
ProfileRecord recordOfCard(const ContactCard& c, std::vector<std::string>& told) {
    ProfileRecord r = resetRecord();
    auto put = [&](std::string_view name, std::string_view text) {
        const FieldInfo& f = *fieldNamed(name);
        copyText(textAt(r, f), f.width, fitted(f, text, told));
    };
    put("firstNames", c.firstNames);
    put("lastName", c.lastName);
    put("location", c.location);
    put("birthOrigin", c.birthPlace);
    put("work", c.work);
    r.gender = std::max(c.gender, 0);
    r.birthDate = {c.birthDay, c.birthMonth, c.birthYear};
    return r;
}

std::string shownName(const ContactCard& c) {
    std::string name = c.firstNames;
    if (!c.lastName.empty()) name += (name.empty() ? "" : " ") + c.lastName;
    return name.empty() ? "(no name)" : oneLine(name);
}

// The facts of a card that differ from the profile's, as the profile would take them: only what the card gives
// (an empty text or an unknown part of a birthday changes nothing), and a photograph only where the profile has
// none.
struct Difference {
    const FieldInfo* field;
    std::string value; // as typed
};
std::vector<Difference> differences(const ProfileRecord& profile, const ProfileRecord& card, const ContactCard& c) {
    std::vector<Difference> out;
    for (std::string_view name : {"location", "birthOrigin", "work"}) {
        const FieldInfo& f = *fieldNamed(name);
        const std::string_view typed = textView(card, f);
        if (!typed.empty() && storedTextOf(typed) != textView(profile, f)) out.push_back({&f, std::string(typed)});
    }
    auto number = [&](std::string_view name, std::int32_t given, bool known) {
        const FieldInfo& f = *fieldNamed(name);
        if (known && numberAt(profile, f) != given) out.push_back({&f, std::to_string(given)});
    };
    number("gender", c.gender, c.gender >= 0);
    number("birthDate.day", c.birthDay, c.birthDay > 0);
    number("birthDate.month", c.birthMonth, c.birthMonth > 0);
    number("birthDate.year", c.birthYear, c.birthYear > 0);
    return out;
}

bool hasPhoto(const ProfileRecord& r) {
    const std::string_view path = textOf(r.photoPath);
    return !path.empty() && path != kNotAvailable;
}

// A file name of the person for their photograph: their names, without what a file name cannot hold, and a
// number after them when a file of that name is there already.
std::string photoPathFor(std::string_view displayName, const std::set<std::string>& taken) {
    std::string base;
    for (char ch : oneLine(std::string(displayName)))
        base += std::string_view("/\\:*?\"<>|").find(ch) == std::string_view::npos ? ch : '_';
    while (!base.empty() && (base.back() == '.' || base.back() == ' '))
        base.pop_back();
    base.resize(utf8SafeCut(base, 200));
    if (base.empty()) base = "photograph";
    for (int n = 1;; ++n) {
        std::string name = std::string(kImagesFolder) + "/" + base + (n == 1 ? "" : " " + std::to_string(n)) + ".bmp";
        // A link with no file behind it takes the name too: a photograph is never written through one.
        if (!taken.contains(name) && !fileExists(name)) return name;
    }
}

// The photographs of the cards the plan brings in, made before anything changes: on two cores where one is free,
// since decoding them is most of an import's time (each card's by whichever thread takes it first). None for a
// card whose photograph is not to be made.
std::vector<std::optional<Expected<std::string>>> photosOf(const ContactFile& file, const ImportPlan& plan,
                                                           const PhotoMaker& make) {
    std::vector<std::optional<Expected<std::string>>> made(file.cards.size());
    if (!make) return made;
    std::vector<std::size_t> wanted;
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        const ContactCard& c = file.cards[i];
        const CardPlan& p = plan.cards[i];
        const bool photoChanges =
            p.action == CardAction::Add ||
            (p.action == CardAction::Update && p.changes.back().starts_with(fieldLabel("photoPath")));
        if (photoChanges && !c.photo.empty() && c.photo.size() <= kLargestCardPhoto) wanted.push_back(i);
    }
    if (wanted.empty()) return made;
    // The first on this thread alone: making it may load what makes them all (the tool's module), once.
    made[wanted[0]] = make(file.cards[wanted[0]].photo);
    std::atomic<std::size_t> next{1};
    auto work = [&] {
        for (std::size_t k; (k = next++) < wanted.size();)
            made[wanted[k]] = make(file.cards[wanted[k]].photo);
    };
    std::thread other;
    if (wanted.size() > 2 && secondCoreFree()) other = std::thread(work);
    work();
    if (other.joinable()) other.join();
    return made;
}

// A photograph an import wrote, or one it takes back: why it could not be removed, empty when it was (one
// already gone is no failure).
std::string removePhoto(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(pathOf(path), ec);
    return ec ? ec.message() : std::string();
}

} // namespace

std::string_view actionName(CardAction action) {
    switch (action) {
    case CardAction::Add:
        return "add";
    case CardAction::Update:
        return "update";
    case CardAction::Skip:
        break;
    }
    return "skip";
}

std::size_t ImportPlan::count(CardAction action) const {
    return static_cast<std::size_t>(
        std::count_if(cards.begin(), cards.end(), [action](const CardPlan& c) { return c.action == action; }));
}

bool ImportPlan::notAsGiven() const {
    return !told.empty() || std::any_of(cards.begin(), cards.end(), [](const CardPlan& c) {
        return !c.told.empty() || (c.action == CardAction::Skip && c.slot < 0);
    });
}

std::string sameNameKey(std::string_view firstNames, std::string_view lastName) {
    std::string key;
    auto add = [&key](std::string_view text) {
        search::forEachWord(displayUtf8(text), [&key](std::string_view folded, std::size_t, std::size_t) {
            key.append(folded);
            key.push_back(' ');
        });
    };
    add(firstNames);
    key.push_back('\x1F'); // the names apart: "Ann Lee" + "Smith" is not "Ann" + "Lee Smith"
    add(lastName);
    return key;
}

Expected<ImportPlan> Workspace::planImport(const ContactFile& file, bool update, const PhotoMaker& photos) {
    ImportPlan plan;
    plan.told = file.told;
    // The profiles this journal knows a card's uid of, and those of each name.
    std::unordered_map<std::string, std::int32_t> byUid, byName;
    if (notOpenedForJournal().ok()) {
        Expected<std::vector<JournalHit>> marks = journalNow().importMarks();
        if (!marks.ok()) return marks.status();
        for (const JournalHit& m : *marks) {
            if (m.ended || m.entry.after.empty() || byUid.contains(m.entry.after)) continue;
            const ProfileRecord r = table_.getProfile(m.entry.slot);
            // Only while the slot holds that profile still: a uid of a deleted profile is a card to add again.
            if (!isFree(r) && textOf(r.firstNames) == m.entry.firstNames && textOf(r.lastName) == m.entry.lastName)
                byUid.emplace(m.entry.after, m.entry.slot);
        }
    }
    for (std::int32_t slot : table_.usedSlots()) {
        const ProfileRecord r = table_.getProfile(slot);
        byName.emplace(sameNameKey(textOf(r.firstNames), textOf(r.lastName)), slot);
    }
    std::int32_t free = table_.capacity() - table_.usedCount();
    std::set<std::string> newNames; // of the cards added before this one
    for (const ContactCard& c : file.cards) {
        CardPlan p;
        p.where = c.where;
        p.name = shownName(c);
        p.told = c.told;
        std::vector<std::string> fitting;
        const ProfileRecord card = recordOfCard(c, fitting);
        const std::string key = sameNameKey(textOf(card.firstNames), textOf(card.lastName));
        auto uid = c.uid.empty() ? byUid.end() : byUid.find(c.uid);
        auto named = byName.find(key);
        if (c.firstNames.empty() || c.lastName.empty()) {
            p.why = c.lastName.empty() ? "no last name" : "no first names";
        } else if (uid != byUid.end() || named != byName.end()) {
            p.slot = uid != byUid.end() ? uid->second : named->second;
            const ProfileRecord here = table_.getProfile(p.slot);
            const std::vector<Difference> differ = differences(here, card, c);
            const bool photo = !c.photo.empty() && !hasPhoto(here);
            const std::string whose =
                "already here as " + displayUtf8(displayNameOf(textOf(here.firstNames), textOf(here.lastName)));
            if (!update) {
                p.why = whose + (uid != byUid.end() ? " (imported before)" : "");
            } else if (differ.empty() && !photo) {
                p.why = whose + ", nothing differs";
            } else {
                p.action = CardAction::Update;
                for (const Difference& d : differ)
                    p.changes.push_back(fieldLabel(d.field->name) + ": " + displayUtf8(fieldText(here, *d.field)) +
                                        " " + std::string(kArrow) + " " + d.value);
                if (photo) p.changes.push_back(fieldLabel("photoPath") + ": the card's photograph");
            }
        } else if (newNames.contains(key)) {
            p.why = "its names are an earlier card's in this file";
        } else if (free <= 0) {
            p.why = "no free slot (MaxProfiles is " + std::to_string(table_.capacity()) + ")";
        } else {
            p.action = CardAction::Add;
            newNames.insert(key);
            --free;
        }
        if (p.action != CardAction::Skip) p.told.insert(p.told.end(), fitting.begin(), fitting.end());
        if (p.action != CardAction::Skip && c.rest.size() > kMaxNoteBytes)
            p.told.push_back("what the profile has no field for was cut to the " + std::to_string(kMaxNoteBytes >> 10) +
                             " KiB a note holds");
        if (p.action != CardAction::Skip && c.photo.size() > kLargestCardPhoto)
            p.told.push_back("its photograph of " + std::to_string(c.photo.size() >> 20) + " MiB is larger than " +
                             std::to_string(kLargestCardPhoto >> 20) + " MiB and was left out");
        plan.cards.push_back(std::move(p));
    }
    if (photos) {
        const std::vector<std::optional<Expected<std::string>>> made = photosOf(file, plan, photos);
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i] && !made[i]->ok())
                plan.cards[i].told.push_back("its photograph was left out: " + made[i]->message());
    }
    return plan;
}

ImportOutcome Workspace::importCards(const ContactFile& file, const ImportOptions& options) {
    ImportOutcome out;
    if (Status refused = notOpenedForJournal(); !refused.ok()) {
        out.refused = refused;
        return out;
    }
    Expected<ImportPlan> planned = planImport(file, options.update);
    if (!planned.ok()) {
        out.refused = planned.status();
        return out;
    }
    out.plan = std::move(*planned);
    const std::size_t noted = pending_.entries.size();
    const std::int64_t batch = newImportBatch();
    std::vector<std::string> written; // the photographs written, removed again when the import is not saved
    std::set<std::string> taken;
    std::vector<std::optional<Expected<std::string>>> bitmaps = photosOf(file, out.plan, options.photos);
    auto photoFor = [&](std::size_t card, CardPlan& p, std::string_view name) -> std::string {
        const ContactCard& c = file.cards[card];
        if (c.photo.empty() || c.photo.size() > kLargestCardPhoto) return {};
        if (!options.photos) {
            p.told.emplace_back("its photograph was left out: this program reads none");
            return {};
        }
        if (!bitmaps[card]) return {};
        Expected<std::string>& bitmap = *bitmaps[card];
        if (!bitmap.ok()) {
            p.told.push_back("its photograph was left out: " + bitmap.message());
            return {};
        }
        std::error_code ec;
        std::filesystem::create_directories(pathOf(std::string(kImagesFolder)), ec);
        std::string path = photoPathFor(name, taken);
        if (Status saved = writeNewFileUnflushed(path, *bitmap); !saved.ok()) {
            p.told.push_back("its photograph was left out: " + saved.message());
            return {};
        }
        taken.insert(path);
        written.push_back(path);
        return path;
    };
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        const ContactCard& c = file.cards[i];
        CardPlan& p = out.plan.cards[i];
        if (p.action == CardAction::Skip) continue;
        std::vector<std::string> unused;
        ProfileRecord card = recordOfCard(c, unused);
        const std::string uid = c.uid.size() <= kMaxUidBytes ? c.uid : std::string();
        std::string note = c.rest;
        if (note.size() > kMaxNoteBytes) note.resize(utf8SafeCut(note, kMaxNoteBytes)); // told by the plan
        if (p.action == CardAction::Add) {
            const std::string photo = photoFor(i, p, p.name);
            if (!photo.empty()) copyText(card.photoPath, photo);
            ProfileToAdd prepared;
            prepareToAdd(card, prepared);
            Expected<std::int32_t> slot = addImported(prepared, batch, uid, std::move(note));
            if (!slot.ok()) { // planned against this table: never expected
                p.action = CardAction::Skip;
                p.why = slot.message();
                continue;
            }
            p.slot = *slot;
            continue;
        }
        const ProfileRecord before = table_.getProfile(p.slot);
        ProfileRecord after = before;
        for (const Difference& d : differences(before, card, c))
            setFieldText(after, *d.field, d.field->kind == FieldKind::Number ? d.value : storedTextOf(d.value));
        if (!c.photo.empty() && !hasPhoto(before)) {
            const std::string photo =
                photoFor(i, p, displayUtf8(displayNameOf(textOf(before.firstNames), textOf(before.lastName))));
            if (!photo.empty()) copyText(after.photoPath, storedTextOf(photo));
        }
        // The mark first, under the record as it was: then the facts that differ, in the same batch.
        journalChange(p.slot, before, EntryKind::Note, kImportMark, {}, uid, batch);
        pending_.entries.back().note = std::move(note);
        table_.putProfile(after, p.slot);
        journalDifferences(p.slot, before, after, EntryKind::Edited, batch);
    }
    if (pending_.entries.size() == noted) return out; // nothing to bring in: nothing is saved
    // The photographs were written unflushed, each straight under its name: flushed together here, before the
    // database that names them is saved. A stop before the save leaves them (one perhaps cut short) named by no
    // profile; the next import takes other names beside them.
    if (Status flushed = flushFiles(written); flushed.ok())
        out.saved = save();
    else
        out.saved.status = flushed;
    if (!out.saved.ok()) // the database was not saved: nothing of this import is there, its photographs neither
        for (const std::string& path : written)
            removePhoto(path);
    return out;
}

Expected<Workspace::NewestImport> Workspace::newestImport() {
    NewestImport none;
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    Expected<std::vector<JournalHit>> marks = journalNow().importMarks();
    if (!marks.ok()) return marks.status();
    std::set<std::int64_t> seen;
    for (const JournalHit& m : *marks) {
        if (!seen.insert(m.entry.batch).second) continue;
        Expected<Journal::BatchEntries> batch = journalNow().batchEntries(m.entry.batch);
        if (!batch.ok()) return batch.status();
        ImportSummary s;
        s.batch = m.entry.batch;
        bool takenBack = true;
        for (const JournalHit& e : batch->entries) {
            if (!isImportMark(e.entry)) continue;
            if (s.time.empty()) s.time = e.entry.time;
            ++(e.entry.kind == EntryKind::Added ? s.added : s.updated);
            auto next = batch->nextOf.find(e.profile);
            if (next == batch->nextOf.end() || next->second.undoes != s.batch) takenBack = false;
        }
        if (!takenBack) return NewestImport{std::move(s), std::move(*batch)};
    }
    return none;
}

Expected<ImportSummary> Workspace::lastImport() {
    Expected<NewestImport> newest = newestImport();
    if (!newest.ok()) return newest.status();
    return std::move(newest->summary);
}

ChangeResult Workspace::undoImport(ImportSummary* taken) {
    ChangeResult result;
    auto refuse = [&](Fault kind, std::string why) {
        result.refused = Status::failure(kind, std::move(why));
        return result;
    };
    Expected<NewestImport> newest = newestImport();
    if (!newest.ok()) return refuse(newest.kind(), newest.message());
    const ImportSummary* last = &newest->summary;
    if (last->batch == 0) return refuse(Fault::NotFound, "there is no import to take back");
    const Journal::BatchEntries* batch = &newest->entries;
    // Every profile of the import must be as the import left it: nothing but a note since, and still the one the
    // journal knows in its slot (another program may have changed it).
    std::vector<std::string> changed;
    std::set<std::int64_t> looked;
    for (const JournalHit& e : batch->entries) {
        if (!looked.insert(e.profile).second) continue;
        const std::string name = displayUtf8(displayNameOf(e.entry.firstNames, e.entry.lastName));
        if (e.ended || batch->nextOf.contains(e.profile) || e.entry.damaged) {
            changed.push_back(name);
            continue;
        }
        Expected<std::int64_t> now =
            journalNow().identityOf(e.entry.slot, e.entry.firstNames, e.entry.lastName, digestOnDisk(e.entry.slot));
        if (!now.ok()) return refuse(now.kind(), now.message());
        if (*now != e.profile) changed.push_back(name);
    }
    if (!changed.empty()) {
        std::string names;
        for (std::size_t i = 0; i < changed.size() && i < 10; ++i)
            names += (i ? ", " : "") + changed[i];
        if (changed.size() > 10) names += " and " + std::to_string(changed.size() - 10) + " more";
        return refuse(Fault::Refused, "the import of " + last->time + " was not taken back: " +
                                          (changed.size() == 1 ? "this profile has" : "these profiles have") +
                                          " changed since: " + names);
    }
    const std::int64_t undone = nextBatch_++;
    std::vector<std::string> photos; // the photographs the import wrote, removed once the undo is saved
    std::set<std::int32_t> deleted;
    for (const JournalHit& e : batch->entries) {
        const std::int32_t slot = e.entry.slot;
        if (e.entry.kind == EntryKind::Added) {
            const ProfileRecord r = table_.getProfile(slot);
            if (hasPhoto(r)) photos.push_back(displayUtf8(textOf(r.photoPath)));
            deleteProfile(slot);
            pending_.entries.back().undoes = last->batch;
            pending_.entries.back().batch = undone;
            deleted.insert(slot);
            continue;
        }
        const FieldInfo* f = fieldNamed(e.entry.what);
        if (e.entry.kind != EntryKind::Edited || !f || deleted.contains(slot)) continue;
        const ProfileRecord before = table_.getProfile(slot);
        ProfileRecord r = before;
        setFieldText(r, *f, e.entry.before);
        if (f->name == "photoPath") photos.push_back(displayUtf8(e.entry.after));
        table_.putProfile(r, slot);
        journalChange(slot, before, EntryKind::Undone, f->name, e.entry.after, e.entry.before, undone);
        pending_.entries.back().undoes = last->batch;
    }
    if (deleted.contains(currentIndex_)) {
        const std::vector<std::int32_t> used = table_.usedSlots();
        currentIndex_ = used.empty() ? 0 : used.front();
    }
    result.saved = save();
    if (!result.saved.ok()) return result;
    if (taken) *taken = *last;
    for (const std::string& path : photos)
        if (std::string why = removePhoto(path); !why.empty() && taken)
            taken->photosLeft.push_back(path + " (" + why + ")");
    return result;
}

} // namespace qm
