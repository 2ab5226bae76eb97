// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/RecordLine.h"

#include "model/TextUtil.h"

#include <array>
#include <charconv>

namespace qm {

namespace {
// Accepts either case of hex digit; -1 marks any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

// Tells whether a token starting with the marker is exactly what appendToken writes: every escape
// must be % followed by 0-2 and an uppercase hex digit and must stand for '%' or a space byte. The
// token must also have needed the marker, which it did if it escaped a space byte, decodes to
// nothing, or decodes to text starting with the marker. The marker followed by "a%20b" decodes to
// 3 bytes and qualifies; the marker followed by "ab" does not, since "ab" would be written plain.
bool isCanonicalEncoding(std::string_view token, std::size_t& decodedLength) {
    std::size_t length = 0;
    bool needed = false;
    for (std::size_t i = 1; i < token.size(); ++i, ++length) {
        if (token[i] != '%') continue;
        if (i + 2 >= token.size()) return false;
        char hi = token[i + 1], lo = token[i + 2];
        if (hi < '0' || hi > '2' || !((lo >= '0' && lo <= '9') || (lo >= 'A' && lo <= 'F'))) return false;
        char value = static_cast<char>(hexValue(hi) * 16 + hexValue(lo));
        if (value != '%' && !isSpaceByte(value)) return false;
        needed = needed || value != '%';
        i += 2;
    }
    decodedLength = length;
    return needed || length == 0 || token[1] == kEncodedMarker;
}

// Empty text becomes the marker alone, so a token is never empty; text starting with the marker
// must be encoded or the reader would decode it.
bool needsEncoding(std::string_view text) {
    if (text.empty() || text[0] == kEncodedMarker) return true;
    for (char c : text)
        if (isSpaceByte(c)) return true;
    return false;
}

// Space bytes and '%' become uppercase %XX and every other byte passes through, so "New York" is
// written as the marker followed by "New%20York"; every token ends with one space.
void appendToken(std::string& out, std::string_view text) {
    if (!needsEncoding(text)) {
        out.append(text);
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.push_back(kEncodedMarker);
        for (char c : text) {
            if (isSpaceByte(c) || c == '%') {
                out.push_back('%');
                out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
                out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back(' ');
}

// More lenient than the writer: any %XX with hex digits of either case is decoded, and a '%'
// without two digits after it stays literal.
std::string decodeToken(std::string_view token) {
    if (token.empty() || token[0] != kEncodedMarker) return std::string(token);
    std::string text;
    text.reserve(token.size());
    for (std::size_t i = 1; i < token.size(); ++i) {
        int hi, lo;
        if (token[i] == '%' && i + 2 < token.size() && (hi = hexValue(token[i + 1])) >= 0 &&
            (lo = hexValue(token[i + 2])) >= 0) {
            text.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            text.push_back(token[i]);
        }
    }
    return text;
}

// Fields follow kFileFields order; 12 bytes hold the longest int32, "-2147483648" (11 characters).
// The line ends in a space and then CRLF, and the caller learns whether any optional text was
// empty.
void appendLine(std::string& out, const ProfileRecord& record, bool* hasEmptyOptional) {
    bool emptyOptional = false;
    for (const FieldInfo& f : kFileFields) {
        if (f.kind == FieldKind::Number) {
            char buf[12];
            auto res = std::to_chars(buf, buf + sizeof buf, numberAt(record, f));
            out.append(buf, res.ptr);
            out.push_back(' ');
            continue;
        }
        std::string_view text = textView(record, f);
        if (f.kind == FieldKind::OptionalText && text.empty()) emptyOptional = true;
        appendToken(out, text);
    }
    out.append("\r\n");
    if (hasEmptyOptional) *hasEmptyOptional = emptyOptional;
}

// Starting from a reset record, fields missing from a short line keep their reset values; parsing
// stops at the first token without a space after it, and texts are cut to their field's width.
ProfileRecord recordFromLine(std::string_view line) {
    ProfileRecord record = resetRecord();
    std::size_t pos = 0;
    std::string scratch;
    for (const FieldInfo& f : kFileFields) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) break;
        std::string_view token = line.substr(pos, end - pos);
        pos = end + 1;
        if (f.kind == FieldKind::Number) {
            numberAt(record, f) = parseLeadingInt(token);
        } else if (!token.empty() && token[0] == kEncodedMarker) {
            scratch = decodeToken(token);
            copyText(textAt(record, f), f.width, scratch);
        } else {
            copyText(textAt(record, f), f.width, token);
        }
    }
    return record;
}

// Skips n spaces to reach the n-th token, counted from 0; an encoded token is decoded into
// scratch, so the view returned lives only as long as scratch.
std::string_view lineField(std::string_view line, std::size_t n, std::string& scratch) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i)
        pos = line.find(' ', pos) + 1;
    std::string_view token = line.substr(pos, line.find(' ', pos) - pos);
    if (token.empty() || token[0] != kEncodedMarker) return token;
    scratch = decodeToken(token);
    return scratch;
}

} // namespace qm
