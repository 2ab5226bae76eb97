// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ProfilePicture.h"

#include "model/SheetText.h"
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

// The dimension's lean (first minus second) after each of its observations, oldest first; a counter the
// journal has not seen change yet counts as 0, as a new profile's does. In 64 bits: the difference of two
// 32-bit values always fits.
std::vector<std::int64_t> leansOf(const MetaDimension& d, const std::vector<Point>& history) {
    const std::string first(fieldOf(d.firstCounter).name), second(fieldOf(d.secondCounter).name);
    std::map<std::string, std::int64_t> value;
    std::vector<std::int64_t> leans;
    for (const Point& pt : history) {
        if (pt.counter != first && pt.counter != second) continue;
        value[pt.counter] = pt.value;
        leans.push_back(value[first] - value[second]);
    }
    return leans;
}

// Where the picture's parts go, from what its texts measure.
struct Layout {
    bool labelsAbove = false; // each label on a line of its own above its row's bars
    int labelWidth = 0;       // the labels' column, beside the bars
    int rowHeight = 0, rowsTop = 0;
    int barLeft = 0, barWidth = 0, trendLeft = 0, trendWidth = 0;
    int sensoryTop = 0, barHeight = 0;
    std::vector<std::pair<PictureBox, std::string>> legend;
};

constexpr int kGap = 4;

Layout layOut(PictureCanvas& p, const PictureBox& area, const std::array<double, 3>& shares) {
    Layout l;
    const int line = std::max(1, p.lineHeight());
    // The sensory legend: a swatch and "Visual 40%" for each, as many to a line as fit.
    const int swatch = line / 2 + kGap;
    std::vector<std::pair<int, std::string>> items;
    for (std::size_t k = 0; k < 3; ++k) {
        char share[32];
        std::snprintf(share, sizeof share, " %.0f%%", shares[k]);
        std::string item = std::string(kSensoryCounters[k].label) + share;
        items.emplace_back(p.textWidth(item), std::move(item));
    }
    const int legendWidth = area.width - 2 * kGap;
    std::vector<std::pair<int, int>> placed; // (x offset, line) of each item
    int x = 0, lines = 1;
    for (const auto& [width, text] : items) {
        if (x > 0 && x + swatch + width > legendWidth) {
            x = 0;
            ++lines;
        }
        placed.emplace_back(x + swatch, lines - 1);
        x += swatch + width + 3 * kGap;
    }
    l.barHeight = std::max(6, line * 2 / 3);
    const int sensoryHeight = kGap + l.barHeight + 2 + lines * line + 2;
    l.sensoryTop = area.bottom() + 1 - sensoryHeight + kGap;
    const int legendTop = l.sensoryTop + l.barHeight + 2;
    for (std::size_t k = 0; k < items.size(); ++k)
        l.legend.push_back(
            {{area.left + kGap + placed[k].first, legendTop + placed[k].second * line, items[k].first, line},
             items[k].second});

    l.rowsTop = area.top + kGap;
    const int rows = static_cast<int>(kMetaDimensions.size());
    l.rowHeight = std::max(1, (l.sensoryTop - kGap - l.rowsTop) / rows);
    int widest = 0;
    for (const MetaDimension& d : kMetaDimensions)
        widest = std::max(widest, p.textWidth(d.label));
    // Beside the bars while they keep at least half the width; else above them, if a row has room for a line.
    l.labelWidth = widest + 2 * kGap;
    l.labelsAbove = area.width - l.labelWidth < area.width / 2 && l.rowHeight >= line + 6;
    const int graphLeft = area.left + (l.labelsAbove ? kGap : l.labelWidth);
    const int graphWidth = area.right() - kGap - graphLeft;
    l.barLeft = graphLeft;
    l.barWidth = graphWidth * 56 / 100;
    l.trendLeft = l.barLeft + l.barWidth + kGap;
    l.trendWidth = area.right() - kGap - l.trendLeft;
    return l;
}

} // namespace

void paintProfilePicture(PictureCanvas& p, const PictureBox& area, const ProfileRecord& r,
                         const std::vector<JournalEntry>& newestFirst) {
    p.fill(area, kWhite);
    const std::array<double, 3> shares = sensoryShares(r);
    const Layout l = layOut(p, area, shares);
    const int line = std::max(1, p.lineHeight());
    std::int32_t most = 1;
    for (const MetaDimension& d : kMetaDimensions)
        most = std::max({most, r.*(d.firstCounter), r.*(d.secondCounter)});

    const std::vector<Point> history = counterHistory(newestFirst);
    for (std::size_t i = 0; i < kMetaDimensions.size(); ++i) {
        const MetaDimension& d = kMetaDimensions[i];
        const PictureBox row{area.left, l.rowsTop + static_cast<int>(i) * l.rowHeight, area.width, l.rowHeight};
        // The bars and the lean take the row, or what is below its label.
        PictureBox graph = row;
        if (l.labelsAbove) {
            p.text({row.left + kGap, row.top, p.textWidth(d.label), line}, d.label, PictureCanvas::Align::LeftTop,
                   kInk);
            graph = {row.left, row.top + line, row.width, row.height - line};
        } else {
            p.text({row.left + kGap, row.top, l.labelWidth - kGap, row.height}, d.label,
                   PictureCanvas::Align::LeftMiddle, kInk);
        }
        // Diverging bars: the first option's count to the left of the middle, the second's to the right.
        const int middle = l.barLeft + l.barWidth / 2, half = l.barWidth / 2 - 2;
        const int h = std::max(3, graph.height * 6 / 10), y = graph.middleY() - h / 2;
        const int left = static_cast<int>(std::int64_t(half) * r.*(d.firstCounter) / most);
        const int right = static_cast<int>(std::int64_t(half) * r.*(d.secondCounter) / most);
        p.fill({middle - left, y, left, h}, kFirstSide);
        p.fill({middle, y, right, h}, kSecondSide);
        p.line(middle, graph.top + 1, middle, graph.bottom() - 1, kGrid);
        // The lean over time, from the journal: a line from the second observation on.
        const std::vector<std::int64_t> leans = leansOf(d, history);
        if (l.trendWidth > 10 && leans.size() >= 2) {
            std::int64_t extent = 1;
            for (std::int64_t v : leans)
                extent = std::max(extent, v < 0 ? -v : v);
            std::vector<std::pair<double, double>> points;
            for (std::size_t k = 0; k < leans.size(); ++k)
                points.emplace_back(l.trendLeft + double(l.trendWidth) * double(k) / double(leans.size() - 1),
                                    graph.middleY() - double(leans[k]) / double(extent) * (graph.height / 2.0 - 2));
            p.line(l.trendLeft, graph.middleY(), l.trendLeft + l.trendWidth, graph.middleY(), kGrid);
            p.polyline(points, leans.back() >= 0 ? kFirstSide : kSecondSide, 1.5);
        }
    }
    // The sensory shares as one bar split in three, the legend below it.
    const PictureBox bar{area.left + kGap, l.sensoryTop, area.width - 2 * kGap, l.barHeight};
    constexpr PictureColour colours[3] = {{115, 210, 22}, {117, 80, 123}, {193, 125, 17}};
    int x = bar.left;
    for (std::size_t k = 0; k < 3; ++k) {
        const int w = static_cast<int>(std::lround(bar.width * shares[k] / 100.0));
        p.fill({x, bar.top, w, bar.height}, colours[k]);
        x += w;
    }
    p.outline(bar, kGrid);
    for (std::size_t k = 0; k < l.legend.size(); ++k) {
        const auto& [box, text] = l.legend[k];
        p.fill({box.left - kGap - line / 2, box.top + line / 4, line / 2, line / 2}, colours[k]);
        p.text(box, text, PictureCanvas::Align::LeftTop, kInk);
    }
}

} // namespace qm
