// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ContactsCsv.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {
namespace {

// The header rows as the programs write them, every column.
constexpr std::string_view kGoogleOlder =
    "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional Name Yomi,Family Name Yomi,"
    "Name Prefix,Name Suffix,Initials,Nickname,Short Name,Maiden Name,Birthday,Gender,Location,Billing Information,"
    "Directory Server,Mileage,Occupation,Hobby,Sensitivity,Priority,Subject,Notes,Language,Photo,Group Membership,"
    "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,"
    "Address 1 - Type,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
    "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address,"
    "Address 2 - Type,Address 2 - Formatted,Address 2 - Street,Address 2 - City,Address 2 - PO Box,"
    "Address 2 - Region,Address 2 - Postal Code,Address 2 - Country,Address 2 - Extended Address,"
    "Organization 1 - Type,Organization 1 - Name,Organization 1 - Yomi Name,Organization 1 - Title,"
    "Organization 1 - Department,Organization 1 - Symbol,Organization 1 - Location,"
    "Organization 1 - Job Description,Website 1 - Type,Website 1 - Value";

constexpr std::string_view kGoogle =
    "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last Name,Name Prefix,"
    "Name Suffix,Nickname,File As,Organization Name,Organization Title,Organization Department,Birthday,Notes,Photo,"
    "Labels,E-mail 1 - Label,E-mail 1 - Value,E-mail 2 - Label,E-mail 2 - Value,Phone 1 - Label,Phone 1 - Value,"
    "Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
    "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address,"
    "Website 1 - Label,Website 1 - Value,Event 1 - Label,Event 1 - Value,Custom Field 1 - Label,"
    "Custom Field 1 - Value";

constexpr std::string_view kOutlook =
    "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\",\"Department\",\"Job Title\","
    "\"Business Street\",\"Business Street 2\",\"Business Street 3\",\"Business City\",\"Business State\","
    "\"Business Postal Code\",\"Business Country/Region\",\"Home Street\",\"Home Street 2\",\"Home Street 3\","
    "\"Home City\",\"Home State\",\"Home Postal Code\",\"Home Country/Region\",\"Other Street\",\"Other Street 2\","
    "\"Other Street 3\",\"Other City\",\"Other State\",\"Other Postal Code\",\"Other Country/Region\","
    "\"Assistant's Phone\",\"Business Fax\",\"Business Phone\",\"Business Phone 2\",\"Callback\",\"Car Phone\","
    "\"Company Main Phone\",\"Home Fax\",\"Home Phone\",\"Home Phone 2\",\"ISDN\",\"Mobile Phone\",\"Other Fax\","
    "\"Other Phone\",\"Pager\",\"Primary Phone\",\"Radio Phone\",\"TTY/TDD Phone\",\"Telex\",\"Account\","
    "\"Anniversary\",\"Assistant's Name\",\"Billing Information\",\"Birthday\",\"Business Address PO Box\","
    "\"Categories\",\"Children\",\"Directory Server\",\"E-mail Address\",\"E-mail Type\",\"E-mail Display Name\","
    "\"E-mail 2 Address\",\"E-mail 2 Type\",\"E-mail 2 Display Name\",\"E-mail 3 Address\",\"E-mail 3 Type\","
    "\"E-mail 3 Display Name\",\"Gender\",\"Government ID Number\",\"Hobby\",\"Home Address PO Box\",\"Initials\","
    "\"Internet Free Busy\",\"Keywords\",\"Language\",\"Location\",\"Manager's Name\",\"Mileage\",\"Notes\","
    "\"Office Location\",\"Organizational ID Number\",\"Other Address PO Box\",\"Priority\",\"Private\","
    "\"Profession\",\"Referred By\",\"Sensitivity\",\"Spouse\",\"User 1\",\"User 2\",\"User 3\",\"User 4\","
    "\"Web Page\"";

// Outlook writes these in every row, whatever a person gave.
constexpr std::pair<std::string_view, std::string_view> kOutlookDefaults[] = {
    {"Anniversary", "0/0/00"}, {"Birthday", "0/0/00"}, {"Gender", "Unspecified"},
    {"Priority", "Normal"},    {"Private", "False"},   {"Sensitivity", "Normal"},
};

// The card a row gives, what is told of it aside.
struct Want {
    std::string firstNames, lastName;
    std::int32_t gender, birthDay, birthMonth, birthYear; // as the card has them: -1 and 0 for none
    std::string location, work, rest;
};

struct RowCase {
    const char* what;
    std::string_view header;
    // Each given cell as the file holds it (quoted where the program quotes), under its column's name.
    std::vector<std::pair<std::string_view, std::string_view>> cells;
    Want card;
    std::string_view about; // a word of what is told of the row; empty: nothing is told
    std::size_t width;      // the row cut to so many cells; 0: as wide as the header
};

// The header's names, unquoted.
std::vector<std::string> namesOf(std::string_view header) {
    std::vector<std::string> names(1);
    for (char c : header) {
        if (c == ',')
            names.emplace_back();
        else if (c != '"')
            names.back() += c;
    }
    return names;
}

// The file: the header and the one row, each line ended as the program ends it.
std::string fileOf(const RowCase& c) {
    const bool outlook = c.header == kOutlook;
    const std::string_view end = c.header == kGoogle ? "\n" : "\r\n";
    std::string file = std::string(c.header) + std::string(end);
    const std::vector<std::string> names = namesOf(c.header);
    const std::size_t width = c.width == 0 ? names.size() : c.width;
    for (std::size_t i = 0; i < width; ++i) {
        std::string_view cell;
        if (outlook)
            for (const auto& [name, value] : kOutlookDefaults)
                if (name == names[i]) cell = value;
        for (const auto& [name, value] : c.cells)
            if (name == names[i]) cell = value;
        if (i > 0) file += ',';
        file += cell;
    }
    return file + std::string(end);
}

TEST(ContactsCsv, RowsOfEachProgramGiveTheirCards) {
    const RowCase cases[] = {
        {"Google's older export in UTF-8 with a byte order mark: accents, a quoted address over lines, "
         "Google's own group left out",
         kGoogleOlder,
         {{"Name", "Zoë Ångström"},
          {"Given Name", "Zoë"},
          {"Family Name", "Ångström"},
          {"Birthday", "1990-05-04"},
          {"Gender", "female"},
          {"Group Membership", "* myContacts ::: Friends"},
          {"E-mail 1 - Type", "* Home"},
          {"E-mail 1 - Value", "zoe@example.org"},
          {"Phone 1 - Type", "Mobile"},
          {"Phone 1 - Value", "+46 70 123 45 67"},
          {"Address 1 - Type", "Home"},
          {"Address 1 - Formatted", "\"Storgatan 1\r\n111 22 Stockholm\r\nSweden\""},
          {"Address 1 - Street", "Storgatan 1"},
          {"Address 1 - City", "Stockholm"},
          {"Address 1 - Postal Code", "111 22"},
          {"Address 1 - Country", "Sweden"},
          {"Organization 1 - Name", "Saab"},
          {"Organization 1 - Title", "Engineer"}},
         {"Zoë", "Ångström", 2, 4, 5, 1990, "Stockholm", "Engineer, Saab",
          "Labels: Friends\nE-mail (Home): zoe@example.org\nPhone (Mobile): +46 70 123 45 67\n"
          "Address (Home): Storgatan 1, 111 22 Stockholm, Sweden"},
         "",
         0},
        {"Google's older export: several values in one cell, the home address's city before the first's",
         kGoogleOlder,
         {{"Given Name", "Sam"},
          {"Family Name", "Hill"},
          {"Phone 1 - Type", "Mobile"},
          {"Phone 1 - Value", "+1 555 0100 ::: +1 555 0199"},
          {"Phone 2 - Type", "Work"},
          {"Phone 2 - Value", "+1 555 0150"},
          {"Address 1 - Type", "Work"},
          {"Address 1 - City", "Boston"},
          {"Address 2 - Type", "Home"},
          {"Address 2 - Street", "4 Elm St"},
          {"Address 2 - City", "Salem"},
          {"Organization 1 - Name", "Acme ::: Globex"},
          {"Organization 1 - Title", "CTO"},
          {"Website 1 - Type", "Blog"},
          {"Website 1 - Value", "https://sam.example.net"}},
         {"Sam", "Hill", -1, 0, 0, 0, "Salem", "CTO, Acme",
          "Phone (Mobile): +1 555 0100\nPhone (Mobile): +1 555 0199\nPhone (Work): +1 555 0150\n"
          "Address (Work): Boston\nAddress (Home): 4 Elm St, Salem\nOrganization: Globex\n"
          "Website (Blog): https://sam.example.net"},
         "",
         0},
        {"Google's older export: a name only in \"Name\", a gender of no known kind",
         kGoogleOlder,
         {{"Name", "Jean-Luc Picard"}, {"Gender", "captain"}},
         {"Jean-Luc", "Picard", 0, 0, 0, 0, "", "", "Gender: captain"},
         "gender",
         0},
        {"Google's current export: a birthday without a year, labels, a photograph's link, an organisation",
         kGoogle,
         {{"First Name", "Béa"},
          {"Middle Name", "Marie"},
          {"Last Name", "Lenoir"},
          {"Nickname", "Bibi"},
          {"Organization Name", "Acme"},
          {"Organization Title", "Engineer"},
          {"Organization Department", "R&D"},
          {"Birthday", "--05-04"},
          {"Photo", "https://lh3.googleusercontent.com/contacts/AbC123"},
          {"Labels", "* myContacts ::: * starred ::: Book club"},
          {"Phone 1 - Label", "* Mobile"},
          {"Phone 1 - Value", "+33 6 12 34 56 78"},
          {"Address 1 - Label", "Work"},
          {"Address 1 - Formatted", "\"3 quai Saint-Vincent\n69001 Lyon\nFrance\""},
          {"Address 1 - City", "Lyon"},
          {"Event 1 - Label", "Anniversary"},
          {"Event 1 - Value", "2015-06-20"},
          {"Custom Field 1 - Label", "Tea"},
          {"Custom Field 1 - Value", "Earl Grey"}},
         {"Béa Marie", "Lenoir", -1, 4, 5, 0, "Lyon", "Engineer, Acme",
          "Nickname: Bibi\nDepartment: R&D\n"
          "Photo: https://lh3.googleusercontent.com/contacts/AbC123\nLabels: starred, Book club\n"
          "Phone (Mobile): +33 6 12 34 56 78\nAddress (Work): 3 quai Saint-Vincent, 69001 Lyon, France\n"
          "Event (Anniversary): 2015-06-20\nTea: Earl Grey"},
         "",
         0},
        {"Google's current export: a note over lines with quotes in it, a name only in \"File As\"",
         kGoogle,
         {{"File As", "Ola Nordmann"},
          {"Notes", "\"Met at \"\"Café Nord\"\", 2019.\n\nLikes tea, no sugar.\n\""},
          {"E-mail 1 - Label", "* Other"},
          {"E-mail 1 - Value", "ola@example.no ::: ola.nordmann@example.com"}},
         {"Ola", "Nordmann", -1, 0, 0, 0, "", "",
          "Notes: Met at \"Café Nord\", 2019.\n\nLikes tea, no sugar.\nE-mail (Other): ola@example.no\n"
          "E-mail (Other): ola.nordmann@example.com"},
         "",
         0},
        {"Google's current export: a row with fewer cells than the header",
         kGoogle,
         {{"First Name", "Ann"}, {"Last Name", "Lee"}},
         {"Ann", "Lee", -1, 0, 0, 0, "", "", ""},
         "cells",
         3},
        {"Outlook in Windows-1252: accents, the home city before the business one, Outlook's defaults and "
         "derived columns left out",
         kOutlook,
         {{"First Name", "Ren\xe9"},
          {"Last Name", "Dupr\xe9"},
          {"Company", "Soci\xe9t\xe9 G\xe9n\xe9rale"},
          {"Job Title", "Directeur"},
          {"Business Street", "12 rue de la Paix"},
          {"Business City", "Paris"},
          {"Business Postal Code", "75002"},
          {"Business Country/Region", "France"},
          {"Home City", "Montr\xe9"
                        "al"},
          {"Mobile Phone", "+33 6 12 34 56 78"},
          {"Birthday", "5/4/1990"},
          {"Gender", "Male"},
          {"E-mail Address", "rene@example.fr"},
          {"E-mail Type", "SMTP"},
          {"E-mail Display Name", "Ren\xe9 Dupr\xe9 (rene@example.fr)"},
          {"Initials", "R.D."},
          {"Notes", "\"Caf\xe9 au lait\r\nsans sucre\""}},
         {"René", "Dupré", 1, 4, 5, 1990, "Montréal", "Directeur, Société Générale",
          "Address (Business): 12 rue de la Paix, Paris, 75002, France\nAddress (Home): Montréal\n"
          "Phone (Mobile): +33 6 12 34 56 78\nE-mail: rene@example.fr\nNotes: Café au lait\nsans sucre"},
         "",
         0},
        {"Outlook: no birthday, a business city alone, a title alone, a web page",
         kOutlook,
         {{"Title", "Dr."},
          {"First Name", "Mary"},
          {"Middle Name", "Ann"},
          {"Last Name", "Smith"},
          {"Job Title", "Surgeon"},
          {"Other City", "Leeds"},
          {"Business City", "York"},
          {"Initials", "M.A.S."},
          {"Web Page", "https://example.org/mary"}},
         {"Mary Ann", "Smith", 0, 0, 0, 0, "York", "Surgeon",
          "Name prefix: Dr.\nAddress (Business): York\nAddress (Other): Leeds\n"
          "Website: https://example.org/mary"},
         "",
         0},
        {"Outlook: a birthday written as Google writes it, another date kept whole",
         kOutlook,
         {{"First Name", "Kai"}, {"Last Name", "Berg"}, {"Birthday", "1985-12-31"}, {"Anniversary", "31/12/2010"}},
         {"Kai", "Berg", 0, 31, 12, 1985, "", "", "Anniversary: 31/12/2010"},
         "",
         0},
        {"Outlook: a birthday that is no date is kept in the note",
         kOutlook,
         {{"First Name", "Kai"}, {"Last Name", "Berg"}, {"Birthday", "13/31/1985"}},
         {"Kai", "Berg", 0, 0, 0, 0, "", "", "Birthday: 13/31/1985"},
         "birthday",
         0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = fileOf(c);
        if (c.header == kGoogleOlder) bytes.insert(0, "\xEF\xBB\xBF");
        ASSERT_TRUE(looksLikeContactsCsv(bytes));
        const Expected<ContactFile> file = readContactsCsv(bytes);
        ASSERT_TRUE(file.ok()) << file.message();
        ASSERT_EQ(file->cards.size(), 1u);
        const ContactCard& got = file->cards[0];
        EXPECT_EQ(got.where, "row 2");
        EXPECT_EQ(got.uid, "");
        EXPECT_EQ(got.firstNames, c.card.firstNames);
        EXPECT_EQ(got.lastName, c.card.lastName);
        EXPECT_EQ(got.gender, c.card.gender);
        EXPECT_EQ(got.birthDay, c.card.birthDay);
        EXPECT_EQ(got.birthMonth, c.card.birthMonth);
        EXPECT_EQ(got.birthYear, c.card.birthYear);
        EXPECT_EQ(got.location, c.card.location);
        EXPECT_EQ(got.work, c.card.work);
        EXPECT_EQ(got.photo, "");
        EXPECT_EQ(got.rest, c.card.rest);
        if (c.about.empty()) {
            EXPECT_TRUE(got.told.empty()) << got.told.front();
        } else {
            ASSERT_EQ(got.told.size(), 1u);
            EXPECT_NE(got.told[0].find(c.about), std::string::npos) << got.told[0];
        }
    }
}

TEST(ContactsCsv, RowsAreCountedAsRecordsAndBlankOnesGiveNoCard) {
    // LF line ends, a note over two lines, a blank line, a row wider than the header, no line end at the end.
    const std::string bytes = "First Name,Last Name,Labels,Notes\n"
                              "Ann,Lee,,\"one\ntwo\"\n"
                              "\n"
                              ",,,\n"
                              "Bo,Ek,,,extra";
    const Expected<ContactFile> file = readContactsCsv(bytes);
    ASSERT_TRUE(file.ok()) << file.message();
    ASSERT_EQ(file->cards.size(), 2u);
    EXPECT_EQ(file->cards[0].where, "row 2");
    EXPECT_EQ(file->cards[0].rest, "Notes: one\ntwo");
    EXPECT_EQ(file->cards[1].where, "row 5");
    EXPECT_EQ(file->cards[1].rest, "Unnamed column 5: extra");
    ASSERT_EQ(file->cards[1].told.size(), 1u);
    EXPECT_TRUE(file->told.empty());
}

TEST(ContactsCsv, WhatIsNoContactsFileIsRefused) {
    const std::string_view notContacts[] = {
        "a,b,c\n1,2,3\n",
        "",
        // The tool's own export.
        "slot,maintained.day,maintained.month,maintained.year,photoPath,firstNames,lastName,gender\r\n"
        "0,1,2,2020,,Ann,Lee,2\r\n",
        std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\"", 19),
    };
    for (std::string_view bytes : notContacts) {
        EXPECT_FALSE(looksLikeContactsCsv(bytes));
        const Expected<ContactFile> file = readContactsCsv(bytes);
        EXPECT_EQ(file.kind(), Fault::Invalid);
        EXPECT_NE(file.message().find("Google Contacts or Outlook"), std::string::npos) << file.message();
    }
    // A quote never closed: the row it opens in is named.
    const Expected<ContactFile> open = readContactsCsv("First Name,Last Name,Labels\nAnn,Lee,\nBo,\"Ek,\n");
    EXPECT_EQ(open.kind(), Fault::Invalid);
    EXPECT_NE(open.message().find("row 3"), std::string::npos) << open.message();
}

// UTF-16 with its byte order mark, in the order it gives.
std::string utf16Of(std::u16string_view text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

TEST(ContactsCsv, EachCharsetIsReadForTheWholeFile) {
    const struct {
        const char* what;
        std::string bytes;
        std::string_view firstNames, lastName, rest;
        std::size_t toldOfFile;
    } cases[] = {
        {"UTF-16, little end first, a character beyond the first plane",
         utf16Of(u"First Name,Last Name,Labels\r\nZoë,Ångström,🙂\r\n", true), "Zoë", "Ångström", "Labels: 🙂",
         0},
        {"UTF-16, big end first", utf16Of(u"First Name,Last Name,Labels\nZoë,Ångström,\n", false), "Zoë", "Ångström",
         "", 0},
        // "Ã©" is valid UTF-8 alone, but in a file that is not UTF-8 it is two Windows-1252 characters.
        {"Windows-1252 with a cell that would be UTF-8", "First Name,Last Name,Labels\r\n\xc3\xa9,Ren\xe9,\r\n", "Ã©",
         "René", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(looksLikeContactsCsv(c.bytes));
        const Expected<ContactFile> file = readContactsCsv(c.bytes);
        ASSERT_TRUE(file.ok()) << file.message();
        ASSERT_EQ(file->cards.size(), 1u);
        EXPECT_EQ(file->cards[0].firstNames, c.firstNames);
        EXPECT_EQ(file->cards[0].lastName, c.lastName);
        EXPECT_EQ(file->cards[0].rest, c.rest);
        EXPECT_EQ(file->told.size(), c.toldOfFile);
    }
}

} // namespace
} // namespace qm
