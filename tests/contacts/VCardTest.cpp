// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/VCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

const std::string kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11); // base64 /9j/4AAQSkZJRgA=
const std::string kPng("\x89PNG\r\n\x1A\n", 8);                  // base64 iVBORw0KGgo=

// Each member has an initializer, so that a case names only the fields it expects filled.
struct Want {
    std::string firstNames{}, lastName{};
    int gender = -1;
    int day = 0, month = 0, year = 0;
    std::string location{}, birthPlace{}, work{}, photo{}, uid{}, rest{};
    std::vector<std::string> told{};
};

struct CardCase {
    const char* what;
    std::string file;
    Want want;
};

void expectCard(const ContactCard& c, const Want& w) {
    EXPECT_EQ(c.firstNames, w.firstNames);
    EXPECT_EQ(c.lastName, w.lastName);
    EXPECT_EQ(c.gender, w.gender);
    EXPECT_EQ(c.birthDay, w.day);
    EXPECT_EQ(c.birthMonth, w.month);
    EXPECT_EQ(c.birthYear, w.year);
    EXPECT_EQ(c.location, w.location);
    EXPECT_EQ(c.birthPlace, w.birthPlace);
    EXPECT_EQ(c.work, w.work);
    EXPECT_EQ(c.photo, w.photo);
    EXPECT_EQ(c.uid, w.uid);
    EXPECT_EQ(c.rest, w.rest);
    EXPECT_EQ(c.told, w.told);
}

// Cards as the programs that people import from write them, and the edge cases their files have.
TEST(VCard, ReadsTheCardsOfPhonesAndMailPrograms) {
    const CardCase cases[] = {
        {"Android's export: 2.1, quoted-printable UTF-8 with soft line breaks, bare types, Android's own rows "
         "(a nickname, a spouse), a base64 photograph folded and ended by an empty line",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n"
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=85berg;Bj=C3=B6rn;Erik;;\r\n"
         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Bj=C3=B6rn Erik =C3=85berg\r\n"
         "TEL;CELL:+46 70 123 45 67\r\n"
         "TEL;HOME;VOICE:08-123 45\r\n"
         "EMAIL;HOME:bjorn@example.se\r\n"
         "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Storgatan 1;G=C3=B6teborg;;411 01;Sverige\r\n"
         "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Met at the conference.=0AAsk about the =\r\n"
         "boat\\;too.\r\n"
         "BDAY:1985-03-17\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Bjorre;1;;;;;;;;;;;;;\r\n"
         "X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Karin;14;;;;;;;;;;;;;\r\n"
         "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQ\r\n"
         "  SkZJRgA=\r\n"
         "\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Björn Erik",
          .lastName = "Åberg",
          .day = 17,
          .month = 3,
          .year = 1985,
          .location = "Göteborg",
          .photo = kJpeg,
          .rest = "Telephone (cell): +46 70 123 45 67\n"
                  "Telephone (home, voice): 08-123 45\n"
                  "E-mail (home): bjorn@example.se\n"
                  "Address (home): Storgatan 1, Göteborg, 411 01, Sverige\n"
                  "Note: Met at the conference.\nAsk about the boat;too.\n"
                  "Nickname: Bjorre\n"
                  "Related name (spouse): Karin"}},
        {"The iPhone's and macOS's export: 3.0, grouped properties labelled by X-ABLabel, X-ABUID, a birthday in "
         "1604 (no year), a base64 photograph, a full name that says more than N",
         "BEGIN:VCARD\r\nVERSION:3.0\r\n"
         "PRODID:-//Apple Inc.//iPhone OS 17.1//EN\r\n"
         "N:Lee;Ann;Marie;Dr.;\r\n"
         "FN:Dr. Ann Marie Lee\r\n"
         "ORG:Acme Corp;Research\r\n"
         "TITLE:Chemist\r\n"
         "EMAIL;type=INTERNET;type=HOME;type=pref:ann@example.com\r\n"
         "TEL;type=CELL;type=VOICE;type=pref:+1 (555) 010-0101\r\n"
         "item1.ADR;type=WORK:;;1 Infinite Loop;Cupertino;CA;95014;United States\r\n"
         "item1.X-ABADR:us\r\n"
         "item2.ADR;type=HOME:;;12 Elm St\\nApt 4;Springfield;IL;62701;United States\r\n"
         "item3.URL;type=pref:https://example.com/ann\r\n"
         "item3.X-ABLabel:_$!<HomePage>!$_\r\n"
         "item4.X-ABDATE;type=pref:2010-06-12\r\n"
         "item4.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "item5.X-ABRELATEDNAMES:Sam Lee\r\n"
         "item5.X-ABLabel:_$!<Spouse>!$_\r\n"
         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-05-04\r\n"
         "X-ABUID:8E0D3B0A-6E1C-4A0B-9C9B-2F5A3E1D7C11:ABPerson\r\n"
         "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n"
         " SkZJRgA=\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Ann Marie",
          .lastName = "Lee",
          .day = 4,
          .month = 5,
          .location = "Springfield",
          .work = "Chemist, Acme Corp, Research",
          .photo = kJpeg,
          .uid = "8E0D3B0A-6E1C-4A0B-9C9B-2F5A3E1D7C11:ABPerson",
          .rest = "Full name: Dr. Ann Marie Lee\n"
                  "E-mail (home, preferred): ann@example.com\n"
                  "Telephone (cell, voice, preferred): +1 (555) 010-0101\n"
                  "Address (work): 1 Infinite Loop, Cupertino, CA, 95014, United States\n"
                  "Address (home): 12 Elm St, Apt 4, Springfield, IL, 62701, United States\n"
                  "Web (preferred, home page): https://example.com/ann\n"
                  "Date (preferred, anniversary): 2010-06-12\n"
                  "Related name (spouse): Sam Lee"}},
        {"Google Contacts' export: 3.0, escaped colons in links, a custom label, a photograph as a link",
         "BEGIN:VCARD\r\nVERSION:3.0\r\n"
         "FN:Carlos Pérez\r\n"
         "N:Pérez;Carlos;;;\r\n"
         "NICKNAME:Charlie\r\n"
         "EMAIL;TYPE=INTERNET;TYPE=WORK:carlos@example.org\r\n"
         "TEL;TYPE=CELL:+34 600 000 000\r\n"
         "ADR;TYPE=HOME:;;Calle Mayor 5;Madrid;;28013;España\r\n"
         "BDAY:1978-09-21\r\n"
         "ORG:Ejemplo S.A.\r\n"
         "TITLE:Director\r\n"
         "item1.URL:http\\://carlos.example.org\r\n"
         "item1.X-ABLabel:blog\r\n"
         "NOTE:Prefers e-mail\\, not calls.\\nSpeaks English.\r\n"
         "CATEGORIES:myContacts,Friends\r\n"
         "PHOTO:https://lh3.googleusercontent.com/a/photo.jpg\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Carlos",
          .lastName = "Pérez",
          .day = 21,
          .month = 9,
          .year = 1978,
          .location = "Madrid",
          .work = "Director, Ejemplo S.A.",
          .rest = "Nickname: Charlie\n"
                  "E-mail (work): carlos@example.org\n"
                  "Telephone (cell): +34 600 000 000\n"
                  "Address (home): Calle Mayor 5, Madrid, 28013, España\n"
                  "Web (blog): http://carlos.example.org\n"
                  "Note: Prefers e-mail, not calls.\nSpeaks English.\n"
                  "Categories: myContacts,Friends\n"
                  "Photo: https://lh3.googleusercontent.com/a/photo.jpg"}},
        {"Outlook's vCard: 2.1, Windows-1252 quoted-printable, a work address only, Outlook's gender number",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n"
         "N;LANGUAGE=de;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\r\n"
         "FN;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
         "ORG:Contoso GmbH;Vertrieb\r\n"
         "TITLE:Leiter\r\n"
         "TEL;WORK;VOICE:+49 30 1234567\r\n"
         "TEL;WORK;FAX:+49 30 1234568\r\n"
         "ADR;WORK;PREF;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:;;Stra=DFe 1;M=FCnchen;;80331;Deutschland\r\n"
         "LABEL;WORK;PREF;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:Stra=DFe 1=0D=0AM=FCnchen 80331\r\n"
         "X-MS-OL-DEFAULT-POSTAL-ADDRESS:2\r\n"
         "EMAIL;PREF;INTERNET:juergen@contoso.example\r\n"
         "X-WAB-GENDER:2\r\n"
         "BDAY:19800229\r\n"
         "REV:20240101T120000Z\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Jürgen",
          .lastName = "Müller",
          .gender = 1,
          .day = 29,
          .month = 2,
          .year = 1980,
          .location = "München",
          .work = "Leiter, Contoso GmbH, Vertrieb",
          .rest = "Telephone (work, voice): +49 30 1234567\n"
                  "Telephone (work, fax): +49 30 1234568\n"
                  "Address (work, preferred): Straße 1, München, 80331, Deutschland\n"
                  "Address label (work, preferred): Straße 1, München 80331\n"
                  "X-MS-OL-DEFAULT-POSTAL-ADDRESS: 2\n"
                  "E-mail (preferred): juergen@contoso.example"}},
        {"Nextcloud (CardDAV): 4.0, GENDER, BIRTHPLACE, ANNIVERSARY, a tel: link, quoted types, a data: photograph",
         "BEGIN:VCARD\r\nVERSION:4.0\r\n"
         "PRODID:-//Sabre//Sabre VObject 4.5.4//EN\r\n"
         "UID:3f8e1c52-7b0a-4d6e-9a51-0c2d4e6f8a10\r\n"
         "FN:Chloé Dubois\r\n"
         "N:Dubois;Chloé;;;\r\n"
         "GENDER:F\r\n"
         "BDAY:19920229\r\n"
         "BIRTHPLACE:Lyon\\, France\r\n"
         "ANNIVERSARY:20150620\r\n"
         "TEL;TYPE=\"home,voice\";VALUE=uri:tel:+33-1-23-45-67-89\r\n"
         "EMAIL;TYPE=work;PREF=1:chloe@example.fr\r\n"
         "ADR;TYPE=home:;;5 rue de la République;Lyon;;69001;France\r\n"
         "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\n"
         "REV:20240101T000000Z\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Chloé",
          .lastName = "Dubois",
          .gender = 2,
          .day = 29,
          .month = 2,
          .year = 1992,
          .location = "Lyon",
          .birthPlace = "Lyon, France",
          .photo = kPng,
          .uid = "3f8e1c52-7b0a-4d6e-9a51-0c2d4e6f8a10",
          .rest = "Anniversary: 20150620\n"
                  "Telephone (home, voice): +33-1-23-45-67-89\n"
                  "E-mail (work, preferred): chloe@example.fr\n"
                  "Address (home): 5 rue de la République, Lyon, 69001, France"}},
        {"Thunderbird's export: 4.0, VALUE=DATE and VALUE=TEXT, a note of several lines",
         "BEGIN:VCARD\r\nVERSION:4.0\r\n"
         "EMAIL;PREF=1:ann@example.co.uk\r\n"
         "FN:Ann Lee\r\n"
         "N:Lee;Ann;;;\r\n"
         "BDAY;VALUE=DATE:19900504\r\n"
         "TEL;TYPE=cell;VALUE=TEXT:07700 900123\r\n"
         "NOTE:First line\\nSecond line\r\n"
         "UID:b7e2c0a4-1d3f-4e5a-8b6c-7d8e9f0a1b2c\r\n"
         "END:VCARD\r\n",
         {.firstNames = "Ann",
          .lastName = "Lee",
          .day = 4,
          .month = 5,
          .year = 1990,
          .uid = "b7e2c0a4-1d3f-4e5a-8b6c-7d8e9f0a1b2c",
          .rest = "E-mail (preferred): ann@example.co.uk\n"
                  "Telephone (cell): 07700 900123\n"
                  "Note: First line\nSecond line"}},
        {"Thunderbird's older export: lower-case names, LF only, VERSION last, no address type",
         "begin:vcard\nfn:Ann Lee\nn:Lee;Ann\norg:Example Ltd\nadr:;;1 High St;Oxford;;OX1 1AA;UK\n"
         "email;internet:ann@example.co.uk\ntitle:Editor\ntel;work:01865 000000\nx-mozilla-html:FALSE\n"
         "url:https://example.co.uk\nversion:2.1\nend:vcard\n",
         {.firstNames = "Ann",
          .lastName = "Lee",
          .location = "Oxford",
          .work = "Editor, Example Ltd",
          .rest = "Address: 1 High St, Oxford, OX1 1AA, UK\n"
                  "E-mail: ann@example.co.uk\n"
                  "Telephone (work): 01865 000000\n"
                  "X-MOZILLA-HTML: FALSE\n"
                  "Web: https://example.co.uk"}},
        {"a fold inside a UTF-8 character, a byte order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Martin;Zo\xC3\r\n \xAB;;;\r\nNOTE:a long no\r\n\tte\r\nEND:VCARD\r\n",
         {.firstNames = "Zoë", .lastName = "Martin", .rest = "Note: a long note"}},
        {"a quoted-printable soft line break inside a character",
         "BEGIN:VCARD\nVERSION:2.1\nN:Roe;Bo\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=\n=A9 au "
         "lait\nEND:VCARD\n",
         {.firstNames = "Bo", .lastName = "Roe", .rest = "Note: Café au lait"}},
        {"lone CR line ends",
         "BEGIN:VCARD\rVERSION:3.0\rN:Lee;Ann;;;\rTEL:123\rEND:VCARD\r",
         {.firstNames = "Ann", .lastName = "Lee", .rest = "Telephone: 123"}},
        {"8-bit text without a charset: Windows-1252 where it is no UTF-8, UTF-8 where it is",
         "BEGIN:VCARD\nVERSION:3.0\nN:M\xFCller;J\xFCrgen;;;\nNOTE:Caf\xC3\xA9\nEND:VCARD\n",
         {.firstNames = "Jürgen", .lastName = "Müller", .rest = "Note: Café"}},
        {"no N but FN, split at its last blank",
         "BEGIN:VCARD\nVERSION:3.0\nFN:Mary Ann Smith\nEND:VCARD\n",
         {.firstNames = "Mary Ann", .lastName = "Smith"}},
        {"2.1's agent given as a card inside the card",
         "BEGIN:VCARD\nVERSION:2.1\nN:Doe;Jane\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nFN:Al Smith\nTEL:2\nEND:VCARD\n"
         "TEL:1\nEND:VCARD\n",
         {.firstNames = "Jane", .lastName = "Doe", .rest = "Agent: Al Smith\nTelephone: 1"}},
        {"an unknown charset is read as UTF-8 and told",
         "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nNOTE;CHARSET=ISO-2022-JP:hello\nEND:VCARD\n",
         {.firstNames = "Ann",
          .lastName = "Lee",
          .rest = "Note: hello",
          .told = {"an unknown charset ISO-2022-JP was read as UTF-8"}}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(looksLikeVCard(c.file));
        const ContactFile file = readVCards(c.file);
        ASSERT_FALSE(file.cards.empty());
        EXPECT_EQ(file.told, std::vector<std::string>());
        expectCard(file.cards.front(), c.want);
    }
    // N's prefix, which the full name leaves out, is kept.
    const ContactFile named = readVCards("BEGIN:VCARD\nVERSION:3.0\nN:Smith;Jo;;Dr.;\nFN:Jo Smith\nTEL:1\nEND:VCARD\n");
    ASSERT_EQ(named.cards.size(), 1u);
    EXPECT_EQ(named.cards[0].rest, "Name: Dr. Jo Smith\nTelephone: 1");
}

struct PropertyCase {
    const char* property;
    Want want;
};

// One property of a 4.0 card named "Ann Lee": the forms of a birthday, a gender, a birthplace, a photograph's link.
TEST(VCard, ReadsEachFormOfABirthdayAGenderAndAPlace) {
    const PropertyCase cases[] = {
        {"BDAY:1990-05-04", {.day = 4, .month = 5, .year = 1990}},
        {"BDAY:19900504", {.day = 4, .month = 5, .year = 1990}},
        {"BDAY:1990-05-04T00:00:00Z", {.day = 4, .month = 5, .year = 1990}},
        {"BDAY:--0504", {.day = 4, .month = 5}},
        {"BDAY:--05-04", {.day = 4, .month = 5}},
        {"BDAY:--02-29", {.day = 29, .month = 2}},
        {"BDAY:1604-05-04", {.day = 4, .month = 5}},
        {"BDAY:1990-05", {.month = 5, .year = 1990}},
        {"BDAY:circa 1800",
         {.rest = "Birthday: circa 1800", .told = {"the birthday circa 1800 is no date: it is kept in the note"}}},
        {"BDAY:2001-02-29",
         {.rest = "Birthday: 2001-02-29", .told = {"the birthday 2001-02-29 is no date: it is kept in the note"}}},
        {"GENDER:M", {.gender = 1}},
        {"GENDER:U", {.gender = 0}},
        {"GENDER:O;non-binary", {.gender = 0, .rest = "Gender: other, non-binary"}},
        {"GENDER:;woman", {.rest = "Gender: woman"}},
        {"X-GENDER:Female", {.gender = 2}},
        {"BIRTHPLACE:Cluj\\, Romania", {.birthPlace = "Cluj, Romania"}},
        {"BIRTHPLACE:Region: Transylvania", {.birthPlace = "Region: Transylvania"}},
        {"BIRTHPLACE;VALUE=uri:geo:46.77,23.59", {.rest = "Birthplace: geo:46.77,23.59"}},
        {"PHOTO;VALUE=uri:http://example.com/a.jpg", {.rest = "Photo: http://example.com/a.jpg"}},
        {"PHOTO;MEDIATYPE=image/png:data:image/png;base64,iVBO\r\n Rw0KGgo=", {.photo = kPng}},
        {"item7.X-ABLabel:orphan", {.rest = "Label: orphan"}},
        {"X-CUSTOM-THING;TYPE=a:42", {.rest = "X-CUSTOM-THING (a): 42"}},
        {"ORG:;Unit only", {.work = "Unit only"}},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.property);
        const ContactFile file =
            readVCards(std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\n") + c.property + "\r\nEND:VCARD\r\n");
        ASSERT_EQ(file.cards.size(), 1u);
        Want want = c.want;
        want.firstNames = "Ann";
        want.lastName = "Lee";
        expectCard(file.cards[0], want);
    }
}

// Cards one after another, text between them that is none, cards without END: all read, the rest told by line.
TEST(VCard, ReadsAFileAsFarAsItGoesAndTellsWhatIsNoCard) {
    const ContactFile file = readVCards("\r\n"
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n"
                                        "This is no card\r\nnor: this\r\n\r\n"
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Roe\r\nTEL:1\r\n"
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Doe\r\n");
    ASSERT_EQ(file.cards.size(), 3u);
    EXPECT_EQ(file.cards[0].where, "card 1 (line 2)");
    EXPECT_EQ(file.cards[1].where, "card 2 (line 9)");
    EXPECT_EQ(file.cards[2].where, "card 3 (line 13)");
    EXPECT_EQ(file.cards[1].lastName, "Roe");
    EXPECT_EQ(file.cards[1].rest, "Telephone: 1");
    EXPECT_EQ(file.cards[2].firstNames, "Cy");
    EXPECT_EQ(file.told, (std::vector<std::string>{
                             "lines 6 to 7 belong to no card: they were left out",
                             "card 2 (line 9) has no END:VCARD: it was read up to line 12",
                             "card 3 (line 13) has no END:VCARD: it was read up to line 15",
                         }));

    const ContactFile empty = readVCards("");
    EXPECT_TRUE(empty.cards.empty());
    EXPECT_EQ(empty.told, std::vector<std::string>{"the file is empty"});
    EXPECT_FALSE(looksLikeVCard(""));
    EXPECT_FALSE(looksLikeVCard("FN:Ann Lee\r\n"));
    EXPECT_TRUE(looksLikeVCard("\xEF\xBB\xBF\r\n  \r\nbegin:vcard\r\n"));
    EXPECT_EQ(readVCards("FN:Ann Lee\r\n").told,
              (std::vector<std::string>{"line 1 belongs to no card: it was left out", "the file holds no card"}));
}

// A value folded into a million lines and a line of many megabytes are read whole, each in one pass.
TEST(VCard, ReadsHugeValuesWhole) {
    constexpr std::size_t kPieces = 1'000'000;
    std::string file = "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nNOTE:";
    for (std::size_t i = 0; i < kPieces; ++i)
        file += "x\n ";
    file += "\nX-LONG:" + std::string(8'000'000, 'y') + "\nEND:VCARD\n";
    const ContactFile read = readVCards(file);
    ASSERT_EQ(read.cards.size(), 1u);
    EXPECT_EQ(read.cards[0].rest, "Note: " + std::string(kPieces, 'x') + "\nX-LONG: " + std::string(8'000'000, 'y'));
}

} // namespace
} // namespace qm
