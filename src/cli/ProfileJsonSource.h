// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An import's profiles, read from its JSON and made ready to add, on another core when one is spare.
#include "contacts/ProfileJson.h"
#include "workspace/Workspace.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qm::cli {

// The profiles of a reader's text, each read and made ready to add. With `ahead` they are read a chunk ahead
// on another thread while the caller adds the ones before; else as asked, one by one. Either way the same
// profiles come in the same order, and a fault of the text ends them where it stands.
class ProfileJsonSource {
public:
    struct Item {
        ProfileRecord record; // as read
        std::vector<std::string> changes;
        Workspace::ProfileToAdd ready;
    };

    ProfileJsonSource(ProfileJsonReader& reader, bool ahead);
    ~ProfileJsonSource(); // the reading ahead stops where it is
    ProfileJsonSource(const ProfileJsonSource&) = delete;
    ProfileJsonSource& operator=(const ProfileJsonSource&) = delete;

    // The next profile, valid until the next call; nullptr after the last.
    Expected<const Item*> next();

private:
    static constexpr std::size_t kChunk = 128, kChunksAhead = 3;
    struct Chunk {
        std::vector<Item> items;
        std::size_t count = 0; // of items, those read
    };
    Expected<bool> read(Item& item);
    void readAhead();

    ProfileJsonReader& reader_;
    Item one_; // read as asked, without a thread
    std::thread thread_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<Chunk> full_;               // read ahead, in order
    std::vector<std::vector<Item>> spare_; // chunks given back, to be filled again
    Status fault_;
    bool ended_ = false, stop_ = false;
    Chunk current_; // being handed out, from at_
    std::size_t at_ = 0;
};

} // namespace qm::cli
