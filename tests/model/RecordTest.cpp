// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ProfileRecord.h"
#include "TestSupport.h"
#include "model/TextUtil.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(ProfileRecord, ResetRecordIsFreeAndAllUnknown) {
    ProfileRecord r;
    // Filling every byte with 0x5A leaves no field zero by chance. reset must then set each field
    // itself.
    std::memset(&r, 0x5A, sizeof r);
    reset(r);
    EXPECT_TRUE(isFree(r));
    EXPECT_EQ(r.birthDate.year, 0);
    EXPECT_EQ(r.maintained.day, 0);
    EXPECT_EQ(textOf(r.secondaryGoals), "");
    // A reset record has equal counters for every dimension, and equal counters classify as
    // "Unknown".
    for (const auto& d : kMetaDimensions)
        EXPECT_EQ(classify(r, d), "Unknown") << d.label;
    // With all three counters at zero, every share is zero rather than the result of dividing by a
    // zero total.
    EXPECT_EQ(sensoryShares(r), (std::array<double, 3>{0, 0, 0}));
    // isFree tests only for an empty name, so a name of one blank still marks the record as used.
    EXPECT_FALSE(isFree(test::named(" ", "x"))); // a single blank is a name
}

TEST(ProfileRecord, ClassifyComparesSignedCounters) {
    struct Case {
        std::int32_t away, towards;
        std::string_view expected;
    } cases[] = {{3, 2, "Away from Pain"},    {2, 3, "Towards Pleasure"}, {2, 2, "Unknown"},
                 {-1, 0, "Towards Pleasure"}, {0, -1, "Away from Pain"},  {INT32_MIN, INT32_MAX, "Towards Pleasure"}};
    for (const Case& c : cases) {
        ProfileRecord r = resetRecord();
        r.awayScore = c.away;
        r.towardsScore = c.towards;
        EXPECT_EQ(classify(r, kMetaDimensions[0]), c.expected) << c.away << " vs " << c.towards;
    }
}

TEST(ProfileRecord, DimensionsUseTheirOwnCounters) {
    // Raising each first option's counter must name exactly that dimension's first option.
    for (const auto& d : kMetaDimensions) {
        ProfileRecord r = resetRecord();
        // firstCounter is a pointer to a member, so this raises only that dimension's own counter.
        // Every other dimension staying "Unknown" shows that no two dimensions share a counter.
        r.*d.firstCounter = 1;
        for (const auto& other : kMetaDimensions)
            EXPECT_EQ(classify(r, other), &other == &d ? other.firstOption : "Unknown") << d.label;
    }
    // This checks the sixth dimension's second option against the exact text the table holds.
    EXPECT_EQ(kMetaDimensions[5].secondOption, "Perciever");
}

TEST(ProfileRecord, SensoryShares) {
    struct Case {
        std::int32_t v, a, k;
        double ev, ea, ek;
    } cases[] = {{1, 1, 2, 25, 25, 50}, {0, 0, 0, 0, 0, 0}, {-3, 1, 1, 0, 0, 0}, {2, 1, 0, 66.67, 33.33, 0}};
    for (const Case& c : cases) {
        ProfileRecord r = resetRecord();
        r.visualScore = c.v;
        r.auditoryScore = c.a;
        r.kinestheticScore = c.k;
        auto s = sensoryShares(r);
        EXPECT_NEAR(s[0], c.ev, 0.005);
        EXPECT_NEAR(s[1], c.ea, 0.005);
        EXPECT_NEAR(s[2], c.ek, 0.005);
    }
    // r = 1/3 is held in single precision, so the share is not the double 33.333...
    ProfileRecord r = resetRecord();
    r.visualScore = r.auditoryScore = r.kinestheticScore = 1;
    // Exact equality means the share must be computed as the count, times the single-precision
    // ratio widened to double, times 100.
    EXPECT_EQ(sensoryShares(r)[0], 1 * static_cast<double>(1.0f / 3.0f) * 100.0);
}

TEST(ProfileRecord, GenderNames) {
    EXPECT_EQ(genderName(3), "M->F");
    EXPECT_EQ(genderName(0), "Unknown");
    // Codes outside the named range, 5 and -1, give empty text rather than an error.
    EXPECT_EQ(genderName(5), "");
    EXPECT_EQ(genderName(-1), "");
}

TEST(ProfileRecord, AFieldIsReadAndSetAsTextAndACounterChangedByADifference) {
    ProfileRecord r = resetRecord();
    // fieldNamed looks a field up by its dotted name. fieldOf finds the same description from a
    // pointer to a member.
    const FieldInfo& work = *fieldNamed("work");
    const FieldInfo& year = *fieldNamed("birthDate.year");
    const FieldInfo& visual = fieldOf(&ProfileRecord::visualScore);
    setFieldText(r, work, "Engineer");
    setFieldText(r, year, "1999 and more");
    EXPECT_EQ(fieldText(r, work), "Engineer");
    // Setting a number field from text keeps only its leading integer, so "1999 and more" stores
    // 1999.
    EXPECT_EQ(fieldText(r, year), "1999");
    setFieldText(r, work, std::string(300, 'w')); // cut to the field
    // The field's width includes the terminating byte, so at most width - 1 bytes of text are
    // kept.
    EXPECT_EQ(fieldText(r, work).size(), work.width - 1);
    EXPECT_EQ(differenceOf("2", "3"), 1);
    EXPECT_EQ(differenceOf("7", "3"), -4);
    // The difference is after minus before in 64 bits: 2147483647 - (-2147483648) = 4294967295.
    EXPECT_EQ(differenceOf("-2147483648", "2147483647"), std::int64_t{UINT32_MAX});
    struct Case {
        std::int32_t holds;
        std::int64_t difference;
        std::int32_t floor, leaves;
    } cases[] = {
        {5, 1, INT32_MIN, 6},
        {1, -3, 0, 0},                            // never below the floor
        {INT32_MAX - 1, 9, INT32_MIN, INT32_MAX}, // never wrapping
        {INT32_MIN + 1, std::int64_t{INT32_MIN} * 2, INT32_MIN, INT32_MIN},
    };
    // The counter becomes its value plus the difference, clamped between the floor and INT32_MAX.
    // For example, 1 - 3 = -2 is raised to the floor of 0.
    for (const Case& c : cases) {
        r.visualScore = c.holds;
        changeNumberBy(r, visual, c.difference, c.floor);
        EXPECT_EQ(r.visualScore, c.leaves) << c.holds << " + " << c.difference;
    }
}

TEST(TextUtil, CopyTextIsBoundedAndKeepsCharactersWhole) {
    // Eight bytes hold seven bytes of text and the terminator.
    char field[8];
    EXPECT_TRUE(copyText(field, "abc"));
    EXPECT_EQ(textOf(field), "abc");
    // copyText returns false when it had to cut. The field still gets the first seven bytes.
    EXPECT_FALSE(copyText(field, "abcdefghij"));
    EXPECT_EQ(textOf(field), "abcdefg");
    // "abcdef" + "é" (2 bytes) needs 8 bytes: the é must not be split.
    EXPECT_FALSE(copyText(field, "abcdef\xC3\xA9"));
    EXPECT_EQ(textOf(field), "abcdef");
    // Windows-1252 bytes are not UTF-8: cut where the limit falls.
    EXPECT_FALSE(copyText(field, "abcdef\xE9\xE9\xE9"));
    EXPECT_EQ(textOf(field), "abcdef\xE9");
    // The euro sign fills bytes 2 to 4, so a cut at 4 would split it. The cut moves back to 2.
    EXPECT_EQ(utf8SafeCut("ab\xE2\x82\xAC", 4), 2u); // euro sign straddles the cut
}

TEST(TextUtil, IllFormedUtf8IsReplacedPartByPart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain \xC3\xA7"
         "a",
         "plain \xC3\xA7"
         "a"}, // well-formed: as it is
        {"a\xFF"
         "b",
         "a" + r + "b"},                // a byte that starts nothing
        {"a\xE2\x82z", "a" + r + "z"},  // a cut sequence: one replacement for its start
        {"\xE0\x80\x80", r + r + r},    // overlong: no well-formed start at all
        {"\xED\xA0\x80", r + r + r},    // a surrogate
        {"end\xF0\x9F\x98", "end" + r}, // cut off by the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8WithReplacements(c.in), c.out) << c.in;
        // Every result must itself be valid UTF-8, so no replacement leaves an ill-formed byte
        // behind.
        EXPECT_TRUE(isValidUtf8(utf8WithReplacements(c.in)));
    }
}

TEST(TextUtil, ParseLeadingInt) {
    struct Case {
        std::string_view text;
        std::int32_t value;
        bool whole;
    } cases[] = {{"12", 12, true},        {"12abc", 12, false},
                 {"abc", 0, false},       {"", 0, false},
                 {"-5", -5, true},        {"+7", 7, true},
                 {"N/A", 0, false},       {"-", 0, false},
                 {"4294967297", 1, true}, {"2147483648", INT32_MIN, true},
                 {"007", 7, true}};
    // The cases show that the value wraps modulo 2^32 instead of clamping: "4294967297" gives 1
    // and "2147483648" gives INT32_MIN. isWholeNumber still counts both as whole, since it tests
    // only that every character is part of the number.
    for (const Case& c : cases) {
        EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
        EXPECT_EQ(isWholeNumber(c.text), c.whole) << c.text;
    }
    EXPECT_EQ(formatInt(-42), "-42");
}
