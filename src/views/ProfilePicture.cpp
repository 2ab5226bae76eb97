// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ProfilePicture.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace qm {

namespace {

constexpr PictureColour kFirstSide{52, 101, 164}, kSecondSide{204, 102, 0}, kInk{40, 40, 40}, kGrid{200, 200, 200},
    kWhite{255, 255, 255};

// The counters' values after each journal entry that changed one, oldest first: (counter, value). An entry
// the journal could not read, or whose value is not a whole 32-bit number, says nothing of the lean.
struct Point {
    std::string counter;
    std::int32_t value;
};
std::vector<Point> counterHistory(const std::vector<JournalEntry>& newestFirst) {
    std::vector<Point> out;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        if (it->damaged || !it->what.ends_with("Score") ||
            (it->kind != EntryKind::Scored && it->kind != EntryKind::Reset && it->kind != EntryKind::Undone &&
             it->kind != EntryKind::Edited))
            continue;
        if (const std::optional<std::int32_t> value = parseStrictInt(it->after)) out.push_back({it->what, *value});
    }
    return out;
}

} // namespace

void paintProfilePicture(PictureCanvas& p, const PictureBox& area, const ProfileRecord& r,
                         const std::vector<JournalEntry>& newestFirst) {
    p.fill(area, kWhite);
    const int rows = static_cast<int>(kMetaDimensions.size());
    const int sensoryHeight = area.height / 7;
    const int rowHeight = (area.height - sensoryHeight - 8) / rows;
    const int labelWidth = area.width * 37 / 100, barWidth = area.width * 35 / 100;
    const int trendLeft = area.left + labelWidth + barWidth + 6, trendWidth = area.right() - trendLeft - 2;
    std::int32_t most = 1;
    for (const MetaDimension& d : kMetaDimensions)
        most = std::max({most, r.*(d.firstCounter), r.*(d.secondCounter)});

    const std::vector<Point> history = counterHistory(newestFirst);
    for (int i = 0; i < rows; ++i) {
        const MetaDimension& d = kMetaDimensions[static_cast<std::size_t>(i)];
        const PictureBox row{area.left, area.top + 4 + i * rowHeight, area.width, rowHeight};
        p.text({row.left + 2, row.top, labelWidth - 4, row.height}, d.label, PictureCanvas::Align::LeftMiddle, kInk);
        // Diverging bars: the first option's count to the left of the middle, the second's to the right.
        const int middle = row.left + labelWidth + barWidth / 2, half = barWidth / 2 - 2;
        const int h = std::max(3, row.height * 6 / 10), y = row.middleY() - h / 2;
        const int left = static_cast<int>(std::int64_t(half) * r.*(d.firstCounter) / most);
        const int right = static_cast<int>(std::int64_t(half) * r.*(d.secondCounter) / most);
        p.fill({middle - left, y, left, h}, kFirstSide);
        p.fill({middle, y, right, h}, kSecondSide);
        p.line(middle, row.top + 1, middle, row.bottom() - 1, kGrid);
        // The lean over time: first minus second after each observation, from the journal.
        if (trendWidth > 10 && !history.empty()) {
            const std::string first(fieldOf(d.firstCounter).name), second(fieldOf(d.secondCounter).name);
            // In 64 bits: the difference of two 32-bit values, and its size, always fit.
            std::map<std::string, std::int64_t> value;
            std::vector<std::int64_t> leans;
            for (const Point& pt : history) {
                value[pt.counter] = pt.value;
                if (pt.counter == first || pt.counter == second) leans.push_back(value[first] - value[second]);
            }
            if (leans.size() >= 2) {
                std::int64_t extent = 1;
                for (std::int64_t l : leans)
                    extent = std::max(extent, l < 0 ? -l : l);
                std::vector<std::pair<double, double>> points;
                for (std::size_t k = 0; k < leans.size(); ++k)
                    points.emplace_back(trendLeft + double(trendWidth) * double(k) / double(leans.size() - 1),
                                        row.middleY() - double(leans[k]) / double(extent) * (row.height / 2.0 - 2));
                p.line(trendLeft, row.middleY(), trendLeft + trendWidth, row.middleY(), kGrid);
                p.polyline(points, leans.back() >= 0 ? kFirstSide : kSecondSide, 1.5);
            }
        }
    }
    // The sensory shares as one bar split in three.
    const std::array<double, 3> shares = sensoryShares(r);
    const PictureBox bar{area.left + 4, area.bottom() - sensoryHeight + 4, area.width - 8, sensoryHeight / 2};
    constexpr PictureColour colours[3] = {{115, 210, 22}, {117, 80, 123}, {193, 125, 17}};
    int x = bar.left;
    for (std::size_t k = 0; k < 3; ++k) {
        const int w = static_cast<int>(std::lround(bar.width * shares[k] / 100.0));
        p.fill({x, bar.top, w, bar.height}, colours[k]);
        x += w;
    }
    p.outline(bar, kGrid);
    std::string legend;
    for (std::size_t k = 0; k < 3; ++k) {
        char share[32];
        std::snprintf(share, sizeof share, " %.0f%%  ", shares[k]);
        legend += std::string(kSensoryCounters[k].label) + share;
    }
    while (!legend.empty() && legend.back() == ' ')
        legend.pop_back();
    p.text({bar.left, bar.bottom() + 1, bar.width, sensoryHeight / 2}, legend, PictureCanvas::Align::LeftTop, kInk);
}

} // namespace qm
