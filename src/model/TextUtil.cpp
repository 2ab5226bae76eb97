// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/TextUtil.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace qm {

namespace {
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
// Zero for ASCII, for continuation bytes, for 0xC0 and 0xC1 (which could start only overlong
// forms) and for bytes above 0xF4, so callers handle ASCII before they ask.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}
// Windows-1252's 0x80..0x9F; the undefined five map to themselves as C1 controls.
constexpr char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
} // namespace

// Returns how many bytes to keep, at most `limit`, so that the cut never splits a well-formed
// character: for "aé" (61 C3 A9) and limit 2, text[2] is a continuation byte whose lead C3 sits at
// 1 and needs two bytes, so 1 is returned.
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
        // A malformed or truncated sequence, or a character that already ended before the cut,
        // leaves the cut where it was.
        if (len == 0 || lead + len <= cut || lead + len > text.size()) return cut;
        for (std::size_t i = lead + 1; i < lead + len; ++i)
            if (!isContinuation(static_cast<unsigned char>(text[i]))) return cut;
        return lead;
    }
    return cut;
}

// Fills a fixed-width field with at most width - 1 bytes and zeros to its end, so it always ends
// in NUL; width 4 and "abcdef" give "abc\0" and false, and width 0 writes nothing and is true only
// for an empty text.
bool copyText(char* field, std::size_t width, std::string_view text) {
    if (width == 0) return text.empty();
    std::size_t n = utf8SafeCut(text, width - 1);
    // An empty view may have no data at all, and memcpy takes no null pointer even for no bytes.
    if (n != 0) std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
    return n == text.size();
}

// Reads an optional sign and the digits that follow, stopping at the first other byte, so "-12x"
// gives -12 and "x" gives 0; the sum is kept unsigned, so a number too long wraps modulo 2^32
// instead of overflowing.
std::int32_t parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// At least one digit after an optional sign, and nothing else: "", "+" and " 1" are all false.
bool isWholeNumber(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::optional<std::int32_t> parseStrictInt(std::string_view text) {
    if (!isWholeNumber(text)) return std::nullopt;
    const bool negative = text[0] == '-';
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past 2147483648 keeps the long long from overflowing on a long run of
        // digits; that one value is let through so that "-2147483648" can become INT32_MIN.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    // The positive side ends at 2147483647, so "+2147483648" is refused here.
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string printable(std::string_view bytes) {
    const std::string text = displayUtf8(bytes);
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(text[i + 1])); // C1 control
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = sequenceLength(c);
        if (len == 0 || i + len > text.size()) return false;
        // i + len has already been checked against the size, so the second byte exists; the lead
        // and that byte together rule out overlong forms, surrogates and values above U+10FFFF.
        auto c1 = static_cast<unsigned char>(text[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 > 0x8F))
            return false; // overlong, surrogate or beyond U+10FFFF
        for (std::size_t k = 1; k < len; ++k)
            if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return false;
        i += len;
    }
    return true;
}

// Each ill-formed stretch becomes a single U+FFFD: E2 82 41 keeps E2 82 as the valid start of a
// three-byte sequence, stops at 41, and gives U+FFFD then "A"; a lone continuation byte has good 0
// and advances by one.
std::string utf8WithReplacements(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(c);
        // How much of a sequence starting here is well-formed.
        std::size_t good = len == 0 ? 0 : 1;
        while (good > 0 && good < len && i + good < text.size()) {
            auto next = static_cast<unsigned char>(text[i + good]);
            bool fits = isContinuation(next);
            if (good == 1)
                fits = fits && !((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) ||
                                 (c == 0xF0 && next < 0x90) || (c == 0xF4 && next > 0x8F));
            if (!fits) break;
            ++good;
        }
        if (len != 0 && good == len) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += std::max<std::size_t>(good, 1);
        }
    }
    return out;
}

// Valid UTF-8 is returned unchanged; otherwise every byte is read as Windows-1252, 0x80 to 0x9F
// through kHigh (0x80 becomes U+20AC, three bytes) and all others as the code point of the same
// number.
std::string displayUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        appendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

std::optional<std::string> windows1252Of(std::string_view utf8) {
    if (!isValidUtf8(utf8)) return std::nullopt;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = lead < 0x80 ? 1 : sequenceLength(lead);
        // The lead keeps 7 - len bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        // U+0080..U+009F have no byte: theirs stand for other characters, or for none.
        if (c < 0xA0) return std::nullopt;
        // The index in kHigh gives the byte, as U+20AC at index 0 gives 0x80; kHigh's C1 entries
        // are never matched, because code points below 0xA0 were refused above.
        std::size_t at = 0;
        while (at < 32 && kHigh[at] != c)
            ++at;
        if (at == 32) return std::nullopt;
        out += static_cast<char>(0x80 + at);
    }
    return out;
}

// Typed "é" (C3 A9) is stored as the single byte E9, which is not valid UTF-8 and so reads back
// through displayUtf8 as "é"; typed "Ã©" would become C3 A9, which is valid UTF-8 and would read
// back as "é", so it is stored as typed.
std::string storedTextOf(std::string_view typed) {
    std::optional<std::string> ansi = windows1252Of(typed);
    // Non-ASCII Windows-1252 that is valid UTF-8 would read back as that UTF-8 (displayUtf8): not the text typed.
    if (!ansi || (*ansi != typed && isValidUtf8(*ansi))) return std::string(typed);
    return std::move(*ansi);
}

// Encodes by range alone, with no check of the value: anything at or above U+10000 takes the
// four-byte form.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string formatInt(std::int32_t value) {
    // Sixteen bytes hold the longest int32 text, "-2147483648"; to_chars writes no NUL, so the
    // string is taken from buf up to res.ptr.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Works byte by byte: C0 controls and DEL become blanks, while bytes from 0x80 up, and so UTF-8
// characters and C1 controls, stay as they are.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

} // namespace qm
