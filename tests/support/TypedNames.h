// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names as a person types them (UTF-8) and the bytes the database file stores for them: Windows-1252 where every
// character has a byte there and those bytes do not read as other UTF-8, else UTF-8. Shared by the model's test
// and the views' test, so that both builds and both back ends check the same table.
#include <array>
#include <string_view>

namespace qm::test {

struct TypedName {
    std::string_view first, last;             // typed
    std::string_view storedFirst, storedLast; // in the file
};

inline constexpr std::array<TypedName, 9> kTypedNames = {{
    {"Ann", "Lee", "Ann", "Lee"},
    {"Jos\xC3\xA9", "Ruiz", "Jos\xE9", "Ruiz"},
    {"Zo\xC3\xAB", "O'Brien", "Zo\xEB", "O'Brien"},
    {"J\xC3\xBCrgen", "Gro\xC3\x9F", "J\xFCrgen", "Gro\xDF"},
    // 明 王 and Дмитрий Петров: no byte in Windows-1252, so UTF-8.
    {"\xE6\x98\x8E", "\xE7\x8E\x8B", "\xE6\x98\x8E", "\xE7\x8E\x8B"},
    {"\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9", "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
     "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9", "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2"},
    // "Ã©" typed literally: C3 A9 in Windows-1252 would read back as "é", so it stays UTF-8. So does "Ð”" (D0 94
    // would read as "Д"), whose second byte lies in 0x80..0x9F.
    {"\xC3\x83\xC2\xA9", "\xC3\x90\xE2\x80\x9D", "\xC3\x83\xC2\xA9", "\xC3\x90\xE2\x80\x9D"},
    // Beside é or €, whose bytes are no UTF-8, "Ã©" and the quotes “ ” are safe in Windows-1252: the whole text is
    // not UTF-8, so it reads as Windows-1252.
    {"Ren\xC3\xA9"
     "e \xC3\x83\xC2\xA9",
     "\xE2\x82\xAC"
     "5 \xE2\x80\x9CPrix\xE2\x80\x9D",
     "Ren\xE9"
     "e \xC3\xA9",
     "\x80"
     "5 \x93Prix\x94"},
    // The euro sign alone is 0x80, a lone continuation byte.
    {"Euro", "\xE2\x82\xAC", "Euro", "\x80"},
}};

} // namespace qm::test
