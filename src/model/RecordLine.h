// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record in its stored form: 40 tokens, each followed by one blank, then CR LF. The table keeps every
// slot in this form, so memory follows the stored text and a save is a concatenation of lines.
#include "model/ProfileRecord.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

inline constexpr char kEncodedMarker = '\x01';
inline constexpr std::size_t kFieldsPerRecord = 40;

// A text is written raw unless it is empty or holds white space (or starts with the marker itself);
// then it is written as the marker followed by the text with those bytes and '%' as %XX.
bool needsEncoding(std::string_view text);
void appendToken(std::string& out, std::string_view text); // the token and its blank
std::string decodeToken(std::string_view token);

namespace detail {
inline constexpr bool kSpace[256] = {false, false, false, false, false, false, false, false, false, true,  true,
                                     true,  true,  true,  false, false, false, false, false, false, false, false,
                                     false, false, false, false, false, false, false, false, false, false, true};
} // namespace detail
// Blank, tab, line feed, vertical tab, form feed and carriage return.
inline bool isSpaceByte(char c) {
    return detail::kSpace[static_cast<unsigned char>(c)];
}

// For a token that starts with the marker: whether it is exactly what appendToken writes for the text it
// decodes to, and that text's length.
bool isCanonicalEncoding(std::string_view token, std::size_t& decodedLength);

// Appends the line of a record exactly as stored. Empty optional texts are kept empty (the writer turns
// them into "N/A" when it saves); `hasEmptyOptional` tells whether there were any.
void appendLine(std::string& out, const ProfileRecord& record, bool* hasEmptyOptional = nullptr);
// Reads a line written by appendLine back into a record.
ProfileRecord recordFromLine(std::string_view line);
// The n-th token (from 0) of a line, decoded; `scratch` holds the text when it had to be decoded.
std::string_view lineField(std::string_view line, std::size_t n, std::string& scratch);

inline constexpr std::size_t kFirstNamesToken = 4;
inline constexpr std::size_t kLastNameToken = 5;

} // namespace qm
