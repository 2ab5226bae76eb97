// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncFiles.h"

#include "io/FileIo.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qm::sync {

namespace {

constexpr std::string_view kFeedMagic = "QMFEED 1 ";
constexpr std::string_view kStoreMagic = "QMSYNC 1 plain\n";
constexpr std::string_view kSealedStoreMagic = "QMSYNC 1 sealed\n";
constexpr std::size_t kMaxFeedSize = std::size_t{1} << 30;

struct FeedStart {
    std::string machine;
    std::string_view sealHeader; // empty: plain
    std::size_t body = 0;
};
// What a feed's first line says, or none when the bytes are not a feed's.
std::optional<FeedStart> feedStart(std::string_view bytes) {
    if (!bytes.starts_with(kFeedMagic)) return std::nullopt;
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end > 200) return std::nullopt;
    std::string_view line = bytes.substr(kFeedMagic.size(), end - kFeedMagic.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || !isMachineId(line.substr(0, blank))) return std::nullopt;
    FeedStart start{std::string(line.substr(0, blank)), {}, end + 1};
    const std::string_view form = line.substr(blank + 1);
    if (form == "sealed") {
        if (bytes.size() - start.body < kSealHeaderSize) return std::nullopt;
        start.sealHeader = bytes.substr(start.body, kSealHeaderSize);
        start.body += kSealHeaderSize;
    } else if (form != "plain") {
        return std::nullopt;
    }
    return start;
}

// A sync tool's or our own temporary file: read for what it holds whole, but an end cut off there is no news.
bool temporaryName(const std::string& name) {
    return name.starts_with(".") || name.starts_with("~");
}

// A file named as a feed is (its conflict copies among them): one that cannot be read is told, since it may
// hold changes. Any other file that cannot be read is no business of the folder's.
bool feedName(const std::string& name) {
    return name.find(kFeedExtension) != std::string::npos;
}

// Changes of one file that were left out: how many, and the first one's why.
struct LeftOut {
    std::size_t count = 0;
    std::string first;
    void add(const Status& why) {
        if (count++ == 0) first = why.message();
    }
    std::string words() const {
        return std::to_string(count) + (count == 1 ? " change was" : " changes were") + " left out" +
               (count == 1 ? ": " : "; the first: ") + first;
    }
};

std::vector<std::filesystem::directory_entry> filesIn(const std::string& folder, std::error_code& ec) {
    std::vector<std::filesystem::directory_entry> files;
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder), ec)) {
        std::error_code kind;
        if (entry.is_regular_file(kind)) files.push_back(entry);
    }
    // The same order everywhere, so that what is read and told does not depend on the file system's.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return files;
}

Status folderProblem(const std::string& folder, const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory)
        return Status::failure(Fault::NotFound, "the sync folder \"" + folder + "\" does not exist");
    return Status::failure(Fault::Unreadable, "the sync folder \"" + folder + "\" could not be read: " + ec.message());
}

} // namespace

std::string feedNameOf(std::string_view machine) {
    return "quillmark-" + std::string(machine) + std::string(kFeedExtension);
}

std::string feedHeader(std::string_view machine, std::string_view sealHeader) {
    return std::string(kFeedMagic) + std::string(machine) + (sealHeader.empty() ? " plain\n" : " sealed\n") +
           std::string(sealHeader);
}

void readFeed(std::string_view bytes, const std::string& shortName, std::string_view self, FeedKeys* keys,
              FolderContents& into) {
    const std::optional<FeedStart> start = feedStart(bytes);
    if (!start) { // a form this version does not read: left as it is, and told
        if (!temporaryName(shortName))
            into.unreadable.push_back(shortName + ": its first line is not a feed's this version reads");
        return;
    }
    const bool sealed = !start->sealHeader.empty();
    if (start->machine != self) {
        ++(sealed ? into.sealedFeeds : into.plainFeeds);
        if (sealed && into.sealHeaderFound.empty()) into.sealHeaderFound = std::string(start->sealHeader);
    }
    if (sealed != (keys != nullptr)) return; // the other form: told by the caller, never mixed in
    std::optional<ChangeKey> key;
    if (sealed) {
        Expected<ChangeKey> k = keys->keyFor(start->sealHeader);
        if (!k.ok()) {
            into.notOpened.push_back(shortName + ": " + k.message());
            return;
        }
        key = *k;
    }
    bool opened = true;
    LeftOut refused;
    std::size_t otherMachine = 0;
    const std::size_t end = readFrames(bytes, start->body, [&](std::string_view frame) {
        std::optional<std::string> plain;
        if (key) {
            plain = opened ? openBody(*key, start->machine, frame) : std::nullopt;
            if (!plain) opened = false;
        }
        if (!opened) return;
        Expected<Change> c = readChange(plain ? std::string_view(*plain) : frame);
        if (!c.ok())
            refused.add(c.status());
        else if (c->machine != start->machine) // not that machine's to tell
            ++otherMachine;
        else
            into.changes.push_back(std::move(*c));
    });
    if (!opened) {
        into.notOpened.push_back(shortName + ": it does not open with this database's passphrase");
        return;
    }
    if (end != bytes.size() && !temporaryName(shortName)) into.damaged.push_back(shortName);
    if (refused.count > 0) into.leftOut.push_back(shortName + ": " + refused.words());
    if (otherMachine > 0)
        into.leftOut.push_back(
            shortName + ": its first line names machine " + start->machine + ", and " + std::to_string(otherMachine) +
            (otherMachine == 1 ? " change names another: it was" : " changes another: they were") + " left out");
}

Expected<FolderContents> readFolder(const std::string& folder, std::string_view self, FeedKeys* keys) {
    std::error_code ec;
    const auto files = filesIn(folder, ec);
    if (ec) return folderProblem(folder, ec);
    FolderContents contents;
    for (const auto& entry : files) {
        const std::string name = nameOf(entry.path());
        const std::string shortName = nameOf(entry.path().filename());
        // The first bytes tell a feed: a large file of another kind is not read whole.
        Expected<std::string> magic = readFileStart(name, kFeedMagic.size());
        if (!magic.ok()) {
            // A feed that cannot be read is told (another user's, private to them, merges nothing here), never
            // passed over; one gone since the listing, or a sync tool's temporary file, is no news.
            // (This machine's own feed's name: the store holds its changes, and the merge writes it anew.)
            if (magic.kind() != Fault::NotFound && feedName(shortName) && !temporaryName(shortName) &&
                shortName != feedNameOf(self))
                contents.unreadable.push_back(shortName + ": " + magic.message());
            continue;
        }
        if (*magic != kFeedMagic) {
            if (magic->starts_with(kFeedMagic.substr(0, 7)) && !temporaryName(shortName))
                contents.unreadable.push_back(shortName + ": a feed of a form this version does not read (a later "
                                                          "version's)");
            continue;
        }
        Expected<std::string> bytes = readWholeFile(name, kMaxFeedSize);
        if (!bytes.ok()) {
            if (bytes.kind() != Fault::NotFound) contents.unreadable.push_back(shortName + ": " + bytes.message());
            continue;
        }
        readFeed(*bytes, shortName, self, keys, contents);
    }
    // Named as a feed, but no file to read (a folder, a pipe, a link that leads nowhere or in a circle): told too.
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder), ec)) {
        std::error_code kind;
        const std::string shortName = nameOf(entry.path().filename());
        if (!entry.is_regular_file(kind) && feedName(shortName) && !temporaryName(shortName) &&
            shortName != feedNameOf(self))
            contents.unreadable.push_back(shortName + ": it is named as a feed, and is no file that can be read (a "
                                                      "folder, a pipe, or a link that leads to none)");
    }
    std::sort(contents.unreadable.begin(), contents.unreadable.end());
    return contents;
}

FolderForms formsIn(const std::string& folder, std::string_view self) {
    std::error_code ec;
    FolderForms forms;
    std::string own;
    for (const auto& entry : filesIn(folder, ec)) {
        Expected<std::string> start = readFileStart(nameOf(entry.path()), 200 + kSealHeaderSize);
        if (!start.ok()) continue;
        const std::optional<FeedStart> feed = feedStart(*start);
        if (!feed) continue;
        const bool sealed = !feed->sealHeader.empty();
        if (feed->machine != self) {
            ++(sealed ? forms.sealedOthers : forms.plainOthers);
            if (sealed && forms.sealHeader.empty()) forms.sealHeader = std::string(feed->sealHeader);
        } else if (sealed && nameOf(entry.path().filename()) == feedNameOf(self)) {
            own = std::string(feed->sealHeader);
        }
    }
    if (!own.empty()) forms.sealHeader = own;
    return forms;
}

Expected<std::string> folderListing(const std::string& folder) {
    std::error_code ec;
    const auto files = filesIn(folder, ec);
    if (ec) return folderProblem(folder, ec);
    std::string listing;
    for (const auto& entry : files) {
        std::error_code e;
        const auto size = entry.file_size(e);
        const auto time = entry.last_write_time(e).time_since_epoch().count();
        listing += std::to_string(size) + ' ' + std::to_string(time) + ' ' + nameOf(entry.path().filename()) + '\n';
    }
    return listing;
}

Expected<std::vector<Change>> readStore(const std::string& path, const ChangeKey* key, bool* cut,
                                        std::string* leftOut) {
    Expected<std::string> bytes = readWholeFile(path, kMaxFeedSize * 4);
    if (!bytes.ok() && bytes.kind() == Fault::NotFound) return std::vector<Change>();
    if (!bytes.ok()) return bytes.status();
    return readStoreBytes(*bytes, path, key, cut, leftOut);
}

namespace {

// Hands each change of a store's bytes to `take`; the end of its last whole frame in `end`.
Status eachStoredChange(std::string_view bytes, const std::string& path, const ChangeKey* key,
                        const std::function<void(Change&&)>& take, std::size_t& end, std::string* leftOut) {
    const std::string_view magic = key ? kSealedStoreMagic : kStoreMagic;
    if (!bytes.starts_with(magic)) {
        if (bytes.starts_with(key ? kStoreMagic : kSealedStoreMagic))
            return Status::failure(Fault::Refused,
                                   "\"" + path + "\" is " + (key ? "plain" : "sealed") + ", and its database is not");
        return Status::failure(Fault::Unreadable, "\"" + path + "\" is not a store of changes this version reads");
    }
    bool bad = false;
    LeftOut refused;
    end = readFrames(bytes, magic.size(), [&](std::string_view frame) {
        std::optional<std::string> plain;
        if (key && !(plain = openBody(*key, {}, frame))) {
            bad = true;
            return;
        }
        Expected<Change> c = readChange(plain ? std::string_view(*plain) : frame);
        if (c.ok())
            take(std::move(*c));
        else if (c.kind() == Fault::Invalid) // a change, but not one this machine takes: left out, and told
            refused.add(c.status());
        else
            bad = true;
    });
    if (leftOut) *leftOut = refused.count > 0 ? refused.words() : std::string();
    if (bad)
        return Status::failure(Fault::Unreadable, "\"" + path +
                                                      "\" holds a change that does not open or that this "
                                                      "version does not read");
    return {};
}

} // namespace

Status forEachStored(const std::string& path, const ChangeKey* key, const std::function<void(Change&&)>& take) {
    Expected<std::string> bytes = readWholeFile(path, kMaxFeedSize * 4);
    if (!bytes.ok()) return bytes.status();
    std::size_t end = 0;
    if (Status read = eachStoredChange(*bytes, path, key, take, end, nullptr); !read.ok()) return read;
    if (end == bytes->size()) return {};
    // A change added after a cut-off end would never be read back: the end goes.
    std::error_code ec;
    std::filesystem::resize_file(pathOf(path), end, ec);
    return ec ? Status::failure(Fault::WriteFailed, "cannot cut the end off " + path + ": " + ec.message()) : Status();
}

Expected<std::vector<Change>> readStoreBytes(std::string_view bytes, const std::string& path, const ChangeKey* key,
                                             bool* cut, std::string* leftOut) {
    std::vector<Change> changes;
    std::size_t end = 0;
    if (Status read = eachStoredChange(
            bytes, path, key, [&](Change&& c) { changes.push_back(std::move(c)); }, end, leftOut);
        !read.ok())
        return read;
    if (cut) *cut = end != bytes.size();
    return changes;
}

Status writeStore(const std::string& path, const std::vector<Change>& changes, const ChangeKey* key) {
    std::string bytes(key ? kSealedStoreMagic : kStoreMagic);
    for (const Change& c : changes)
        appendFrame(bytes, key ? sealBody(*key, {}, encodeChange(c)) : encodeChange(c));
    return writeFileAtomically(path, bytes);
}

Status addToStore(const std::string& path, const std::vector<Change>& added, const ChangeKey* key) {
    if (!fileExists(path)) return writeStore(path, added, key);
    std::string bytes;
    for (const Change& c : added)
        appendFrame(bytes, key ? sealBody(*key, {}, encodeChange(c)) : encodeChange(c));
    return appendToFile(path, bytes);
}

Status addToFeed(const std::string& feed, std::string_view machine, const std::vector<Change>& added,
                 const FeedSeal* seal) {
    std::string bytes;
    for (const Change& c : added)
        appendFrame(bytes, seal ? sealBody(seal->key, machine, encodeChange(c)) : encodeChange(c));
    return appendToFile(feed, bytes);
}

Status writeFeed(const std::string& folder, std::string_view machine, const std::vector<Change>& changes,
                 const FeedSeal* seal) {
    const std::string path = nameOf(pathOf(folder) / pathOf(feedNameOf(machine)));
    const std::string header = feedHeader(machine, seal ? std::string_view(seal->header) : std::string_view());
    std::vector<const Change*> mine;
    for (const Change& c : changes)
        if (c.machine == machine) mine.push_back(&c);
    std::sort(mine.begin(), mine.end(), [](const Change* a, const Change* b) { return a->seq < b->seq; });
    // The feed only grows: what it holds whole and in order stays as it is, and the rest is added after it, so
    // a sync tool carries only the new part (and a copy cut off mid-write is cut after whole changes).
    std::string bytes;
    std::size_t kept = 0;
    // Only a feed of its own is read on: anyone who can write to the folder may have put a link at its name.
    Expected<std::string> now = fileKindOf(path) == FileKind::Regular
                                    ? readWholeFile(path, kMaxFeedSize)
                                    : Expected<std::string>(Status::failure(Fault::NotFound, path));
    if (now.ok() && now->starts_with(header)) {
        bool inOrder = true;
        const std::size_t end = readFrames(*now, header.size(), [&](std::string_view frame) {
            std::optional<std::string> plain;
            if (seal) plain = openBody(seal->key, machine, frame);
            std::optional<Change> c = seal && !plain ? std::nullopt : decodeChange(plain ? *plain : frame);
            if (!c || kept >= mine.size() || c->seq != mine[kept]->seq) inOrder = false;
            if (inOrder) ++kept;
        });
        if (inOrder && end == now->size()) {
            if (kept == mine.size()) return {}; // nothing new: not written, so a sync tool has nothing to carry
            bytes = std::move(*now);
        } else {
            kept = 0;
        }
    }
    if (bytes.empty()) bytes = header;
    for (std::size_t i = kept; i < mine.size(); ++i)
        appendFrame(bytes, seal ? sealBody(seal->key, machine, encodeChange(*mine[i])) : encodeChange(*mine[i]));
    // Never written through a link at its name: the link is replaced by the feed (a link planted there by
    // someone else who writes to the folder would otherwise have this machine overwrite a file of theirs
    // choosing, the user's own among them).
    return replaceFileAtomically(path, bytes);
}

} // namespace qm::sync
