// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files of a sync folder and the local store beside the database.
//
// In the folder each machine writes one file, its feed ("quillmark-MACHINE.qmfeed"), and no other: a sync tool
// never sees two machines change one file. Every file whose first line is a feed's is read, whatever its name,
// so a sync tool's conflict copy or a copy under another name is merged too (its changes once, by their ids);
// anything else is left as it is.
//
// The store ("DATABASE.sync", in the data folder) holds every change this machine knows, its own and those it
// merged, so the profiles do not depend on what the folder still holds.
#include "base/Status.h"
#include "io/DatabaseFiles.h"
#include "sync/Change.h"
#include "sync/Sealing.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::sync {

inline constexpr std::string_view kFeedExtension = ".qmfeed";
std::string feedNameOf(std::string_view machine);
// The store, and what the folder held at the last merge (names, sizes and times, so that a merge that finds
// nothing new reads no feed): named with the database's other files (io/DatabaseFiles.h).
inline std::string storeFileOf(const std::string& databaseFile) {
    return syncStoreFileOf(databaseFile);
}
inline std::string seenFileOf(const std::string& databaseFile) {
    return syncSeenFileOf(databaseFile);
}

// A feed's bytes: its first line ("QMFEED 1 MACHINE plain" or "... sealed", then the 64 bytes of a seal
// header), then one frame a change (sealed: the change sealed under the feed's key).
std::string feedHeader(std::string_view machine, std::string_view sealHeader = {});

struct FolderContents {
    std::vector<Change> changes;      // every change of every feed read (one id may come more than once)
    std::vector<std::string> damaged; // feeds that end in a change that does not check (cut off, or damaged)
    // Feeds that could not be read, each "NAME: why": a file named as a feed that cannot be opened (another
    // user's, private to them), a feed of a form this version does not read, one too large.
    std::vector<std::string> unreadable;
    std::vector<std::string> notOpened; // sealed feeds that do not open with the passphrase
    // Feeds of which changes were left out, each "NAME: how many, and why": changes that are not ones this
    // machine takes (checkChange), and changes that name another machine than the feed's first line.
    std::vector<std::string> leftOut;
    // The forms of the feeds of machines other than `self`, and a sealed one's seal header.
    std::size_t plainFeeds = 0, sealedFeeds = 0;
    std::string sealHeaderFound;
};
// Reads every feed in the folder (Fault::NotFound when there is no such folder): sealed ones with `keys`, none
// without them (only counted).
Expected<FolderContents> readFolder(const std::string& folder, std::string_view self, FeedKeys* keys);
// One feed's bytes, as readFolder reads each file named `name` (what it could not read is told under that name).
void readFeed(std::string_view bytes, const std::string& name, std::string_view self, FeedKeys* keys,
              FolderContents& into);

// What the folder's feeds are, by their first bytes only: how many of other machines are plain and sealed, and
// the seal header this machine's feed is to be written under (its own feed's, else another sealed feed's, so
// that one derivation opens them all; empty: a new salt).
struct FolderForms {
    std::size_t plainOthers = 0, sealedOthers = 0;
    std::string sealHeader;
};
FolderForms formsIn(const std::string& folder, std::string_view self);

// The files of the folder as a text (name, size, time a line), to compare with the last merge's.
Expected<std::string> folderListing(const std::string& folder);

// The store's changes; none when there is no store. A cut-off end (a stop mid-write) is left out.
// `key`: the store's sealing key, none for a plain database; a store of the other form is not read.
// `cut`: set when the file ends in a change cut off (a stop mid-write), which a write must drop before it adds.
// A change that is not one this machine takes (checkChange: the store was made of feeds, by an earlier version
// too) is left out, and `leftOut` says how many and why; one that is no change at all refuses the store.
Expected<std::vector<Change>> readStore(const std::string& path, const ChangeKey* key, bool* cut = nullptr,
                                        std::string* leftOut = nullptr);
// The same of a store's bytes (`path` names it in what is told).
Expected<std::vector<Change>> readStoreBytes(std::string_view bytes, const std::string& path, const ChangeKey* key,
                                             bool* cut = nullptr, std::string* leftOut = nullptr);
// The store's changes handed over one at a time, in the order the file holds them (the one order: a merge writes
// them so, and every change added after was made having seen them all), so that a save needs no room for every
// change. A cut-off end is cut away from the file. Fault::NotFound when there is no store.
Status forEachStored(const std::string& path, const ChangeKey* key, const std::function<void(Change&&)>& take);
Status writeStore(const std::string& path, const std::vector<Change>& changes, const ChangeKey* key);
// Adds changes at the end of the store (written whole when there is none yet).
Status addToStore(const std::string& path, const std::vector<Change>& added, const ChangeKey* key);
// Adds this machine's changes at the end of its feed, which must be whole and of this form (the caller knows it
// as it wrote it last).
Status addToFeed(const std::string& feed, std::string_view machine, const std::vector<Change>& added,
                 const FeedSeal* seal);
// Writes this machine's feed: a header and its changes, whole (a sync tool never carries half a write); sealed
// under `seal` (its seal header and key) when given. A link at the feed's name is replaced, never written through.
Status writeFeed(const std::string& folder, std::string_view machine, const std::vector<Change>& changes,
                 const FeedSeal* seal);

} // namespace qm::sync
