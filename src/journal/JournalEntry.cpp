// SPDX-License-Identifier: GPL-3.0-or-later
// What the journal's entries are, apart from how they are kept.
#include "journal/Journal.h"

#include "model/LocalTime.h"
#include "model/ProfileRecord.h"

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
