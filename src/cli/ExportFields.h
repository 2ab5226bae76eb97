// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one mapping between a record's fields and the export forms, used by `export` and `import` alike:
// JSON objects with dates as nested objects ("maintained": {"day", "month", "year"}), CSV with one column
// per field ("maintained.day").
#include "model/ProfileRecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

struct ExportField {
    const FieldInfo* field;
    std::string_view object; // "maintained" for a date part, empty otherwise
    std::string_view key;    // "day", or the field's name
    std::string_view column; // the CSV header: the field's full name
};

// Every field in record order.
const std::vector<ExportField>& exportFields();

// A JSON string literal of the bytes (read as UTF-8, else Windows-1252).
std::string jsonString(std::string_view bytes);
void appendJsonString(std::string& out, std::string_view bytes);
// A CSV field, quoted when it holds a comma, a quote or a line break.
void appendCsvField(std::string& out, std::string_view bytes);

} // namespace qm::cli
