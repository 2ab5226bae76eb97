// SPDX-License-Identifier: GPL-3.0-or-later
// The search: the table's facts and the journal's entries, by one query.
#include "model/SearchText.h"
#include "model/SheetText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <unordered_map>

namespace qm {

namespace {

// The texts of the sheet, each as a person reads it; an optional text not given is none.
std::vector<std::pair<const FieldInfo*, std::string>> factsOf(const ProfileRecord& r) {
    std::vector<std::pair<const FieldInfo*, std::string>> facts;
    for (const FieldInfo& f : kFileFields) {
        if (f.kind == FieldKind::Number) continue;
        std::string_view text = textView(r, f);
        if (f.kind == FieldKind::OptionalText && text == kNotAvailable) continue;
        if (f.name == "photoPath") // the photograph's name, not the folders it lies in
            if (std::size_t cut = text.find_last_of("/\\"); cut != std::string_view::npos) text.remove_prefix(cut + 1);
        if (!text.empty()) facts.emplace_back(&f, displayUtf8(text));
    }
    return facts;
}

bool full(const std::vector<SearchHit>& hits, const SearchOptions& options) {
    return options.limit != 0 && hits.size() >= options.limit;
}

} // namespace

Expected<std::vector<SearchHit>> Workspace::search(std::string_view query, const SearchOptions& options) {
    // Typed bytes that are not UTF-8 are read as a stored text is (Windows-1252), so they find what they show.
    Expected<search::Query> parsed = search::parseQuery(displayUtf8(query));
    if (!parsed.ok()) return parsed.status();
    const search::Query& terms = *parsed;
    if (Status refused = notOpenedForJournal(); !refused.ok()) return refused;
    std::vector<SearchHit> hits;
    const std::vector<std::int32_t> slots = table_.usedSlots();
    for (std::int32_t slot : slots) {
        if (full(hits, options)) return hits;
        // Most profiles are passed over on their stored line, before their record is read.
        const std::string_view line = table_.storedLine(slot);
        if (!std::all_of(terms.terms.begin(), terms.terms.end(),
                         [line](const search::Term& t) { return search::mayHold(t, line); }))
            continue;
        const ProfileRecord r = table_.getProfile(slot);
        const auto facts = factsOf(r);
        std::vector<std::vector<search::Word>> words;
        words.reserve(facts.size());
        for (const auto& fact : facts)
            words.push_back(search::wordsOf(fact.second));
        if (!search::matchesAll(terms, words)) continue;
        for (std::size_t i = 0; i < facts.size() && !full(hits, options); ++i) {
            if (!search::matchesAny(terms, words[i])) continue;
            SearchHit hit;
            hit.firstNames = textView(r, *fieldNamed("firstNames"));
            hit.lastName = textView(r, *fieldNamed("lastName"));
            hit.slot = slot;
            hit.kind = "fact";
            hit.what = fieldLabel(facts[i].first->name);
            if (hit.what.empty()) hit.what = facts[i].first->name;
            hit.snippet = search::snippetOf(facts[i].second, terms);
            hits.push_back(std::move(hit));
        }
    }
    if (full(hits, options)) return hits;

    // An entry's profile is in the table when the journal finds the history of a profile of its names there
    // to be the entry's (one changed by another program has a history of its own from its next save on).
    std::unordered_map<std::int64_t, std::int32_t> slotOfIdentity; // -1: not in the table
    Status failed;
    Journal& journal = journalNow();
    Status searched = journal.search(
        terms,
        [&](const JournalHit& found) {
            auto known = slotOfIdentity.find(found.profile);
            if (known == slotOfIdentity.end()) {
                std::int32_t slot = -1;
                // The slot the journal last saw the profile in, and else wherever the table holds its names (slots
                // move up when one before them is deleted).
                auto holdsNames = [&](std::int32_t s) {
                    if (s < 0 || table_.isFreeSlot(s)) return false;
                    const ProfileRecord r = table_.getProfile(s);
                    return textView(r, *fieldNamed("firstNames")) == found.entry.firstNames &&
                           textView(r, *fieldNamed("lastName")) == found.entry.lastName;
                };
                std::optional<std::int32_t> named;
                if (!found.ended)
                    named = holdsNames(found.entry.slot)
                                ? std::optional<std::int32_t>(found.entry.slot)
                                : findByNames(table_, found.entry.firstNames, found.entry.lastName);
                if (named) {
                    const ProfileRecord r = table_.getProfile(*named);
                    // Without the record: another process's save may have told the journal a record newer
                    // than the table read here, and its profile is in the table all the same.
                    Expected<std::int64_t> identity = journal.identityOf(*named, textView(r, *fieldNamed("firstNames")),
                                                                         textView(r, *fieldNamed("lastName")), {});
                    if (!identity.ok()) {
                        failed = identity.status();
                        return false;
                    }
                    if (*identity == found.profile) slot = *named;
                }
                known = slotOfIdentity.emplace(found.profile, slot).first;
            }
            if (known->second < 0 && !options.all) return true;
            SearchHit hit;
            hit.firstNames = found.entry.firstNames;
            hit.lastName = found.entry.lastName;
            hit.slot = known->second;
            hit.deleted = known->second < 0;
            hit.time = found.entry.time;
            hit.kind = found.entry.damaged ? std::string_view("damaged") : kindName(found.entry.kind);
            hit.what = found.words;
            const std::string note = displayUtf8(found.entry.note);
            hit.snippet =
                search::snippetOf(search::matchesAny(terms, search::wordsOf(note)) ? note : found.words, terms);
            hit.entry = found.entry.id;
            hits.push_back(std::move(hit));
            return !full(hits, options);
        },
        options.progress);
    if (!failed.ok()) return failed;
    if (!searched.ok()) return searched;
    return hits;
}

} // namespace qm
