// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a JSON array of profiles in the export form, one profile at a time, straight into records: memory
// stays flat in the number of profiles and each value is looked up once. Any JSON is read (RFC 8259: any key
// order, white space, escapes, unknown keys and nested values skipped); only the export's keys are used.
#include "base/Status.h"
#include "model/ProfileRecord.h"
#include "workspace/Workspace.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

class ProfileJsonReader {
public:
    explicit ProfileJsonReader(std::string_view json) : json_(json) {}
    // The next profile with what had to change to fit it (one line per field, in field order); false after
    // the last. Fault::Invalid, with the offset, for text that is not a JSON array.
    Expected<bool> next(ProfileRecord& record, std::vector<std::string>& changes);
    // Whether the whole text is a JSON array (Fault::Invalid, with the offset, when not), without reading it
    // into records. next() takes the same texts: a text it reads to its end is one.
    Status checkArray() const;
    // Whether the text's first byte but white space opens an array.
    bool startsAsArray() const;
    // The number of profiles read so far.
    std::size_t count() const { return count_; }

private:
    std::string_view json_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
    bool started_ = false, ended_ = false;
};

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
