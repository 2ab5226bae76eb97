// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing people in from a phone or another program: each card of a contacts file planned (added, updated, or
// skipped and why) before anything changes, then brought in as one change of the journal, which can be taken back
// whole. The words of a plan are the same in the window and the tool.
#include "base/Status.h"
#include "contacts/ContactCard.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A card's photograph made into the bytes of the sheet's photograph file (a bitmap of the sheet's size), by the
// platform's image readers, which the front end gives.
using PhotoMaker = std::function<Expected<std::string>(std::string_view encoded)>;

// The folder the sheet reads photographs from, relative to the data folder, and the largest photograph a card
// may carry (its image's bytes): a larger one is left out and told.
inline constexpr std::string_view kImagesFolder = "images";
inline constexpr std::size_t kLargestCardPhoto = std::size_t{16} << 20;

enum class CardAction { Add, Update, Skip };
// "add", "update", "skip": the words of a plan's line.
std::string_view actionName(CardAction action);

struct CardPlan {
    std::string where; // the card's place in its file: "card 3 (line 41)", "row 7"
    std::string name;  // its names as a person reads them (UTF-8); "(no name)" when it has none
    CardAction action = CardAction::Skip;
    std::string why;                  // a skip's reason ("already here", "no last name", ...)
    std::int32_t slot = -1;           // the profile it updates, or that is already here; -1 for none
    std::vector<std::string> changes; // an update's facts that differ: "Work: Acme → Globex"
    std::vector<std::string> told;    // what its reading changed or left out, and texts fitted to their field
};

struct ImportPlan {
    std::vector<CardPlan> cards;
    std::vector<std::string> told; // of the file as a whole
    std::size_t count(CardAction action) const;
    // Whether a card was brought in otherwise than given, or could not be (told, or skipped for a reason other
    // than being here already): the tool's import then exits 1, as a JSON import with values fitted does.
    bool notAsGiven() const;
};

struct ImportOptions {
    bool update = false; // a card already here brings its facts that differ, rather than being skipped
    PhotoMaker photos;   // none: photographs are left out, and told
};

// The newest import that is not taken back; batch 0 when there is none.
struct ImportSummary {
    std::int64_t batch = 0;
    std::string time; // the journal's time of its first entry
    std::size_t added = 0, updated = 0;
    // Once taken back: the photographs it wrote that could not be removed, each with why.
    std::vector<std::string> photosLeft;
};

// A card's names as a profile's: case and accents set aside (and marks between words), as a person sees the same
// name ("José Müller" is "jose muller").
std::string sameNameKey(std::string_view firstNames, std::string_view lastName);

} // namespace qm
