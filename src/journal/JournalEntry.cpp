// SPDX-License-Identifier: GPL-3.0-or-later
// What the journal's entries are, apart from how they are kept.
#include "journal/JournalEntry.h"

#include "model/LocalTime.h"
#include "model/ProfileRecord.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <sodium.h>

#include <charconv>
#include <cstring>

#include <cstdio>
#include <set>

namespace qm {

std::string_view kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Added:
        return "added";
    case EntryKind::Edited:
        return "edited";
    case EntryKind::Scored:
        return "scored";
    case EntryKind::Reset:
        return "reset";
    case EntryKind::Undone:
        return "undone";
    case EntryKind::Note:
        return "note";
    case EntryKind::Deleted:
        return "deleted";
    case EntryKind::Restored:
        return "restored";
    }
    return "note";
}

std::optional<EntryKind> kindNamed(std::string_view name) {
    for (EntryKind k : {EntryKind::Added, EntryKind::Edited, EntryKind::Scored, EntryKind::Reset, EntryKind::Undone,
                        EntryKind::Note, EntryKind::Deleted, EntryKind::Restored})
        if (kindName(k) == name) return k;
    return std::nullopt;
}

Status checkNote(std::string_view note) {
    if (note.size() <= kMaxNoteBytes) return {};
    return Status::failure(Fault::Invalid, "a note holds at most " + std::to_string(kMaxNoteBytes / 1024) + " KiB");
}

Status checkNotes(const std::vector<JournalEntry>& entries) {
    for (const JournalEntry& e : entries)
        if (Status fits = checkNote(e.note); !fits.ok()) return fits;
    return {};
}

std::string journalTime(std::time_t when) {
    long offsetSeconds = 0;
    const std::tm local = runtimeLocalTime(when, offsetSeconds);
    char text[80];
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                  offset % 60);
    return text;
}

std::string profileDigest(const ProfileRecord& r) {
    // Each field as its decimal length, ':' and its text (numbers in decimal), hashed as it goes.
    crypto_generichash_state state;
    static const unsigned char key[crypto_generichash_KEYBYTES_MIN] = {'q', 'u', 'i', 'l', 'l', 'm', 'a', 'r',
                                                                       'k', ' ', 'r', 'e', 'c', 'o', 'r', 'd'};
    crypto_generichash_init(&state, key, sizeof key, 8);
    char buffer[600];
    std::size_t used = 0;
    auto add = [&](std::string_view bytes) {
        if (used + bytes.size() > sizeof buffer) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer), used);
            used = 0;
        }
        if (bytes.size() > sizeof buffer) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            return;
        }
        std::memcpy(buffer + used, bytes.data(), bytes.size());
        used += bytes.size();
    };
    for (const FieldInfo& f : kFileFields) {
        if (f.name.starts_with("maintained.")) continue;
        char number[16];
        std::string_view value;
        if (f.kind == FieldKind::Number) {
            const auto end = std::to_chars(number, number + sizeof number, numberAt(r, f)).ptr;
            value = std::string_view(number, static_cast<std::size_t>(end - number));
        } else {
            value = textView(r, f);
            if (f.kind == FieldKind::OptionalText && value.empty()) value = kNotAvailable; // as the file stores it
        }
        char length[16];
        const auto end = std::to_chars(length, length + sizeof length, value.size()).ptr;
        add(std::string_view(length, static_cast<std::size_t>(end - length)));
        add(":");
        add(value);
    }
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer), used);
    std::string out(8, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
}

bool isJournalTime(std::string_view t) {
    // 2026-12-13T09:30:00+01:00
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (t.size() != shape.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool ok = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                        : shape[i] == '+' ? (c == '+' || c == '-')
                                          : c == shape[i];
        if (!ok) return false;
    }
    auto two = [&t](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = two(0) * 100 + two(2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] && (month != 2 || day <= 28 || leap) &&
           hour <= 23 && minute <= 59 && second <= 60 && two(20) <= 14 && two(23) <= 59;
}

namespace {

// A count as the journal writes it: decimal, no sign, no leading zero, within 32 bits.
bool isCount(const std::string& text) {
    const std::optional<std::int32_t> n = parseStrictInt(text);
    return n && *n >= 0 && std::to_string(*n) == text;
}

} // namespace

bool isImportMark(const JournalEntry& e) {
    return (e.kind == EntryKind::Added || e.kind == EntryKind::Note) && e.what == kImportMark;
}

bool isKeptRecord(std::string_view line) {
    const ProfileRecord r = recordFromLine(line);
    std::string again;
    appendLine(again, r);
    return again == line && !isFree(r);
}

bool readAsWritten(JournalEntry& e, std::string_view kind) {
    const std::optional<EntryKind> known = kindNamed(kind);
    e.kind = known.value_or(EntryKind::Note);
    if (!known || !isJournalTime(e.time) || e.note.size() > kMaxNoteBytes) return false;
    const auto number = [](const std::string& text) { return isCount(text); };
    // Only entries that take a change back name one: always an undo and a restore, a deletion when it undid.
    const bool takesBack = e.kind == EntryKind::Undone || e.kind == EntryKind::Restored;
    if (e.batch <= 0 || e.undoes < 0 || (takesBack && e.undoes == 0) ||
        (!takesBack && e.kind != EntryKind::Deleted && e.undoes != 0))
        return false;
    const auto fieldValues = [&](const FieldInfo* f) {
        return f && isFieldText(*f, e.before) && isFieldText(*f, e.after);
    };
    switch (e.kind) {
    case EntryKind::Added:
    case EntryKind::Note:
        if (isImportMark(e)) return e.before.empty() && e.after.size() <= kMaxUidBytes;
        return e.what.empty() && e.before.empty() && e.after.empty();
    case EntryKind::Restored:
        return e.what.empty() && e.before.empty() && e.after.empty();
    case EntryKind::Deleted:
        return e.what.empty() && e.after.empty() && (e.before.empty() || isKeptRecord(e.before));
    case EntryKind::Scored:
    case EntryKind::Reset: {
        const FieldInfo* f = fieldNamed(e.what);
        return f && f->kind == FieldKind::Number && number(e.before) && number(e.after);
    }
    case EntryKind::Undone: // of a score, a Reset or an edit
    case EntryKind::Edited:
        return fieldValues(fieldNamed(e.what));
    }
    return false;
}

std::vector<JournalEntry> lastChange(const std::vector<JournalEntry>& newestFirst) {
    std::set<std::int64_t> undone;
    for (const JournalEntry& e : newestFirst)
        if (e.undoes > 0) undone.insert(e.undoes);
    auto undoable = [](EntryKind k) {
        return k == EntryKind::Scored || k == EntryKind::Reset || k == EntryKind::Edited || k == EntryKind::Added ||
               k == EntryKind::Restored;
    };
    for (const JournalEntry& e : newestFirst) {
        if (!undoable(e.kind) || undone.contains(e.batch)) continue;
        std::vector<JournalEntry> batch;
        for (const JournalEntry& b : newestFirst)
            if (b.batch == e.batch) batch.push_back(b);
        return batch;
    }
    return {};
}

bool renames(const JournalEntry& e) {
    return (e.kind == EntryKind::Edited || e.kind == EntryKind::Undone) &&
           (e.what == "firstNames" || e.what == "lastName");
}

} // namespace qm
