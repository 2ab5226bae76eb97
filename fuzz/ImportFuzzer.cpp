// SPDX-License-Identifier: GPL-3.0-or-later
// Oracles for import's reader, which reads files from anywhere:
//  - a text that checkArray() accepts is read to its end without a fault (import checks first, then reads,
//    and relies on the two agreeing);
//  - every record read, written out as export writes it and read back, is the same record with nothing
//    changed to fit: import and export are one mapping.
#include "contacts/ExportFields.h"
#include "contacts/ProfileJson.h"
#include "model/RecordLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The record as one JSON object, in the export's shape (dates as nested objects).
std::string asJson(const qm::ProfileRecord& r) {
    std::string out = "[{";
    std::string_view openObject;
    bool firstKey = true;
    for (const qm::ExportField& f : qm::exportFields()) {
        if (f.object != openObject) {
            if (!openObject.empty()) out += '}';
            openObject = f.object;
            if (!openObject.empty()) {
                out += firstKey ? "" : ",";
                qm::appendJsonString(out, openObject);
                out += ":{";
                firstKey = true;
            }
        }
        if (!firstKey) out += ',';
        firstKey = false;
        qm::appendJsonString(out, f.key);
        out += ':';
        if (f.field->kind == qm::FieldKind::Number)
            out += std::to_string(qm::numberAt(r, *f.field));
        else
            qm::appendJsonString(out, qm::textView(r, *f.field));
    }
    if (!openObject.empty()) out += '}';
    return out + "}]";
}

std::string lineOf(const qm::ProfileRecord& r) {
    std::string line;
    qm::appendLine(line, r);
    return line;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const bool wellFormed = qm::ProfileJsonReader(json).checkArray().ok();
    qm::ProfileJsonReader reader(json);
    for (int records = 0; records < 1000; ++records) {
        qm::ProfileRecord record{};
        std::vector<std::string> changes;
        qm::Expected<bool> more = reader.next(record, changes);
        if (!more.ok()) {
            if (wellFormed) std::abort(); // checked whole, then failed while reading
            return 0;
        }
        if (!*more) return 0;

        const std::string again = asJson(record);
        qm::ProfileJsonReader back(again);
        qm::ProfileRecord reread{};
        std::vector<std::string> changedAgain;
        qm::Expected<bool> one = back.next(reread, changedAgain);
        if (!one.ok() || !*one || !changedAgain.empty()) std::abort();
        if (lineOf(reread) != lineOf(record)) std::abort();
    }
    return 0;
}
