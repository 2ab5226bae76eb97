// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a JSON array of profiles in the export form, one profile at a time, straight into records: memory
// stays flat in the number of profiles and each value is looked up once. Any JSON is read (RFC 8259: any key
// order, white space, escapes, unknown keys and nested values skipped); only the export's keys are used.
#include "base/Status.h"
#include "model/ProfileRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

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

} // namespace qm
