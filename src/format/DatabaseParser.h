// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plain text of the database: 40 blank-terminated tokens per used slot, CR LF after each line.
// docs/file-format.md describes it byte by byte. A file in the exact form the writer writes is scanned
// eight bytes at a time and its lines are kept in place; any other record is read by the general rules.
#include "model/ProfileTable.h"
#include "model/RecordLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// The plain text of every used slot in slot order. Empty optional texts become "N/A", in the table too.
std::string formatDatabase(ProfileTable& table);

struct ParseReport {
    std::int32_t recordsRead = 0;    // used profiles placed in the table
    std::int32_t recordsDropped = 0; // records that did not fit
    std::vector<std::string> problems;
    std::size_t problemsOmitted = 0;
};
// Adds the records of a plain text to the table. Reports everything that was not read exactly as written;
// `recordsDropped` counts the records that did not fit, for the caller's one table-full message.
// `inTwoHalves` lets a large text be read on two cores; the result is the same either way.
ParseReport parseDatabase(std::string plain, ProfileTable& table, bool inTwoHalves = true);

// Whether the text, XORed with `key`, begins with a record exactly as the writer writes one.
bool beginsWithStoredRecord(std::string_view text, std::uint8_t key);

} // namespace qm
