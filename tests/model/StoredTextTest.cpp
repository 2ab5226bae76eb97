// SPDX-License-Identifier: GPL-3.0-or-later
// Typed texts in the form peers read the file in: Windows-1252 where it can hold them and reads back as typed,
// UTF-8 otherwise. Built into the Linux and the Windows test_model.
#include "TestSupport.h"
#include "TypedNames.h"
#include "model/ProfileTable.h"
#include "model/RecordLine.h"
#include "model/TextUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;

TEST(StoredText, TypedTextsAreStoredAsPeersReadThemAndReadBackAsTyped) {
    struct Case {
        std::string_view typed, stored;
    } cases[] = {
        {"", ""},
        {"Mary Ann\r\n50%", "Mary Ann\r\n50%"},
        {"\xE2\x80\x98\xC5\x92uvre\xE2\x80\x99 \xE2\x80\x93 na\xC3\xAFve\xE2\x80\xA6", // ‘Œuvre’ – naïve…
         "\x91\x8Cuvre\x92 \x96 na\xEFve\x85"},
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"}, // the ends of the Latin-1 half
        // U+0080, U+0081 and U+009D have no byte (0x80 is €; 0x81 and 0x9D are undefined): UTF-8.
        {"a\xC2\x80", "a\xC2\x80"},
        {"a\xC2\x81", "a\xC2\x81"},
        {"\xC2\x9D", "\xC2\x9D"},
        {"Caf\xC3\xA9 \xF0\x9F\x99\x82", "Caf\xC3\xA9 \xF0\x9F\x99\x82"}, // one character without a byte: all UTF-8
        // Windows-1252 that would be valid UTF-8 as a whole stays UTF-8: "Ã©€" is C3 A9 80, which is not.
        {"\xC3\x83\xC2\xA9\xE2\x82\xAC", "\xC3\xA9\x80"},
        {"\xC3\x82\xC2\xA0", "\xC3\x82\xC2\xA0"}, // "Â " (C2 A0 would be a no-break space)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.typed));
        EXPECT_EQ(storedTextOf(c.typed), c.stored);
        EXPECT_EQ(displayUtf8(c.stored), c.typed);
        EXPECT_EQ(storedTextOf(c.stored), c.stored) << "a stored text is stored as it is";
    }
    // Bytes that are not UTF-8 were not typed: they stay as they are, whatever they look like.
    for (std::string_view bytes : {"Zo\xEB", "\xC3", "\x81\x8D"})
        EXPECT_EQ(storedTextOf(bytes), bytes) << printable(bytes);
}

TEST(StoredText, EveryWindows1252CharacterHasItsOwnByte) {
    for (int b = 0x20; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string shown = displayUtf8(byte);
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        // An undefined byte reads as the C1 control of its number, which has no byte of its own to go back to.
        EXPECT_EQ(windows1252Of(shown).value_or("none"), undefined ? "none" : byte) << b;
        EXPECT_EQ(storedTextOf(shown), undefined ? shown : byte) << b;
    }
    EXPECT_EQ(windows1252Of("\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8").value_or("none"), "\x80\x99\x9F"); // €™Ÿ
    EXPECT_FALSE(windows1252Of("\xC4\x80"));                                                       // Ā
    EXPECT_FALSE(windows1252Of("Zo\xEB"));                                                         // not UTF-8
}

TEST(StoredText, StoredNamesAreFoundAndShownAsTyped) {
    ProfileTable table(0);
    for (const test::TypedName& n : test::kTypedNames) {
        SCOPED_TRACE(n.first);
        const ProfileRecord r = test::named(storedTextOf(n.first), storedTextOf(n.last));
        EXPECT_EQ(textOf(r.firstNames), n.storedFirst);
        EXPECT_EQ(textOf(r.lastName), n.storedLast);
        const std::int32_t slot = table.addProfile(r);
        ASSERT_GE(slot, 0);
        // The line holds the stored bytes, and reads back to them.
        const ProfileRecord back = recordFromLine(table.storedLine(slot));
        EXPECT_EQ(textOf(back.firstNames), n.storedFirst);
        EXPECT_EQ(textOf(back.lastName), n.storedLast);
        // Shown and looked up as typed: the same name in UTF-8 is this one.
        EXPECT_EQ(table.nameList().back().name, std::string(n.first) + " " + std::string(n.last));
        EXPECT_EQ(table.slotOfNames(n.first, n.last), slot);
        EXPECT_EQ(shownNameOf(back), std::string(n.first) + " " + std::string(n.last));
    }
    // Each typed name is a duplicate of its stored one.
    for (const test::TypedName& n : test::kTypedNames)
        EXPECT_EQ(addNamedProfile(table, test::named(n.first, n.last)).kind(), Fault::Duplicate) << n.first;
}
