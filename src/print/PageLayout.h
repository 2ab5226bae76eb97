// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the printout puts things, in printer device pixels: the photograph top left, the general facts and
// the classification to its right, work, education and goals below it. Shared by every printing device.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr int kPrintPhotoScale = 8;   // device pixels per photograph pixel
inline constexpr int kPrintMargin = 60;      // from the top and left page edges
inline constexpr int kPrintGap = 45;         // between the photograph and each text box
inline constexpr int kPrintFontHeight = 130; // the printing font's cell height (ascent + descent): the line pitch
inline constexpr double kPrintFontWidthFactor = 0.4;
inline constexpr int kPrintPhotoWidth = 199, kPrintPhotoHeight = 174;
inline constexpr std::string_view kPrintFontFace = "Tahoma";
inline constexpr std::string_view kPrinterFailureMessage =
    "Please check that printer is plugged in and/or setup correctly.";

// "FIRST LAST's Psychological Profile", at most 255 bytes, never cut inside a character.
std::string printJobName(std::string_view firstNames, std::string_view lastName);

// A rectangle with its right and bottom edges inside it.
struct PageBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool operator==(const PageBox&) const = default;
};

// The page's three places on a page of this size, and what is drawn in the two text boxes: the side text
// whole (the box's edges clip it: a fixed cut would drop the classification after long general facts), the
// lower text cut to the buffer it is built in (511 bytes).
struct PageLayout {
    PageBox photo, side, lower;
    std::string sideText, lowerText;
};
// W and V: the page's width and height in device pixels.
PageLayout pageLayout(int W, int V, const std::string& general, const std::string& classification,
                      const std::string& lower);

// The width of one line of text in device pixels, as the device will draw it.
using TextMeasure = std::function<int(std::string_view)>;
// The text with a line feed added wherever a line would be wider than `width`: at a blank where one fits, else
// between two characters of a word wider than the line. The line feeds it had stay; a line's carriage return
// is dropped.
std::string wrapToWidth(std::string_view text, int width, const TextMeasure& measure);

} // namespace qm
