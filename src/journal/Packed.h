// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Values packed in one field, as the journal keeps them in a sealed row, a save's intent and the pending file:
// each value's length (4 bytes, little-endian), then its bytes. Numbers go as decimal text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

void writePackedLength(char* at, std::size_t length);
// One value packed at the end of `out`: a save's intent packs every entry of the save in place (an import's,
// hundreds of thousands), where a string for each value and each entry took most of the time.
void appendPacked(std::string& out, std::string_view value);
void appendPacked(std::string& out, std::int64_t number);
std::string pack(std::initializer_list<std::string_view> values);
// Exactly `count` values and nothing after them, or none.
std::optional<std::vector<std::string>> unpack(std::string_view packed, std::size_t count);
// The first packed value of `packed`, taken off its front; none when it is cut off.
std::optional<std::string> takePacked(std::string_view& packed);

// Records of `fields` values each, packed one after another (a bulk row's entries): where each record starts,
// exactly `count` of them and nothing after them, or none.
std::optional<std::vector<std::size_t>> packedRecords(std::string_view packed, std::size_t fields, std::int64_t count);

std::string text64(std::int64_t v);
std::optional<std::int64_t> number64(std::string_view text);

} // namespace qm
