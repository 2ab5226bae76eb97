// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ImportFormat.h"
#include "contacts/ContactsCsv.h"
#include "contacts/VCard.h"

#include <algorithm>

namespace qm {

ImportFormat importFormatOf(std::string_view bytes) {
    std::string_view rest = bytes;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty() &&
           (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
        rest.remove_prefix(1);
    if (rest.starts_with('[') || rest.starts_with('{')) return ImportFormat::Json;
    if (looksLikeVCard(bytes)) return ImportFormat::VCard;
    if (looksLikeContactsCsv(bytes)) return ImportFormat::Csv;
    return ImportFormat::Unknown;
}

ImportFormat importFormatNamed(std::string_view name) {
    if (name == "json") return ImportFormat::Json;
    if (name == "vcard") return ImportFormat::VCard;
    if (name == "csv") return ImportFormat::Csv;
    return ImportFormat::Unknown;
}

std::size_t importLimit(std::int32_t capacity, ImportFormat format) {
    const std::size_t perProfile = format == ImportFormat::Json ? std::size_t(64) << 10 : std::size_t(1) << 20;
    return std::clamp(static_cast<std::size_t>(std::max(capacity, 0)) * perProfile, std::size_t(64) << 20,
                      std::size_t(1) << 30);
}

} // namespace qm
