// SPDX-License-Identifier: GPL-3.0-or-later
// Oracle: a load that reports no problem changes nothing. The input is a plain database text; when its
// load reports no problem, the saved text must hold the same values, field by field, as the input as an
// independent reader sees it: numbers equal as 32-bit values, texts equal once decoded (an empty optional
// text is stored as "N/A").
#include "format/Codec.h"
#include "format/DatabaseFile.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && qm::isSpaceByte(text[pos]))
            ++pos;
        std::size_t start = pos;
        while (pos < text.size() && !qm::isSpaceByte(text[pos]))
            ++pos;
        if (pos > start) out.push_back(text.substr(start, pos - start));
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    qm::ProfileTable table(100000);
    qm::LoadReport report;
    qm::decodeStoredForm(input, false, "", table, report);
    if (!report.complete()) return 0;

    // A text that reads as scrambled (by its end and its first record) is compared unscrambled.
    std::string text = input;
    if (report.scrambled) qm::scramble(text, report.scrambleKey);
    const std::string saved = qm::formatDatabase(table);
    const auto before = tokens(text), after = tokens(saved);
    if (before.size() != after.size()) std::abort();
    for (std::size_t i = 0; i < before.size(); ++i) {
        const qm::FieldInfo& f = qm::kFileFields[i % qm::kFieldsPerRecord];
        if (f.kind == qm::FieldKind::Number) {
            if (qm::parseStrictInt(before[i]) != qm::parseStrictInt(after[i])) std::abort();
            continue;
        }
        std::string was = qm::decodeToken(before[i]), now = qm::decodeToken(after[i]);
        if (f.kind == qm::FieldKind::OptionalText && was.empty()) was = "N/A";
        if (was != now) std::abort();
    }
    return 0;
}
