// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture of a profile and its journal: the ten dimensions as diverging bars, each dimension's lean over
// time from the journal, and the sensory shares as one bar. Drawn once, on a canvas that Qt (a painter) or
// Windows (a device context) provides.
#include "journal/Journal.h"
#include "model/ProfileRecord.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// Where the journal window draws the picture, in dialog units: the room its template leaves beside the list.
inline constexpr int kPictureLeft = 210, kPictureTop = 5, kPictureWidth = 145, kPictureHeight = 170;
// The picture's texts are this share of the dialog's font, in hundredths.
inline constexpr int kPictureFontPercent = 85;

// A rectangle in pixels; right and bottom are inside it, and its middle row is (top + bottom) / 2.
struct PictureBox {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width - 1; }
    int bottom() const { return top + height - 1; }
    int middleY() const { return (top + bottom()) / 2; }
};

struct PictureColour {
    std::uint8_t red = 0, green = 0, blue = 0;
};

class PictureCanvas {
public:
    virtual ~PictureCanvas() = default;
    virtual void fill(const PictureBox& box, PictureColour colour) = 0;
    virtual void line(int x1, int y1, int x2, int y2, PictureColour colour) = 0;
    virtual void outline(const PictureBox& box, PictureColour colour) = 0;
    virtual void polyline(const std::vector<std::pair<double, double>>& points, PictureColour colour, double width) = 0;
    // One line of text in the box, at its left edge: centred in its height, or at its top.
    enum class Align { LeftMiddle, LeftTop };
    virtual void text(const PictureBox& box, std::string_view utf8, Align align, PictureColour colour) = 0;
    // What a text takes in the canvas's font, in pixels: its width, and the height of a line. The picture is
    // laid out by them, so that no label is cut at any font or scale.
    virtual int textWidth(std::string_view utf8) = 0;
    virtual int lineHeight() = 0;
};

// The picture of the profile and its journal (newest first), drawn into `area`: the labels in a column as wide
// as the widest (or each above its row when that column would leave the bars too little room), the sensory
// legend wrapped to the width; a dimension's lean over time from its second observation in the journal on.
void paintProfilePicture(PictureCanvas& p, const PictureBox& area, const ProfileRecord& r,
                         const std::vector<JournalEntry>& newestFirst);

} // namespace qm
