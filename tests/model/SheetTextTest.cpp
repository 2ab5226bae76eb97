// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SheetText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {
ProfileRecord annLee() {
    ProfileRecord r = test::named("Ann", "Lee");
    copyText(r.location, "N/A");
    copyText(r.work, "Nurse");
    copyText(r.primaryGoals, "Travel\nWrite");
    // Gender 2 is shown as Female; the test below also shows that 3 gives "M->F" and that 7, out
    // of range, leaves the Gender line out.
    r.gender = 2;
    // Against kDay, 14/6/2007, this birth date gives age 26: 2007 - 1980 = 27, less one because
    // the birthday in 2007 is still a day away.
    r.birthDate = {15, 6, 1980};
    r.maintained = {1, 2, 2007};
    return r;
}
// The day ages are reckoned on, one day before the 2007 birthday of annLee().
const ProfileDate kDay{14, 6, 2007};
} // namespace

TEST(SheetText, GeneralFacts) {
    // Birth origin and nationality are empty here, yet their labels are still printed; the block
    // ends without a newline after the last line.
    EXPECT_EQ(generalText(annLee(), kDay),
              "First Name(s): Ann\nLast Name: Lee\nGender: Female\nDate of Birth: 15/6/1980\nCurrent Age: 26\n"
              "Current Location: N/A\nBirth Origin: \nNationality: ");
    ProfileRecord r = annLee();
    r.gender = 3;
    EXPECT_NE(generalText(r, kDay).find("\nGender: M->F\n"), std::string::npos);
    r.gender = 7; // out of range: the line is left out
    EXPECT_NE(generalText(r, kDay).find("Last Name: Lee\nDate of Birth:"), std::string::npos);
    // An all-zero birth date is printed as 0/0/0, and its age is 0 rather than a count of years
    // from year 0.
    r.birthDate = {0, 0, 0};
    EXPECT_NE(generalText(r, kDay).find("Date of Birth: 0/0/0\nCurrent Age: 0\n"), std::string::npos);
}

TEST(SheetText, AgeAroundTheBirthday) {
    const ProfileDate birth{15, 6, 1980};
    struct Case {
        ProfileDate day;
        std::int32_t age;
    } cases[] = {{{14, 6, 2007}, 26}, {{15, 6, 2007}, 27}, {{10, 7, 2007}, 27},
                 {{31, 5, 2007}, 26}, {{1, 1, 1980}, 0},   {{14, 6, 1980}, 0}}; // born later this year: never negative
    // Each case is checked against 15/6/1980: 10/7/2007 is past the birthday, so 27; 31/5/2007 is
    // before it, so 26; days in 1980 before the birth give 0, never -1.
    for (const Case& c : cases)
        EXPECT_EQ(ageOn(birth, c.day), c.age) << c.day.day << "/" << c.day.month;
    EXPECT_EQ(ageOn({0, 0, 0}, kDay), 0);
    // A birth date later than the day asked about also gives 0.
    EXPECT_EQ(ageOn({1, 1, 2030}, kDay), 0);
}

TEST(SheetText, AcademicAndMaintained) {
    // Texts of several lines follow their label on lines of their own, and empty texts still keep
    // their labels.
    EXPECT_EQ(academicText(annLee()),
              "Work: Nurse\nEducation: \n\nPrimary Goals: \nTravel\nWrite\n\nSecondary Goals: \n");
    // The maintained date is day/month/year, without leading zeros.
    EXPECT_EQ(maintainedText(annLee()), "Last Maintained: 1/2/2007");
}

TEST(SheetText, PsychologyBlock) {
    // A reset record shows Unknown for every trait and 0.00% for each sense, so a total of zero
    // scores does not end in a division by zero.
    ProfileRecord r = resetRecord();
    EXPECT_EQ(psychologyText(r),
              "Goal Pattern: Unknown\nType: Unknown\nDecision Making: Unknown\nSocial: Unknown\nOutlook: Unknown\n"
              "Adaption: Unknown\nSensory Management: Unknown\nEnergy: Unknown\nInformation Approach: Unknown\n"
              "Praise: Unknown\n\nSensory Statistics:\nVisual: 0.00%\nAuditory: 0.00%\nKinesthetic: 0.00%");
    r.awayScore = 1;
    r.creativeScore = 1;
    // A score below zero chooses the second option of its pair, shown as "Perciever".
    r.judgerScore = -1; // signed: the second option wins
    // Equal internal and external scores leave Praise at Unknown, because a tie picks neither
    // side.
    r.internalScore = r.externalScore = 3;
    // Three equal scores are each a third of the total, printed with two decimals as 33.33%.
    r.visualScore = r.auditoryScore = r.kinestheticScore = 1;
    std::string t = psychologyText(r);
    for (const char* line : {"Goal Pattern: Away from Pain\n", "Type: Creative\n", "Adaption: Perciever\n",
                             "Praise: Unknown\n", "Visual: 33.33%\nAuditory: 33.33%\nKinesthetic: 33.33%"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    r.visualScore = 2;
    r.auditoryScore = 1;
    r.kinestheticScore = 0;
    // With scores 2, 1 and 0: 2/3 rounds to 66.67%, 1/3 to 33.33%, and the zero score still gets
    // its line.
    EXPECT_TRUE(psychologyText(r).ends_with("Visual: 66.67%\nAuditory: 33.33%\nKinesthetic: 0.00%"));
}

// Each field is decoded on its own: one that is valid UTF-8 is kept, and one that is not is read
// as Windows-1252 and converted.
TEST(SheetText, EachStoredTextIsDecodedOnItsOwn) {
    // An old field in Windows-1252 beside UTF-8 ones: each shows as written, none garbles another.
    ProfileRecord r = test::named("Fran\xc3\xa7oise", "M\xfcller");
    copyText(r.location, "K\xf6ln S\xc3\xbc"
                         "d");
    copyText(r.nationality, "Fran\xc3\xa7"
                            "aise");
    const std::string general = generalText(r, {1, 1, 2026});
    EXPECT_NE(general.find("First Name(s): Fran\xc3\xa7oise\nLast Name: M\xc3\xbcller"), std::string::npos) << general;
    // The location holds one Windows-1252 byte beside a UTF-8 pair, so as a whole it is not UTF-8;
    // every byte of it is then read as Windows-1252, the pair included.
    EXPECT_NE(general.find("Current Location: K\xc3\xb6ln S\xc3\x83\xc2\xbc"
                           "d"),
              std::string::npos)
        << general;
    EXPECT_NE(general.find("Nationality: Fran\xc3\xa7"
                           "aise"),
              std::string::npos)
        << general;
    // Whatever form each field is stored in, the assembled text is valid UTF-8.
    EXPECT_TRUE(isValidUtf8(general));
    EXPECT_EQ(shownNameOf(r), "Fran\xc3\xa7oise M\xc3\xbcller");
}

TEST(ProfileTable, NamesAreComparedAsShown) {
    ProfileTable t(0);
    t.addProfile(test::named("J\xfcrgen", "M\xfcller")); // stored by an older program, Windows-1252
    // The name list shows the stored Windows-1252 name converted to UTF-8.
    EXPECT_EQ(t.nameList()[0].name, "J\xc3\xbcrgen M\xc3\xbcller");
    // The same name typed today, in UTF-8, is the same name.
    EXPECT_EQ(addNamedProfile(t, test::named("J\xc3\xbcrgen", "M\xc3\xbcller")).kind(), Fault::Duplicate);
    EXPECT_TRUE(addNamedProfile(t, test::named("J\xc3\xbcrgen", "Meyer")).ok());
}
