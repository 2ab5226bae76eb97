// SPDX-License-Identifier: GPL-3.0-or-later
// What the journal's entries are, apart from how they are kept.
#include "journal/Journal.h"

#include "model/ProfileRecord.h"

#include <sodium.h>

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
    }
    return "note";
}

std::string journalTime(std::time_t when) {
    std::tm local{};
    long offsetSeconds = 0;
#ifdef _WIN32
    localtime_s(&local, &when);
    std::tm asUtc = local;
    offsetSeconds = static_cast<long>(_mkgmtime(&asUtc) - when);
#else
    localtime_r(&when, &local);
    offsetSeconds = local.tm_gmtoff;
#endif
    char text[80];
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
                  offset % 60);
    return text;
}

std::string profileDigest(const ProfileRecord& r) {
    std::string fields;
    for (const FieldInfo& f : kFileFields) {
        if (f.name.starts_with("maintained.")) continue;
        std::string value = f.kind == FieldKind::Number ? std::to_string(numberAt(r, f)) : std::string(textView(r, f));
        if (f.kind == FieldKind::OptionalText && value.empty()) value = kNotAvailable; // as the file stores it
        fields += std::to_string(value.size());
        fields += ':';
        fields += value;
    }
    // SipHash under a fixed key: a change detector, not a secret (in a sealed journal it is sealed).
    static const unsigned char key[crypto_shorthash_KEYBYTES] = {'q', 'u', 'i', 'l', 'l', 'm', 'a', 'r',
                                                                 'k', ' ', 'r', 'e', 'c', 'o', 'r', 'd'};
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(fields.data()), fields.size(), key);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::vector<JournalEntry> lastObservation(const std::vector<JournalEntry>& newestFirst) {
    std::set<std::int64_t> undone;
    for (const JournalEntry& e : newestFirst)
        if (e.kind == EntryKind::Undone) undone.insert(e.undoes);
    for (const JournalEntry& e : newestFirst) {
        if ((e.kind != EntryKind::Scored && e.kind != EntryKind::Reset) || undone.count(e.batch)) continue;
        std::vector<JournalEntry> batch;
        for (const JournalEntry& b : newestFirst)
            if (b.batch == e.batch) batch.push_back(b);
        return batch;
    }
    return {};
}

} // namespace qm
