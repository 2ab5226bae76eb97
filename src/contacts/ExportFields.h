// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one mapping between a record's fields and the export forms, used by `export` and `import` alike:
// JSON objects with dates as nested objects ("maintained": {"day", "month", "year"}), CSV with one column
// per field ("maintained.day").
#include "model/ProfileRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct ExportField {
    const FieldInfo* field;
    std::string_view object; // "maintained" for a date part, empty otherwise
    std::string_view key;    // "day", or the field's name
    std::string_view column; // the CSV header: the field's full name
};

// Every field in record order.
const std::vector<ExportField>& exportFields();

// Bytes that need nothing in a JSON string or a CSV field: printable ASCII without a quote or a backslash (most
// stored texts are).
bool plainAscii(std::string_view bytes);
// A JSON string literal of the bytes (read as UTF-8, else Windows-1252). Every control character (C0, DEL, C1)
// is escaped (\u001b): JSON says the same text so, and none reaches a terminal.
std::string jsonString(std::string_view bytes);
void appendJsonString(std::string& out, std::string_view bytes);
// A CSV field, quoted when it holds a comma, a quote or a line break. CSV has no escapes: the text is as
// stored, control characters and all. `shown` (for a terminal) writes the text as `printable` shows it instead.
void appendCsvField(std::string& out, std::string_view bytes, bool shown = false);

} // namespace qm
