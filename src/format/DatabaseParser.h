// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain text of the database: 40 blank-terminated tokens per used slot, CR LF after each line.
// docs/file-format.md describes it byte by byte. A file in the exact form the writer writes is scanned
// eight bytes at a time and its lines are kept in place; any other record is read by the general rules.
#include "format/Codec.h"
#include "model/ProfileTable.h"
#include "model/RecordLine.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm {

// The plain text of every used slot in slot order. Empty optional texts become "N/A", in the table too.
std::string formatDatabase(ProfileTable& table);
// The same in two steps, for a writer that uses the text while it is made: the used slots and the text's
// length (the table's empty optional texts filled, so that the length is final), then the text written into
// `room` (`length` bytes), `made(n)` told each time at least a MiB more of it is there and at its end. Returns
// the bytes written: fewer than the length only when a line would not fit.
struct StoredFormLayout {
    std::vector<std::int32_t> used;
    std::size_t length = 0;
};
StoredFormLayout layoutDatabase(ProfileTable& table);
std::size_t writeDatabase(const ProfileTable& table, const StoredFormLayout& layout, char* room, std::size_t length,
                          const std::function<void(std::size_t)>& made);

struct ParseReport {
    std::int32_t recordsRead = 0;    // used profiles placed in the table
    std::int32_t recordsDropped = 0; // records that did not fit
    std::vector<std::string> problems;
    std::size_t problemsOmitted = 0;
};
struct StoredLine {
    std::size_t offset, length;
    bool emptyOptional;
};

// Follows a gzipped stored text as it is decompressed: unscrambles each new piece with `key` while it is
// in the cache, and on another core finds the records in the stored form from the start, so that a load
// does little after the decompression ends. Given up (and nothing of it used) when the buffer moves.
class StoredTextScan : public GunzipFollower {
public:
    // `whole`: the scan runs whatever the other core does, and to the end of the text (a check that it finds
    // what a load would); else only with a core to spare, and it ends where it is when the decompression does.
    explicit StoredTextScan(std::uint8_t key, bool whole = false) : key_(key), whole_(whole) {}
    ~StoredTextScan() override { finish(); }
    void produced(char* data, std::size_t from, std::size_t to) override;
    void moving() override;
    // Ends the scan once the decompression is over; true when its lines can be used.
    bool finish();
    const std::vector<StoredLine>& lines() const { return lines_; }
    std::size_t end() const { return end_; } // where the lines end and reading goes on

private:
    void run();
    const std::uint8_t key_;
    const bool whole_;
    const char* data_ = nullptr;
    std::mutex m_;
    std::condition_variable more_;
    std::size_t published_ = 0;
    bool done_ = false, abandoned_ = false;
    std::atomic<bool> stop_{false}; // the decompression is over: the scan ends where it is
    std::thread worker_;
    std::vector<StoredLine> lines_;
    std::size_t end_ = 0;
};

// Adds the records of a plain text to the table. Reports everything that was not read exactly as written;
// `recordsDropped` counts the records that did not fit, for the caller's one table-full message.
// `inTwoHalves` lets a large text be read on two cores; the result is the same either way. `scanned`: the
// records in the stored form already found at the start of this very text.
ParseReport parseDatabase(std::string text, ProfileTable& table, bool inTwoHalves = true,
                          const StoredTextScan* scanned = nullptr);

// Whether the text, XORed with `key`, begins with a record exactly as the writer writes one.
bool beginsWithStoredRecord(std::string_view text, std::uint8_t key);

} // namespace qm
