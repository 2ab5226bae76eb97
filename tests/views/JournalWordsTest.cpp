// SPDX-License-Identifier: GPL-3.0-or-later
// The journal window in the program's words, and its picture laid out by what its texts measure: on the back
// end this test is built for (test_ui on Qt, test_views on the Windows dialog manager), as neither needs a
// window.
#include "journal/JournalLabel.h"
#include "views/JournalDialog.h"
#include "views/ProfilePicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

// Every entry shares one stored time, so each list line starts with the same prefix, checked
// below.
JournalEntry entry(EntryKind kind, std::string what = {}, std::string before = {}, std::string after = {},
                   std::int64_t batch = 0) {
    JournalEntry e;
    e.time = "2026-12-13T09:30:00+01:00";
    e.kind = kind;
    e.what = std::move(what);
    e.before = std::move(before);
    e.after = std::move(after);
    e.batch = batch;
    return e;
}

// A copy of e that takes back the given batch. In the restore case, the Deleted entry of batch 2
// undoing batch 1, the Added one, reads "Undone: Added".
JournalEntry undoing(JournalEntry e, std::int64_t batch) {
    e.undoes = batch;
    return e;
}

// A copy with a note. On a Note entry the note is the line's text; on a score it is appended as
// "(Note: ...)".
JournalEntry noted(JournalEntry e, std::string note) {
    e.note = std::move(note);
    return e;
}

struct LineCase {
    const char* name;
    std::vector<JournalEntry> newestFirst;
    // Entries are listed newest first, as journalLines and entryLabels take them.
    std::vector<std::string> lines; // the list's lines, after "2026-12-13 09:30  "
};

} // namespace

TEST(JournalWords, EachKindOfEntryIsToldInTheLabelsOfTheSheetAndTheScoringWindow) {
    // Resets sharing a batch become one line, named by what the batch touched: visual and
    // kinesthetic give Sensory Statistics, awayScore alone gives Goal Pattern, and batch 9 across
    // three fields gives Reset All. Batches 11 and 10 stay two lines. An unknown field name shows
    // as stored.
    const std::vector<LineCase> cases = {
        {"score", {entry(EntryKind::Scored, "towardsScore", "66", "67")}, {"Goal Pattern: Towards Pleasure 66 → 67"}},
        {"sensory score", {entry(EntryKind::Scored, "visualScore", "0", "1")}, {"Sensory Statistics: Visual 0 → 1"}},
        {"reset of one group, one line for its batch",
         {entry(EntryKind::Reset, "visualScore", "3", "0", 7),
          entry(EntryKind::Reset, "kinestheticScore", "2", "0", 7)},
         {"Reset Sensory Statistics"}},
        {"reset of a dimension that changed one counter",
         {entry(EntryKind::Reset, "awayScore", "4", "0", 8)},
         {"Reset Goal Pattern"}},
        {"reset of all",
         {entry(EntryKind::Reset, "awayScore", "4", "0", 9), entry(EntryKind::Reset, "logicalScore", "1", "0", 9),
          entry(EntryKind::Reset, "visualScore", "1", "0", 9)},
         {"Reset All"}},
        {"two resets in a row stay two",
         {entry(EntryKind::Reset, "awayScore", "1", "0", 11), entry(EntryKind::Reset, "awayScore", "4", "0", 10)},
         {"Reset Goal Pattern", "Reset Goal Pattern"}},
        {"edit of a text field",
         {entry(EntryKind::Edited, "location", "London", "Leeds")},
         {"Current Location: London → Leeds"}},
        {"edit of an empty text field", {entry(EntryKind::Edited, "work", "", "Baker")}, {"Work: (empty) → Baker"}},
        {"edit of the birth year",
         {entry(EntryKind::Edited, "birthDate.year", "1980", "1981")},
         {"Date of Birth (year): 1980 → 1981"}},
        {"edit of the gender", {entry(EntryKind::Edited, "gender", "0", "2")}, {"Gender: Unknown → Female"}},
        {"a stored text that is not UTF-8",
         {entry(EntryKind::Edited, "birthOrigin", "K\xF6ln", "Wien")},
         {"Birth Origin: Köln → Wien"}},
        {"added", {entry(EntryKind::Added)}, {"Added"}},
        {"deleted", {entry(EntryKind::Deleted)}, {"Deleted"}},
        {"restored, and an add and a restore undone",
         {undoing(entry(EntryKind::Deleted, "", "", "", 5), 4), undoing(entry(EntryKind::Restored, "", "", "", 4), 3),
          entry(EntryKind::Deleted, "", "", "", 3), undoing(entry(EntryKind::Deleted, "", "", "", 2), 1),
          entry(EntryKind::Added, "", "", "", 1)},
         {"Undone: Restored", "Restored", "Deleted", "Undone: Added", "Added"}},
        {"undone",
         {entry(EntryKind::Undone, "towardsScore", "67", "66")},
         {"Undone: Goal Pattern: Towards Pleasure 67 → 66"}},
        {"undone edit",
         {entry(EntryKind::Undone, "location", "Leeds", "London")},
         {"Undone: Current Location: Leeds → London"}},
        {"note", {noted(entry(EntryKind::Note), "Talked about the move")}, {"Note: Talked about the move"}},
        {"note given to a score",
         {noted(entry(EntryKind::Scored, "awayScore", "1", "2"), "at lunch")},
         {"Goal Pattern: Away from Pain 1 → 2 (Note: at lunch)"}},
        {"a name that is no field", {entry(EntryKind::Scored, "shoeSizeScore", "3", "4")}, {"shoeSizeScore 3 → 4"}},
    };
    // In the list the stored time loses its seconds and offset and is followed by two spaces.
    const std::string time = "2026-12-13 09:30  ";
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each list line carries in slot the index of its entry in newestFirst; labels has one
        // label per entry.
        const std::vector<ui::Dialog::ListEntry> lines = journalLines(c.newestFirst);
        const std::vector<std::string> labels = entryLabels(c.newestFirst);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, time + c.lines[i]);
            // The tool's label of the line's entry is the line without its time.
            EXPECT_EQ(labels[static_cast<std::size_t>(lines[i].slot)], c.lines[i]);
        }
        // Every entry of a Reset's batch has its group's words, for the tool's one object per entry.
        for (std::size_t i = 0; i < c.newestFirst.size(); ++i) {
            if (c.newestFirst[i].kind == EntryKind::Reset) {
                // In "reset of all" each of the three entries of batch 9 must read "Reset All".
                EXPECT_EQ(labels[i], labels[0]);
            }
        }
    }
}

namespace {

// A canvas of a made-up font: each character `charWidth` pixels wide. It keeps every text with its box.
class MeasuringCanvas : public PictureCanvas {
public:
    MeasuringCanvas(int charWidth, int lineHeight) : charWidth_(charWidth), lineHeight_(lineHeight) {}
    struct Text {
        PictureBox box;
        std::string text;
    };
    std::vector<Text> texts;
    // Each polyline's points, kept so a test can see whether a lean was drawn and which way it
    // goes.
    std::vector<std::vector<std::pair<double, double>>> lines;

    // Fills, lines and outlines are ignored; only texts and polylines are kept.
    void fill(const PictureBox&, PictureColour) override {}
    void line(int, int, int, int, PictureColour) override {}
    void outline(const PictureBox&, PictureColour) override {}
    void polyline(const std::vector<std::pair<double, double>>& points, PictureColour, double) override {
        lines.push_back(points);
    }
    void text(const PictureBox& box, std::string_view utf8, Align, PictureColour) override {
        texts.push_back({box, std::string(utf8)});
    }
    int textWidth(std::string_view utf8) override {
        int characters = 0;
        for (char c : utf8)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return characters * charWidth_;
    }
    int lineHeight() override { return lineHeight_; }

private:
    int charWidth_, lineHeight_;
};

} // namespace

TEST(JournalPicture, NoLabelIsCutAtAnyFontOrScale) {
    struct Case {
        const char* name;
        PictureBox area;
        int charWidth, lineHeight;
    };
    // The picture's area is 145 x 170 dialog units, so it grows with the dialog's font; the texts are drawn a
    // little smaller, in a font that may be wider than the one the units were taken from.
    const Case cases[] = {
        {"the system's font", {0, 0, 218, 276}, 5, 11},
        {"a scale of 1.5", {0, 0, 327, 414}, 8, 17},
        {"a font wider than the units", {0, 0, 218, 276}, 8, 13},
        {"a much wider font", {10, 20, 218, 276}, 9, 14},
    };
    // Some goal and sensory scores are set so the picture has values to draw; kinesthetic keeps
    // its reset value and reads 0%.
    ProfileRecord r = resetRecord();
    r.awayScore = 5;
    r.towardsScore = 3;
    r.visualScore = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasuringCanvas canvas(c.charWidth, c.lineHeight);
        paintProfilePicture(canvas, c.area, r, {});
        // One text per meta dimension and per sensory counter, no more.
        ASSERT_EQ(canvas.texts.size(), kMetaDimensions.size() + kSensoryCounters.size());
        for (const MeasuringCanvas::Text& t : canvas.texts) {
            SCOPED_TRACE(t.text);
            EXPECT_GE(t.box.width, canvas.textWidth(t.text));
            EXPECT_GE(t.box.height, c.lineHeight);
            // "a much wider font" starts its area at 10, 20, so the bounds are checked against the
            // area's own corner, not zero.
            EXPECT_GE(t.box.left, c.area.left);
            EXPECT_GE(t.box.top, c.area.top);
            // With the -1 the text's last pixel column, not the column after it, is held to
            // area.right().
            EXPECT_LE(t.box.left + canvas.textWidth(t.text) - 1, c.area.right());
            EXPECT_LE(t.box.bottom(), c.area.bottom());
        }
        EXPECT_EQ(canvas.texts.front().text, "Goal Pattern");
        EXPECT_EQ(canvas.texts.back().text, "Kinesthetic 0%");
    }
}

TEST(JournalPicture, ADimensionsLeanIsDrawnFromItsSecondObservationOn) {
    ProfileRecord r = resetRecord();
    r.awayScore = 1;
    r.towardsScore = 1;
    r.visualScore = 1;
    // Newest first: awayScore was scored first, then visualScore, then towardsScore.
    const std::vector<JournalEntry> two = {entry(EntryKind::Scored, "towardsScore", "0", "1"),
                                           entry(EntryKind::Scored, "visualScore", "0", "1"),
                                           entry(EntryKind::Scored, "awayScore", "0", "1")};
    MeasuringCanvas once(5, 11);
    // Without the newest entry, only the away score is left of the goal dimension: one
    // observation, and no polyline.
    paintProfilePicture(once, {0, 0, 218, 276}, r, {two.begin() + 1, two.end()});
    EXPECT_TRUE(once.lines.empty()) << "one observation is no lean over time";
    MeasuringCanvas twice(5, 11);
    paintProfilePicture(twice, {0, 0, 218, 276}, r, two);
    // With both goal observations, one line of two points is drawn. Its second y is larger than
    // its first, which the message calls falling.
    ASSERT_EQ(twice.lines.size(), 1u);
    ASSERT_EQ(twice.lines[0].size(), 2u);
    EXPECT_LT(twice.lines[0][0].second, twice.lines[0][1].second) << "away from pain, then even: the line falls";
}
