// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Packed.h"

#include <charconv>

namespace qm {

// Writes the length as four bytes, lowest first, so 300 (0x12C) becomes 2C 01 00 00, the order
// that takePacked and packedRecords read back.
void writePackedLength(char* at, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Reserves four zero bytes at the current end, then fills them in place and appends the bytes,
// with no temporary string for each value.
void appendPacked(std::string& out, std::string_view value) {
    const std::size_t at = out.size();
    out.append(4, '\0');
    writePackedLength(out.data() + at, value.size());
    out.append(value);
}

// Packs the number as its decimal text: -42 packs as length 3, then "-42"; 24 characters hold any
// 64-bit value with its sign.
void appendPacked(std::string& out, std::int64_t number) {
    char digits[24];
    appendPacked(
        out, std::string_view(
                 digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits)));
}

std::string pack(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values)
        appendPacked(out, v);
    return out;
}

// On success `packed` moves past the value; on failure it is left untouched.
std::optional<std::string> takePacked(std::string_view& packed) {
    if (packed.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(packed[static_cast<std::size_t>(i)])) << (8 * i);
    // Subtracting from the size, already known to be at least 4, keeps a huge length from wrapping
    // a sum of 4 + n.
    if (packed.size() - 4 < n) return std::nullopt;
    std::string v(packed.substr(4, n));
    packed.remove_prefix(4 + n);
    return v;
}

std::optional<std::vector<std::string>> unpack(std::string_view packed, std::size_t count) {
    std::vector<std::string> values;
    while (values.size() < count) {
        std::optional<std::string> v = takePacked(packed);
        if (!v) return std::nullopt;
        values.push_back(std::move(*v));
    }
    // Leftover bytes after `count` values reject the whole field.
    if (!packed.empty()) return std::nullopt;
    return values;
}

std::optional<std::vector<std::size_t>> packedRecords(std::string_view packed, std::size_t fields, std::int64_t count) {
    std::vector<std::size_t> at;
    // Zero fields is refused: a record would take no bytes and `pos` would never advance.
    if (fields == 0) return std::nullopt;
    const std::size_t size = packed.size();
    std::size_t pos = 0;
    // Bounded by the bytes, not by `count`: a count read from a file is never trusted for room.
    while (pos < size) {
        // Fails as soon as one record more than `count` begins.
        if (static_cast<std::int64_t>(at.size()) >= count) return std::nullopt;
        at.push_back(pos);
        for (std::size_t f = 0; f < fields; ++f) {
            if (size - pos < 4) return std::nullopt;
            std::uint32_t n = 0;
            for (std::size_t i = 0; i < 4; ++i)
                n |= static_cast<std::uint32_t>(static_cast<unsigned char>(packed[pos + i])) << (8 * i);
            pos += 4;
            if (size - pos < n) return std::nullopt;
            pos += n;
        }
    }
    if (static_cast<std::int64_t>(at.size()) != count) return std::nullopt;
    return at;
}

std::string text64(std::int64_t v) {
    return std::to_string(v);
}

// Accepts an optional leading minus and digits only, 19 characters at most; empty text or a bare
// minus gives none, and "+5" or " 5" give none.
std::optional<std::int64_t> number64(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t v = 0;
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

} // namespace qm
