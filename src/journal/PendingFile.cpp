// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/PendingFile.h"

#include "io/FileIo.h"
#include "journal/Packed.h"

#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace qm {
namespace {

constexpr std::string_view kPendingContext = "quillmark journal pending";
constexpr std::string_view kPendingMagic = "QMJPENDING1";

// The entries that wait on no save, and those of each intent.
struct Waiting {
    std::vector<JournalEntry> known;
    std::map<std::int64_t, std::vector<JournalEntry>> intents;
};

Waiting byIntent(std::vector<JournalEntry>& entries) {
    Waiting out;
    for (JournalEntry& e : entries)
        (e.intent ? out.intents[e.intent] : out.known).push_back(std::move(e));
    return out;
}

} // namespace

std::string encodeEntries(const std::string& uid, const std::vector<JournalEntry>& entries) {
    std::string body = pack({uid, text64(static_cast<std::int64_t>(entries.size()))});
    std::size_t size = body.size();
    for (const JournalEntry& e : entries)
        size += 4 + 14 * 4 + 6 * 20 + e.time.size() + e.firstNames.size() + e.lastName.size() + e.what.size() +
                e.before.size() + e.after.size() + e.note.size() + e.recordBefore.size() + e.recordSaved.size() + 16;
    body.reserve(size);
    for (const JournalEntry& e : entries) {
        const std::size_t at = body.size();
        body.append(4, '\0'); // the entry's length, known once it is written
        appendPacked(body, e.time);
        appendPacked(body, e.slot);
        appendPacked(body, e.firstNames);
        appendPacked(body, e.lastName);
        appendPacked(body, kindName(e.kind));
        appendPacked(body, e.what);
        appendPacked(body, e.before);
        appendPacked(body, e.after);
        appendPacked(body, e.note);
        appendPacked(body, e.batch);
        appendPacked(body, e.undoes);
        appendPacked(body, e.recordBefore);
        appendPacked(body, e.recordSaved);
        appendPacked(body, e.intent);
        writePackedLength(body.data() + at, body.size() - at - 4);
    }
    return body;
}

std::optional<std::vector<JournalEntry>> decodeEntries(std::string_view body, std::string& uid) {
    if (body.size() < 8) return std::nullopt;
    std::optional<std::string> id = takePacked(body), count = takePacked(body);
    if (!id || !count || !number64(*count)) return std::nullopt;
    uid = *id;
    std::vector<JournalEntry> entries;
    for (std::int64_t i = 0, n = *number64(*count); i < n; ++i) {
        std::optional<std::string> one = takePacked(body);
        std::optional<std::vector<std::string>> f = one ? unpack(*one, 14) : std::nullopt;
        if (!f) return std::nullopt;
        JournalEntry e;
        e.time = (*f)[0];
        const std::optional<std::int64_t> slot = number64((*f)[1]), batch = number64((*f)[9]),
                                          undoes = number64((*f)[10]);
        const std::optional<EntryKind> kind = kindNamed((*f)[4]);
        if (!slot || !batch || !undoes || !kind || *slot < 0 || *slot > INT32_MAX) return std::nullopt;
        e.kind = *kind;
        e.slot = static_cast<std::int32_t>(*slot);
        e.firstNames = (*f)[2], e.lastName = (*f)[3], e.what = (*f)[5], e.before = (*f)[6], e.after = (*f)[7];
        e.note = (*f)[8];
        e.batch = *batch;
        e.undoes = *undoes;
        e.recordBefore = (*f)[11];
        e.recordSaved = (*f)[12];
        const std::optional<std::int64_t> intent = number64((*f)[13]);
        if (!intent) return std::nullopt;
        e.intent = *intent;
        entries.push_back(std::move(e));
    }
    if (!body.empty()) return std::nullopt;
    return entries;
}

Expected<std::int64_t> PendingFile::keep(const std::vector<JournalEntry>& entries) const {
    if (FileKind kind = fileKindOf(path_); kind != FileKind::Missing && kind != FileKind::Regular)
        return Status::failure(Fault::WriteFailed, "the journal's entries could not be kept in " + path_ +
                                                       ": something else has that name");
    std::string uid;
    Expected<std::vector<JournalEntry>> kept = read(uid);
    if (!kept.ok()) return kept.status();
    Waiting waiting = byIntent(*kept);
    std::vector<JournalEntry>& all = waiting.known;
    std::int64_t shift = 0, lastIntent = 0;
    for (auto& [id, group] : waiting.intents) {
        lastIntent = std::max(lastIntent, id);
        if (!happened_(group)) continue;
        for (JournalEntry& e : group) {
            e.intent = 0;
            all.push_back(std::move(e));
        }
    }
    // Entries of another database (or of this one before another program changed it) are never added to.
    if (!happened_(all)) return notThisDatabase();
    // Batches numbered by this process must not join another's batch in the file.
    for (const JournalEntry& e : all)
        shift = std::max(shift, std::abs(e.batch));
    const std::int64_t intent = lastIntent + 1;
    for (JournalEntry e : entries) {
        if (e.batch) e.batch += e.batch > 0 ? shift : -shift;
        e.intent = intent;
        all.push_back(std::move(e));
    }
    if (Status written = rewrite(all); !written.ok()) return written;
    return intent;
}

Status PendingFile::confirm(std::int64_t intent) const {
    std::string uid;
    Expected<std::vector<JournalEntry>> kept = read(uid);
    if (!kept.ok()) return kept.status();
    for (JournalEntry& e : *kept)
        if (e.intent == intent) e.intent = 0;
    return rewrite(*kept);
}

Expected<std::optional<std::vector<JournalEntry>>> PendingFile::toMerge(bool writer, std::string& uid) const {
    Expected<std::vector<JournalEntry>> read = this->read(uid);
    if (!read.ok()) return read.status();
    Waiting waiting = byIntent(*read);
    std::vector<JournalEntry>& apply = waiting.known;
    for (auto& [id, group] : waiting.intents) {
        if (happened_(group))
            apply.insert(apply.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
        else if (!writer)
            return std::optional<std::vector<JournalEntry>>(); // a save may be under way: a writer settles the file
    }
    // Every profile the waiting entries changed must be as they left it: entries that wait are older than any
    // the journal has, so a file whose entries do not end where this database is belongs to another database
    // (or the database was changed outside Quillmark since). It is never written into this history.
    if (!happened_(apply)) return notThisDatabase();
    return std::optional<std::vector<JournalEntry>>(std::move(apply));
}

// One that cannot be removed is told, as it would be read again (its uid, noted as merged, keeps its entries
// from being written twice).
Status PendingFile::remove() const {
    std::error_code ec;
    if (std::filesystem::remove(pathOf(path_), ec) || !ec) return {};
    return Status::failure(Fault::WriteFailed, "the journal's waiting entries in " + path_ +
                                                   " are written, but the file could not "
                                                   "be removed: " +
                                                   ec.message());
}

// The file's entries, or none when there is no such file.
Expected<std::vector<JournalEntry>> PendingFile::read(std::string& uid) const {
    const FileKind kind = fileKindOf(path_);
    if (kind == FileKind::Missing) return std::vector<JournalEntry>();
    auto unreadable = [this](const std::string& why) {
        return Status::failure(Fault::Unreadable, "the journal's waiting entries in " + path_ + " cannot be read (" +
                                                      why + "); the file is left as it is");
    };
    if (kind != FileKind::Regular) return unreadable("it is not a regular file");
    Expected<std::string> bytes = readWholeFile(path_, std::size_t(256) << 20);
    if (!bytes.ok()) return unreadable(bytes.message());
    std::string_view rest = *bytes;
    if (rest.size() < kPendingMagic.size() + 1 || rest.substr(0, kPendingMagic.size()) != kPendingMagic)
        return unreadable("it is not a file of waiting journal entries");
    rest.remove_prefix(kPendingMagic.size());
    const char form = rest.front();
    rest.remove_prefix(1);
    std::optional<std::string> body;
    if (form == 'P')
        body = std::string(rest);
    else if (form == 'S' && databaseKey_)
        body = databaseKey_->open(rest, kPendingContext);
    else if (form == 'S')
        return unreadable("it is sealed, and its database is not opened with a key");
    if (!body) return unreadable(form == 'S' ? "it does not open under the database's key" : "its form is unknown");
    std::optional<std::vector<JournalEntry>> entries = decodeEntries(*body, uid);
    sodium_memzero(body->data(), body->size());
    if (!entries) return unreadable("it was cut off or changed");
    return *entries;
}

// The file anew: these entries under a new uid (a copy merged before is never taken for it), sealed when the
// database is; removed when there are none.
Status PendingFile::rewrite(const std::vector<JournalEntry>& all) const {
    if (all.empty()) return remove();
    std::string uid(16, '\0');
    randombytes_buf(uid.data(), uid.size());
    std::string body = encodeEntries(uid, all);
    std::string bytes(kPendingMagic);
    if (databaseKey_) {
        bytes += 'S';
        bytes += databaseKey_->seal(body, kPendingContext);
    } else {
        bytes += 'P';
        bytes += body;
    }
    sodium_memzero(body.data(), body.size());
    Status written = writeFileAtomically(path_, bytes);
    if (!written.ok())
        return Status::failure(Fault::WriteFailed,
                               "the journal's entries could not be kept in " + path_ + ": " + written.message());
    return {};
}

Status PendingFile::notThisDatabase() const {
    return Status::failure(Fault::Unreadable, "the journal's waiting entries in " + path_ +
                                                  " do not belong to this database (or it was changed by another "
                                                  "program since); the file is left as it is: move it away to go on");
}

} // namespace qm
