/*
 * Byte-level text helpers for UTF-8-aware truncation, fixed-width field copies, lenient and strict
 * integer reading, and integer formatting.
 */
#include "TextUtil.h"

#include <charconv>

namespace qm {

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}
} // namespace

// Returns a length of at most `limit`. For "aé" (bytes 'a', C3, A9) with limit 2, the byte at 2 is
// a continuation byte, and the lead C3 at 1 starts a 2-byte character that ends past the cut, so
// the result is 1.
std::size_t utf8SafeCut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    if (!isContinuation(static_cast<unsigned char>(text[cut]))) return cut;
    // Walk back to the lead byte; only a well-formed character that straddles the cut moves it.
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        std::size_t lead = cut - back;
        auto c = static_cast<unsigned char>(text[lead]);
        if (isContinuation(c)) continue;
        std::size_t len = sequenceLength(c);
        // Malformed or truncated sequences leave the cut where it is.
        if (len == 0 || lead + len <= cut || lead + len > text.size()) return cut;
        for (std::size_t i = lead + 1; i < lead + len; ++i)
            if (!isContinuation(static_cast<unsigned char>(text[i]))) return cut;
        return lead;
    }
    return cut;
}

bool copyText(char* field, std::size_t width, std::string_view text) {
    // A zero-width field can hold nothing, so it succeeds only for empty text.
    if (width == 0) return text.empty();
    // One byte is kept for the terminating zero; the rest of the field is zero-filled, and false
    // means the text was shortened.
    std::size_t n = utf8SafeCut(text, width - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
    return n == text.size();
}

std::int32_t parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned arithmetic lets digits beyond 32 bits wrap modulo 2^32, and negation via `0u -
    // value` turns "-7x" into -7.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

bool isWholeNumber(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // An empty text or a lone sign is not a number.
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string formatInt(std::int32_t value) {
    // Sixteen bytes hold the longest value, "-2147483648"; `to_chars` writes no terminator, so the
    // string ends at `res.ptr`.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

} // namespace qm
