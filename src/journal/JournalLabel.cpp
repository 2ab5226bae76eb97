// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalLabel.h"

#include "model/SheetText.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace qm {

namespace {

constexpr std::size_t kValueLimit = 512, kNoteLimit = 4096;
constexpr std::string_view kArrow = "\xE2\x86\x92"; // →

// A stored text in the label: anything longer than a stored field or a typed note is cut, so that a journal
// written by something else cannot make one line megabytes long.
std::string shownField(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return displayUtf8(text);
    return displayUtf8(text.substr(0, utf8SafeCut(text, limit))) + "...";
}

// A value as the sheet shows it: a gender by its name, an empty text as "(empty)".
std::string shownValue(std::string_view field, std::string_view value) {
    if (field == "gender")
        if (std::optional<std::int32_t> code = parseStrictInt(value); code && !genderName(*code).empty())
            return std::string(genderName(*code));
    if (value.empty()) return "(empty)";
    return shownField(value, kValueLimit);
}

// "Goal Pattern: Towards Pleasure 66 → 67", "Current Location: London → Leeds".
std::string change(const JournalEntry& e) {
    const std::string label = fieldLabel(e.what);
    const bool counter = !counterLabel(e.what).empty();
    std::string out = label.empty() ? shownField(e.what, kValueLimit) : label;
    if (out.empty()) { // of no field: what was done
        out = kindName(e.kind);
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    if (e.before.empty() && e.after.empty()) return out;
    if (!out.empty()) out += counter || label.empty() ? " " : ": ";
    return out + shownValue(e.what, e.before) + " " + std::string(kArrow) + " " + shownValue(e.what, e.after);
}

// The name of the reset group a batch of these counters was, or none when no group holds them all.
std::optional<std::string> resetGroupOf(const std::vector<std::string_view>& counters) {
    for (const ResetGroup& g : resetGroups()) {
        const bool holds = std::all_of(counters.begin(), counters.end(), [&g](std::string_view name) {
            return std::any_of(g.counters.begin(), g.counters.end(),
                               [name](auto counter) { return fieldOf(counter).name == name; });
        });
        if (holds) return g.name; // the list goes from one dimension to all: the first is the smallest
    }
    return std::nullopt;
}

// What a deletion took back, when it was an undo: "Added" or "Restored" (the kind of the batch it names).
std::string_view undoneByDeletion(const JournalEntry& e, const std::vector<JournalEntry>& newestFirst) {
    if (e.undoes == 0) return {};
    for (const JournalEntry& other : newestFirst)
        if (other.batch == e.undoes && !other.damaged && other.kind == EntryKind::Restored) return "Restored";
    return "Added";
}

std::string label(const JournalEntry& e, const std::optional<std::string>& resetGroup, std::string_view undid) {
    if (e.damaged) return std::string(kDamagedEntry);
    std::string out;
    switch (e.kind) {
    case EntryKind::Added:
        out = isImportMark(e) ? "Added by an import" : "Added";
        break;
    case EntryKind::Deleted: // an undo of an add or a restore deletes too
        out = undid.empty() ? std::string("Deleted") : "Undone: " + std::string(undid);
        break;
    case EntryKind::Restored:
        out = "Restored";
        break;
    case EntryKind::Note:
        out = isImportMark(e) ? "Updated by an import" : "Note";
        break;
    case EntryKind::Reset:
        out = "Reset " + (resetGroup ? *resetGroup : change(e));
        break;
    case EntryKind::Undone:
        out = "Undone: " + change(e);
        break;
    case EntryKind::Scored:
    case EntryKind::Edited:
    default:
        out = change(e);
        break;
    }
    if (!e.note.empty()) {
        const std::string note = shownField(e.note, kNoteLimit);
        out += e.kind == EntryKind::Note && !isImportMark(e) ? ": " + note : " (Note: " + note + ")";
    }
    return oneLine(std::move(out));
}

} // namespace

std::vector<std::string> entryLabels(const std::vector<JournalEntry>& newestFirst) {
    // A Reset's counters, by batch: the group is named by all of them, whichever entry is shown.
    std::unordered_map<std::int64_t, std::vector<std::string_view>> resetBatches;
    for (const JournalEntry& e : newestFirst)
        if (!e.damaged && e.kind == EntryKind::Reset && e.batch != 0) resetBatches[e.batch].push_back(e.what);
    std::unordered_map<std::int64_t, std::optional<std::string>> groups;
    for (const auto& [batch, counters] : resetBatches)
        groups[batch] = resetGroupOf(counters);

    std::vector<std::string> labels;
    labels.reserve(newestFirst.size());
    for (const JournalEntry& e : newestFirst) {
        std::optional<std::string> group;
        if (!e.damaged && e.kind == EntryKind::Reset) group = e.batch != 0 ? groups[e.batch] : resetGroupOf({e.what});
        labels.push_back(label(e, group, e.kind == EntryKind::Deleted ? undoneByDeletion(e, newestFirst) : ""));
    }
    return labels;
}

} // namespace qm
