// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brief's printed page: one page, the photograph top left where there is one, the names as its heading
// beside it, then the brief's sections (model/Brief.h), each heading set apart by a rule, every line wrapped at
// blanks to the width it has. What does not fit ends in a last line that counts what was left out. The layout
// is a plain function of the page's size and a measure of text, so that a test checks it with a measure of its
// own; printBrief draws it on any PrintDevice (a printer, a PDF file, the window's image).
#include "model/Brief.h"
#include "print/Printout.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct BriefPage {
    std::string firstNames, lastName; // UTF-8
    std::vector<BriefSection> sections;
    std::optional<PagePicture> photo; // the sheet's photograph (its top-left 199 x 174 pixels), none without one
};
// The page of a brief, its photograph as given (the sheet's, or read from its file by the caller).
BriefPage briefPageOf(const Brief& brief, std::optional<PagePicture> photo);

// The page's three fonts, in the printing face.
enum class BriefFont { Names, Heading, Body };
struct BriefFontSize {
    int height = 0, averageWidth = 0; // device pixels: the cell (the line pitch) and an average character
};
// Sized in proportion to the page's width, so that the page looks the same at any resolution: a printer's,
// a 600-dpi PDF's, or the window's small image.
BriefFontSize briefFontSize(BriefFont font, int pageWidth);

// The width of one line in one of the fonts, as the device draws it.
using BriefMeasure = std::function<int(BriefFont, std::string_view)>;

struct BriefLine {
    BriefFont font = BriefFont::Body;
    PageBox box; // its cell: drawn from its top-left corner, clipped to it
    std::string text;
};
struct BriefLayout {
    std::optional<PageBox> photo;
    std::vector<BriefLine> lines; // top to bottom; the last is "… N more lines" when leftOut > 0
    std::vector<PageBox> rules;   // under each heading drawn
    int leftOut = 0;              // the lines (as wrapped) that did not fit
    int bottom = 0;               // the lowest pixel row anything may take: one margin above the page's edge
};
BriefLayout briefLayout(const BriefPage& page, PageSize size, const BriefMeasure& measure);

// "… 14 more lines", "… 1 more line".
std::string moreLinesText(int count);

// "FIRST LAST's Brief", at most 255 bytes, never cut inside a character.
std::string briefJobName(std::string_view firstNames, std::string_view lastName);

// Prints the page, as printSheet prints the sheet: every step's refusal is the result's status. `drawn`, when
// given, gets the layout drawn.
PrintResult printBrief(const BriefPage& page, PrintDevice& device, BriefLayout* drawn = nullptr);

} // namespace qm
