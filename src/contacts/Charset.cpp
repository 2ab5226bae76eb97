// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/Charset.h"

#include "model/TextUtil.h"

#include <array>

namespace qm {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Windows-1252's 0x80..0x9F.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                            0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

} // namespace

NamedCharset charsetNamed(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '"'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '"'))
        name.remove_suffix(1);
    if (name.empty() || sameName(name, "us-ascii") || sameName(name, "ascii")) return NamedCharset::None;
    if (sameName(name, "utf-8") || sameName(name, "utf8")) return NamedCharset::Utf8;
    // A file that says ISO-8859-1 is Windows-1252 in practice: its 0x80..0x9F are the quotes, dashes and the
    // euro sign, never the C1 controls ISO-8859-1 puts there.
    for (std::string_view latin :
         {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1", "latin1", "latin-1", "iso_8859-1", "l1"})
        if (sameName(name, latin)) return NamedCharset::Windows1252;
    return NamedCharset::Other;
}

std::string utf8OfWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            appendUtf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

} // namespace qm
