// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary files to the readers of what a sync folder's other users write: a feed (plain) and the store
// beside the database (plain, and sealed under one fixed key). Nothing may crash; every change read is one this
// machine takes, and written again, it reads back the same.
#include "sync/Change.h"
#include "sync/SyncFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Written again whole, the changes read back the same, each one as it was read.
void readsBackTheSame(const std::vector<qm::sync::Change>& changes, const std::string& header, bool feed) {
    std::string bytes = header;
    for (const qm::sync::Change& c : changes)
        qm::sync::appendFrame(bytes, qm::sync::encodeChange(c));
    std::vector<qm::sync::Change> again;
    if (feed) {
        qm::sync::FolderContents read;
        qm::sync::readFeed(bytes, "again", "", nullptr, read);
        if (!read.leftOut.empty() || !read.damaged.empty() || !read.unreadable.empty()) std::abort();
        again = std::move(read.changes);
    } else {
        bool cut = true;
        std::string leftOut;
        qm::Expected<std::vector<qm::sync::Change>> read =
            qm::sync::readStoreBytes(bytes, "again", nullptr, &cut, &leftOut);
        if (!read.ok() || cut || !leftOut.empty()) std::abort();
        again = std::move(*read);
    }
    if (again.size() != changes.size()) std::abort();
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (!qm::sync::sameChange(again[i], changes[i]) || again[i].seen != changes[i].seen) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // As a feed of any machine's.
    qm::sync::FolderContents read;
    qm::sync::readFeed(bytes, "fuzz.qmfeed", "", nullptr, read);
    for (const qm::sync::Change& c : read.changes)
        if (!qm::sync::checkChange(c).ok()) std::abort();
    if (!read.changes.empty()) readsBackTheSame(read.changes, qm::sync::feedHeader(read.changes.front().machine), true);

    // As the store, plain and sealed.
    qm::Expected<std::vector<qm::sync::Change>> stored = qm::sync::readStoreBytes(bytes, "fuzz.sync", nullptr);
    if (stored.ok()) {
        for (const qm::sync::Change& c : *stored)
            if (!qm::sync::checkChange(c).ok()) std::abort();
        readsBackTheSame(*stored, "QMSYNC 1 plain\n", false);
    }
    static const qm::sync::ChangeKey key{1, 2, 3};
    (void)qm::sync::readStoreBytes(bytes, "fuzz.sync", &key);
    return 0;
}
