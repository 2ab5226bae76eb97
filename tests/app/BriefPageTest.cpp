// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's page: its layout with a measure of the test's own (what fits, the cut and its count, nothing below
// the bottom margin or over the photograph, a long word broken), and what printBrief asks of a device.
#include "print/BriefPage.h"
#include "print/RecordingDevice.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Every character as wide as 0.4 of the font's cell, as the recording device measures.
BriefMeasure measureFor(int pageWidth) {
    // Characters are counted in UTF-8: a continuation byte (10xxxxxx) adds nothing, so the three
    // bytes of "…" count as one. Each character is as wide as the font's average width at this
    // page width, for example "Ann" at an average width of 20 is 60.
    return [pageWidth](BriefFont font, std::string_view text) {
        int characters = 0;
        for (unsigned char c : text)
            characters += (c & 0xC0) != 0x80;
        return characters * briefFontSize(font, pageWidth).averageWidth;
    };
}

BriefPage pageWith(int lines, bool photo, const std::string& longLine = {}) {
    BriefPage page{"Ann", "Lee", {}, std::nullopt};
    page.sections.push_back({"", {"Current Location: Leeds", "Work: Harbour Works"}});
    if (!longLine.empty()) page.sections[0].lines.push_back(longLine);
    BriefSection notes{"Last meetings", {}};
    for (int i = 0; i < lines; ++i)
        notes.lines.push_back("Note " + std::to_string(i) + ": said a few words about the garden and the weather");
    page.sections.push_back(notes);
    page.sections.push_back({"Goals", {"Primary: a quiet life"}});
    // The page gets a one-pixel picture, enough to claim the photograph's box.
    if (photo) page.photo = PagePicture{1, 1, {0xFF0000}};
    return page;
}

bool overlaps(const PageBox& a, const PageBox& b) {
    // The edges are inclusive, so boxes that share only an edge count as overlapping.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

TEST(BriefPage, WhatDoesNotFitIsCountedAndNothingIsDrawnBelowTheMarginOrOverThePhotograph) {
    struct Case {
        const char* what;
        PageSize page;
        int notes;
        bool photo;
        bool cut;
    } cases[] = {
        {"a short brief on A4 at 600 dpi", {4961, 7016}, 5, true, false},
        {"a long brief on A4 at 600 dpi", {4961, 7016}, 120, true, true},
        {"a long brief on Letter, no photograph", {5100, 6600}, 120, false, true},
        {"a long brief on the window's small page", {828, 1170}, 120, true, true},
        {"a brief that just overflows", {4961, 7016}, 44, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BriefPage page = pageWith(c.notes, c.photo);
        // The layout is measured with the same measure the checks below use.
        const BriefLayout layout = briefLayout(page, c.page, measureFor(c.page.width));
        ASSERT_FALSE(layout.lines.empty());
        EXPECT_EQ(layout.lines.front().text, "Ann Lee");
        EXPECT_EQ(layout.photo.has_value(), c.photo);
        for (const BriefLine& line : layout.lines) {
            EXPECT_LE(line.box.bottom, layout.bottom) << line.text;
            // The coordinates are inclusive, so the right-most column is width - 1.
            EXPECT_LE(line.box.right, c.page.width - 1) << line.text;
            EXPECT_LE(measureFor(c.page.width)(line.font, line.text), line.box.width()) << line.text;
            EXPECT_FALSE(layout.photo && overlaps(line.box, *layout.photo)) << line.text;
        }
        for (const PageBox& rule : layout.rules)
            EXPECT_LE(rule.bottom, layout.bottom);
        // The lines in order, none over another.
        for (std::size_t i = 1; i < layout.lines.size(); ++i)
            EXPECT_GT(layout.lines[i].box.top, layout.lines[i - 1].box.bottom) << layout.lines[i].text;

        // A page tall enough for everything counts every line: the cut page's lines and its count add up to it.
        const BriefLayout whole = briefLayout(page, {c.page.width, c.page.height * 10}, measureFor(c.page.width));
        ASSERT_EQ(whole.leftOut, 0);
        EXPECT_EQ(layout.leftOut > 0, c.cut);
        if (!c.cut) {
            EXPECT_EQ(layout.lines.size(), whole.lines.size());
            continue;
        }
        EXPECT_EQ(layout.lines.back().text, moreLinesText(layout.leftOut));
        EXPECT_EQ(layout.lines.back().font, BriefFont::Body);
        // The last line is the count of lines left out, so the last line kept is the one before
        // it.
        const BriefLine& lastKept = layout.lines[layout.lines.size() - 2];
        EXPECT_NE(lastKept.font, BriefFont::Heading) << "a heading never ends the page";
        // The kept lines, less the count line, plus leftOut give the whole. For example, 41 lines
        // with the count line and leftOut 90 make 40 + 90 = 130 lines in the whole layout.
        EXPECT_EQ(static_cast<int>(layout.lines.size()) - 1 + layout.leftOut, static_cast<int>(whole.lines.size()));
    }
    EXPECT_EQ(moreLinesText(1), "\u2026 1 more line");
    EXPECT_EQ(moreLinesText(14), "\u2026 14 more lines");
}

TEST(BriefPage, LinesWrapAtBlanksAndALongWordIsBrokenToTheWidth) {
    const PageSize a4{4961, 7016};
    const BriefMeasure measure = measureFor(a4.width);
    // A 300-character word is wider than any line, so it can only be placed broken.
    const std::string word(300, 'w');
    const std::string sentence = "Work: " + std::string(40, 'x') +
                                 " harbour master of the northern docks and a "
                                 "keeper of bees, pigeons and a small boat that never leaves the quay";
    for (const bool photo : {true, false}) {
        SCOPED_TRACE(photo ? "beside the photograph" : "without one");
        BriefPage page = pageWith(0, photo, word);
        page.sections[0].lines.push_back(sentence);
        const BriefLayout layout = briefLayout(page, a4, measure);
        std::string joined, words;
        for (const BriefLine& line : layout.lines) {
            EXPECT_LE(measure(line.font, line.text), line.box.width()) << line.text;
            // Lines made only of 'w' are the pieces of the long word. Joined without blanks, they
            // must give the word back.
            if (line.text.find_first_not_of('w') == std::string::npos) joined += line.text;
        }
        std::size_t at = 0;
        // The search finds where the sentence's first line starts.
        while (at < layout.lines.size() && !layout.lines[at].text.starts_with("Work: xxx"))
            ++at;
        // The body lines from there on are joined with a blank. This equals the sentence only if
        // each break fell at a blank and that blank was dropped.
        for (; at < layout.lines.size() && layout.lines[at].font == BriefFont::Body; ++at)
            words += (words.empty() ? "" : " ") + layout.lines[at].text;
        EXPECT_EQ(joined, word) << "the long word broken between lines, nothing lost";
        EXPECT_EQ(words, sentence) << "broken at blanks: the blanks are the breaks";
    }
}

TEST(BriefPage, IsPrintedOnADeviceWithThePhotographAndTheNames) {
    RecordingDevice device({4961, 7016});
    BriefLayout drawn;
    // `drawn` receives the layout that was printed, so the drawing calls can be counted against
    // it.
    ASSERT_TRUE(printBrief(pageWith(3, true), device, &drawn).ok());
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.front().text, "Ann Lee's Brief");
    int pictures = 0, texts = 0;
    for (const RecordingDevice::Call& call : device.calls) {
        pictures += call.what == "drawPicture";
        texts += call.what == "drawText";
    }
    EXPECT_EQ(pictures, 1 + static_cast<int>(drawn.rules.size())) << "the photograph and a rule under each heading";
    EXPECT_EQ(texts, static_cast<int>(drawn.lines.size()));
    EXPECT_EQ(device.calls.back().what, "endJob");
    // A device that refuses the job is told, and nothing is drawn.
    RecordingDevice refusing({4961, 7016}, true);
    EXPECT_EQ(printBrief(pageWith(3, true), refusing).status.message(), RecordingDevice::kRefusal);
    EXPECT_EQ(refusing.calls.size(), 1u);
}
