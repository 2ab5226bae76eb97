// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A person as a phone or a mail program exports them (a vCard, a row of a contacts CSV), read into what a
// profile can take and what it cannot. Every text is UTF-8 here, whatever the file's charset was: the workspace
// stores it as a typed text is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ContactCard {
    std::string where; // where it is in its file, for a person: "card 3 (line 41)", "row 7"
    std::string uid;   // vCard's UID; empty when it has none (a CSV row has none)

    std::string firstNames;   // N's given and additional names, joined by a blank; else FN before its last blank
    std::string lastName;     // N's family name; else FN's last word (FN split at its last blank)
    std::int32_t gender = -1; // kGenderNames' index (1 male, 2 female, 0 unknown: vCard's O, N and U); -1: not given

    // The birthday: each part 0 when not known (a birthday without a year keeps its day and month).
    std::int32_t birthDay = 0, birthMonth = 0, birthYear = 0;
    std::string location;   // the home address's city (else the first address's)
    std::string birthPlace; // BIRTHPLACE
    std::string work;       // ORG and TITLE, as "Title, Organisation" (either alone when the other is missing)

    // The photograph as the file gave it, decoded from base64 or a data: URI: the image's own bytes (JPEG, PNG,
    // GIF, ...). Empty when there is none; a photograph given only as a link to elsewhere is not fetched (it
    // goes to `rest`).
    std::string photo;

    // Everything the profile has no field for, whole, one "Label: value" line each (telephones, e-mail
    // addresses, the rest of the addresses, web addresses, nicknames, other dates, the card's NOTE), in the
    // card's order. It becomes the note of the profile's first entry, so that nothing of a card is lost.
    std::string rest;

    // What reading the card changed or could not take, for a person: "an unknown charset ISO-2022-JP was read as
    // UTF-8", "a birthday 1990-13-45 is no date". The card is still imported.
    std::vector<std::string> told;
};

// What a contacts file gave: its cards, in order, and what was told of the file as a whole (a card that was
// no card at all, with where it is; lines that belong to no card).
struct ContactFile {
    std::vector<ContactCard> cards;
    std::vector<std::string> told;
};

} // namespace qm
