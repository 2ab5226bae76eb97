// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's page laid out once, for every device.
#include "print/BriefPage.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The page is drawn for an A4 sheet 4961 pixels wide (600 dots per inch) and scaled by the page's own width:
// the same proportions on Letter, on a 300-dpi printer and on the window's image.
constexpr double kDesignWidth = 4961;
constexpr int kMargin = 360;        // half an inch on every side
constexpr int kPhotoScale = 4;      // design pixels per photograph pixel: half the sheet's printout
constexpr int kBesidePhoto = 120;   // between the photograph and the text beside it
constexpr int kBelowPhoto = 90;     // between the photograph and the first line under it
constexpr int kAfterNames = 50;     // between the names and the first section's lines
constexpr int kBeforeHeading = 110; // a heading's distance from what comes before it
constexpr int kRuleGap = 14;        // from a heading's cell to its rule
constexpr int kRuleThickness = 6;   // the rule under a heading
constexpr int kAfterRule = 36;      // from the rule to the first line of its section
constexpr int kNamesHeight = 230, kHeadingHeight = 150, kBodyHeight = 118;

int scaled(int design, int pageWidth) {
    return std::max(1, static_cast<int>(std::lround(design * (pageWidth / kDesignWidth))));
}

// One line as placed on a page long enough for everything.
struct Placed {
    BriefLine line;
    bool heading = false;
    std::optional<PageBox> rule;
};

// What comes onto the page, in order: a whole line in a font, with the room it wants above it.
struct Entry {
    BriefFont font;
    std::string_view text;
    int spaceBefore;
    bool heading;
};

std::size_t characterEnd(std::string_view text, std::size_t from) {
    std::size_t end = from + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

} // namespace

BriefPage briefPageOf(const Brief& brief, std::optional<PagePicture> photo) {
    return {brief.firstNames, brief.lastName, briefSections(brief), std::move(photo)};
}

BriefFontSize briefFontSize(BriefFont font, int pageWidth) {
    const int design = font == BriefFont::Names     ? kNamesHeight
                       : font == BriefFont::Heading ? kHeadingHeight
                                                    : kBodyHeight;
    const int height = scaled(design, pageWidth);
    return {height, std::max(1, static_cast<int>(height * kPrintFontWidthFactor))};
}

std::string moreLinesText(int count) {
    return "\u2026 " + std::to_string(count) + (count == 1 ? " more line" : " more lines");
}

std::string briefJobName(std::string_view firstNames, std::string_view lastName) {
    std::string name = std::string(firstNames) + " " + std::string(lastName) + "'s Brief";
    name.resize(utf8SafeCut(name, 255));
    return name;
}

BriefLayout briefLayout(const BriefPage& page, PageSize size, const BriefMeasure& measure) {
    const int W = size.width;
    auto s = [W](int design) { return scaled(design, W); };
    BriefLayout layout;
    const int margin = s(kMargin), right = W - margin - 1;
    layout.bottom = size.height - margin - 1;
    int besideLeft = margin, below = margin; // where lines beside the photograph start; where full lines may
    if (page.photo) {
        layout.photo = PageBox{margin, margin, margin + s(kPrintPhotoWidth * kPhotoScale) - 1,
                               margin + s(kPrintPhotoHeight * kPhotoScale) - 1};
        besideLeft = layout.photo->right + 1 + s(kBesidePhoto);
        below = layout.photo->bottom + 1 + s(kBelowPhoto);
    }

    // Every line as wrapped, on a page long enough for all.
    std::vector<Entry> entries;
    const std::string names = page.firstNames + (page.firstNames.empty() ? "" : " ") + page.lastName;
    entries.push_back({BriefFont::Names, names, 0, false});
    bool first = true;
    for (const BriefSection& section : page.sections) {
        int space = first ? s(kAfterNames) : s(kBeforeHeading);
        if (!section.heading.empty()) {
            entries.push_back({BriefFont::Heading, section.heading, s(kBeforeHeading), true});
            space = 0;
        }
        for (const std::string& line : section.lines) {
            // The first section begins with the names the page has set as its heading already.
            if (first && section.heading.empty() && &line == &section.lines.front() && line == names) continue;
            // A line holds no line feed, but a note read from elsewhere might: each part is a line of its own.
            std::string_view rest = line;
            for (;;) {
                const std::size_t end = rest.find('\n');
                entries.push_back({BriefFont::Body, rest.substr(0, end), space, false});
                space = 0;
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
        first = false;
    }

    std::vector<Placed> placed;
    int y = margin;
    for (const Entry& entry : entries) {
        if (!placed.empty()) y += entry.spaceBefore;
        const int height = briefFontSize(entry.font, W).height;
        const TextMeasure width = [&](std::string_view text) { return measure(entry.font, text); };
        std::string_view rest = entry.text;
        if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
        do {
            const bool beside = layout.photo && y <= layout.photo->bottom;
            if (!beside) y = std::max(y, below);
            const int left = beside ? besideLeft : margin;
            const std::string wrapped = wrapToWidth(rest, right - left + 1, width);
            std::vector<std::string_view> pieces;
            if (beside) {
                // Beside the photograph one piece at a time: the line may reach below it, where it is wider.
                pieces.push_back(std::string_view(wrapped).substr(0, wrapped.find('\n')));
            } else {
                for (std::string_view all = wrapped;;) {
                    const std::size_t end = all.find('\n');
                    pieces.push_back(all.substr(0, end));
                    if (end == std::string_view::npos) break;
                    all.remove_prefix(end + 1);
                }
            }
            for (std::string_view piece : pieces) {
                placed.push_back(
                    {{entry.font, {left, y, right, y + height - 1}, std::string(piece)}, entry.heading, {}});
                y += height;
            }
            if (!beside) break;
            // What the piece left of the line: a break at a blank drops that blank; a piece is never empty when
            // something is left, so that the line always comes to its end.
            std::size_t used = pieces.front().size();
            if (used == 0 && !rest.empty()) used = characterEnd(rest, 0);
            rest.remove_prefix(std::min(used, rest.size()));
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        } while (!rest.empty());
        if (entry.heading) {
            Placed& last = placed.back();
            const int top = y + s(kRuleGap);
            // Two pixels at least: a one-pixel rule fades away when the window's image is scaled down.
            last.rule = PageBox{last.line.box.left, top, right, top + std::max(2, s(kRuleThickness)) - 1};
            y = last.rule->bottom + 1 + s(kAfterRule);
        }
    }

    // Cut at a line's end where the rest would reach past the bottom margin, with room for the line that says
    // how much was left out; a heading is never the last line kept.
    std::size_t kept = placed.size();
    const int bodyHeight = briefFontSize(BriefFont::Body, W).height;
    auto fits = [&](std::size_t k) { return k == 0 || placed[k - 1].line.box.bottom <= layout.bottom; };
    const bool cut = !fits(kept);
    BriefLine more;
    if (cut) {
        for (;;) {
            while (kept > 0 && !fits(kept))
                --kept;
            while (kept > 0 && (placed[kept - 1].heading || placed[kept - 1].line.text.empty()))
                --kept;
            int top = kept == 0 ? margin : placed[kept - 1].line.box.bottom + 1;
            const bool beside = layout.photo && top <= layout.photo->bottom;
            if (!beside) top = std::max(top, below);
            more.box = {beside ? besideLeft : margin, top, right, top + bodyHeight - 1};
            if (more.box.bottom <= layout.bottom || kept == 0) break;
            --kept;
        }
    }
    for (std::size_t k = 0; k < kept; ++k) {
        layout.lines.push_back(placed[k].line);
        if (placed[k].rule) layout.rules.push_back(*placed[k].rule);
    }
    if (cut) {
        layout.leftOut =
            static_cast<int>(std::count_if(placed.begin() + static_cast<std::ptrdiff_t>(kept), placed.end(),
                                           [](const Placed& p) { return !p.line.text.empty(); }));
        more.text = moreLinesText(layout.leftOut);
        // A page too small for even that line draws nothing below its margin.
        if (more.box.bottom <= layout.bottom) layout.lines.push_back(std::move(more));
    }
    return layout;
}

PrintResult printBrief(const BriefPage& page, PrintDevice& device, BriefLayout* drawn) {
    if (Status started = device.startJob(briefJobName(page.firstNames, page.lastName)); !started.ok())
        return {started, PrintStage::Start};
    const PageSize size = device.pageSize();
    if (Status started = device.startPage(); !started.ok()) return {started, PrintStage::Start};
    std::optional<BriefFont> current;
    auto use = [&](BriefFont font) {
        if (current == font) return;
        const BriefFontSize fontSize = briefFontSize(font, size.width);
        device.setFont(kPrintFontFace, fontSize.height, fontSize.averageWidth);
        current = font;
    };
    const BriefLayout layout = briefLayout(page, size, [&](BriefFont font, std::string_view text) {
        use(font);
        return device.textWidth(text);
    });
    if (layout.photo) device.drawPicture(topLeftOf(*page.photo, kPrintPhotoWidth, kPrintPhotoHeight), *layout.photo);
    // A rule is a grey pixel stretched: every device draws a picture, and none needs a line of its own.
    const PagePicture grey{1, 1, {0x808080}};
    for (const PageBox& rule : layout.rules)
        device.drawPicture(grey, rule);
    for (const BriefLine& line : layout.lines) {
        use(line.font);
        device.drawText(line.text, line.box);
    }
    if (drawn) *drawn = layout;
    const Status pageEnded = device.endPage();
    const Status jobEnded = device.endJob();
    return {pageEnded.ok() ? jobEnded : pageEnded, PrintStage::Finish};
}

} // namespace qm
