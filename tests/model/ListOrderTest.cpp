// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the program's lists, step by step: built into the Linux and the Windows test_model alike.
#include "model/ListOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qm;

// Each case gives a pair in the order the list must show it, with the reason as the trace. Earlier
// steps compare letters with case and accents set aside. Later steps, such as accents and then the
// raw bytes, decide only when every step before them found the two texts equal.
TEST(ListOrder, EachStepDecidesOnlyWhereTheOnesBeforeFoundNoDifference) {
    struct Case {
        const char* why;
        std::string_view before, after;
    } cases[] = {
        {"a blank comes before any letter", "Ann Lee", "Anna Lee"},
        {"a blank comes before a hyphen", "Anne Lee", "Anne-Marie Lee"},
        {"case is set aside at first", "anna", "Anne"},
        {"an accent is set aside at first", "\xC3\x89mile", "Eve"}, // Émile, Eve
        {"a capital with an accent likewise", "\xC3\x85sa", "Bob"}, // Åsa
        {"then accents count", "emile", "\xC3\x89mile"},
        {"then the bytes: capitals first", "Eve", "eve"},
        {"\xC3\xA6 counts as ae", "\xC3\x86gir", "Ann"},             // Ægir
        {"\xC3\x9F counts as ss", "Hans Weiss", "Hans Wei\xC3\x9F"}, // Weiß, after the accentless
        {"\xC3\x9F counts as ss, not as s", "Hans Wei\xC3\x9F", "Hans Weit"},
        {"\xC5\x82 counts as l", "Lukas", "\xC5\x81ukasz"}, // Łukasz
        {"\xC5\x82 counts as l, before w", "\xC5\x81ukasz", "Lw\xC3\xB3w"},
        {"\xC3\xB8 counts as o", "S\xC3\xB8ren", "Stefan"}, // Søren
        {"a combining accent is no letter", "Jose\xCC\x81", "Josf"},
        {"a combining accent counts after the letters", "Jose", "Jose\xCC\x81"},
        {"Windows-1252 bytes are read as what they show", "Zo\xEB", "Zof"}, // Zoë
        {"Windows-1252 bytes then count by their accents", "Zoe", "Zo\xEB"},
        {"a text stored as Windows-1252 after the same in UTF-8", "Zo\xC3\xAB", "Zo\xEB"},
        {"Cyrillic capitals count as small letters", "\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0",
         "\xD0\x9F"},                                                      // ольга, П
        {"Greek capitals count as small letters", "\xCE\xB1", "\xCE\x92"}, // α, Β
        {"digits by code point, before letters", "10", "9"},
        {"a digit before a letter", "9", "A"},
        {"the empty text first", "", "a"},
    };
    // Both directions are checked, so compareForList must give opposite signs for every pair. A
    // comparison that gave zero, or the same sign both ways, fails here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_LT(compareForList(c.before, c.after), 0) << c.before << " | " << c.after;
        EXPECT_GT(compareForList(c.after, c.before), 0) << c.after << " | " << c.before;
    }
    // Identical texts are the only case here expected to compare as zero.
    EXPECT_EQ(compareForList("Ann Lee", "Ann Lee"), 0);
}

// The two "mary Smith" entries are equal at every step, so they must keep their input order (4,
// then 1); this needs a stable sort. "Mary Smith" (2) still comes first because the byte step puts
// capitals first.
TEST(ListOrder, EqualTextsKeepTheOrderTheyCameIn) {
    std::vector<std::pair<std::string, int>> entries = {
        {"mary Smith", 4}, {"Bob", 7}, {"Mary Smith", 2}, {"mary Smith", 1}, {"Anna Lee", 9}};
    // The key function returns a view into each entry, so the entries are sorted by their text
    // without copying it.
    sortForList(entries, [](const std::pair<std::string, int>& e) -> std::string_view { return e.first; });
    const std::vector<std::pair<std::string, int>> expected = {
        {"Anna Lee", 9}, {"Bob", 7}, {"Mary Smith", 2}, {"mary Smith", 4}, {"mary Smith", 1}};
    EXPECT_EQ(entries, expected);
}
