// SPDX-License-Identifier: GPL-3.0-or-later
// Options > Brief... on Qt: the page shown, every control reached and pressed with the keyboard, Print to the
// print target, Save PDF... as one page, a long brief's count of what its page leaves out, and the entry with no
// profile on the sheet.
#include "views/BriefDialog.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "print/RecordingDevice.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <array>
#include <ctime>
#include <cstdio>
#include <gtest/gtest.h>

using namespace qm;
namespace br = ids::Brief;

namespace {

// The page count pdfinfo reads; 0 when it cannot.
int pdfPages(const std::string& file) {
    // pdfinfo's own messages go to /dev/null, so only its report is read. When the tool is missing
    // or cannot read the file, no "Pages:" line comes and 0 is returned.
    const std::string command = "pdfinfo '" + file + "' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return 0;
    std::array<char, 512> line{};
    int pages = 0;
    // Lines are read until one parses as "Pages: N". sscanf returns 1 only when the literal prefix
    // matches and a number follows, so "Pages: 1" gives 1. Any other line leaves `pages` as it
    // was.
    while (std::fgets(line.data(), static_cast<int>(line.size()), out))
        if (std::sscanf(line.data(), "Pages: %d", &pages) == 1) break;
    ::pclose(out);
    return pages;
}

class BriefWindow : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The table is read from the database before the profile is added, as the program does at
        // start.
        state->open();
        ProfileRecord r = test::named("Ann", "Lee");
        copyText(r.location, "Leeds, by the canal");
        copyText(r.work, "Harbour Works, keeper of the northern docks");
        copyText(r.photoPath, QM_TEST_DATA "/card-photo.png");
        // Every second meta dimension gets counts that differ, so the brief has leanings to show.
        // With i = 0 the first counter is 4; with i = 2 it is 6; the second counter is 1 each
        // time.
        for (std::size_t i = 0; i < kMetaDimensions.size(); i += 2) {
            r.*kMetaDimensions[i].firstCounter = static_cast<std::int32_t>(4 + i);
            r.*kMetaDimensions[i].secondCounter = 1;
        }
        ASSERT_TRUE(state->addProfile(r).ok());
        // The add is saved before the clock is set, so only the scores and notes below are timed
        // weeks back.
        ASSERT_TRUE(state->save().ok());
        state->select(0);
        // Two meetings, weeks ago, as the page shows them.
        when_ = std::time(nullptr) - 40 * 86400;
        state->setClock([this] { return when_; });
        state->score(&ProfileRecord::towardsScore);
        ASSERT_TRUE(state->save().ok());
        ASSERT_TRUE(state->addNote("Back from the coast; wants the northern docks by spring").ok());
        when_ += 19 * 86400;
        state->score(&ProfileRecord::extrovertScore);
        ASSERT_TRUE(state->save().ok());
        ASSERT_TRUE(state->addNote("Met at the harbour office; asked about the new cranes").ok());
    }
    std::time_t when_ = 0;
    void TearDown() override {
        // The hooks are process-wide, so they are cleared here and no later test reaches this
        // test's lambdas.
        BriefDialog::setFileHook({});
        setPrintTargetHook({});
        WindowTest::TearDown();
    }
    // Options > Brief... from the main window; the brief's window, when it opens, goes to `script`.
    void openBrief(const std::function<void(ui::Dialog&)>& script) {
        opened = false;
        // The hook runs for each dialog run modally. For the main window it sends Brief and ends
        // the window, so window->runModal returns. For the brief's template it records the opening
        // and runs the script.
        ui::setModalHook([&](ui::Dialog& d) {
            if (&d == window.get()) {
                window->sendCommand(ids::MainMenu::kBrief);
                window->endDialog();
                return;
            }
            if (d.templateId() == br::kTemplate) {
                opened = true;
                script(d);
            }
            // A dialog the script left running, because a check failed early, is ended here.
            if (d.isRunning()) d.endDialog(); // a fault ends the test, not hangs it
        });
        window->runModal();
    }
    static QWidget* focused(ui::Dialog& d) { return d.focusWidget(); }
    static QString named(QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Buttons are named by their label; other widgets by their accessible name.
        return button ? button->text() : w->accessibleName();
    }
    bool opened = false;
};

} // namespace

TEST_F(BriefWindow, TheKeyboardAloneShowsPrintsSavesAndClosesTheBrief) {
    RecordingDevice printer({4961, 7016});
    setPrintTargetHook([&]() -> Expected<std::unique_ptr<PrintDevice>> {
        // The device is handed over to the dialog, which destroys it when printing ends. The
        // destructor copies its calls into `printer`, so the test can still read them after the
        // device is gone.
        struct Forward : RecordingDevice {
            explicit Forward(RecordingDevice& to) : RecordingDevice({4961, 7016}), to(to) {}
            ~Forward() override { to.calls = calls; }
            RecordingDevice& to;
        };
        return std::unique_ptr<PrintDevice>(std::make_unique<Forward>(printer));
    });
    QDir().mkpath(QStringLiteral(QM_SCREENSHOTS));
    const std::string pdf = QM_SCREENSHOTS "/brief.pdf"; // the README's page is made from it
    // The file hook supplies the path in place of a file chooser.
    BriefDialog::setFileHook([&] { return std::string(pdf); });
    std::vector<QString> focusOrder;
    std::string saved;
    openBrief([&](ui::Dialog& d) {
        EXPECT_EQ(d.caption(), "Brief: Ann Lee");
        EXPECT_EQ(d.itemText(br::kSummary), "The whole brief is on the page.");
        EXPECT_EQ(d.item(br::kSummary)->accessibleName(), QStringLiteral("About the page"));
        const auto& brief = static_cast<BriefDialog&>(d);
        EXPECT_TRUE(brief.page().photo.has_value()) << "the sheet's photograph";
        d.grab().save(QStringLiteral(QM_SCREENSHOTS "/brief.png"));
        // Print has the focus; Space prints, Tab goes on to Save PDF... and Close.
        focusOrder.push_back(named(focused(d)));
        QTest::keyClick(focused(d), Qt::Key_Space);
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(focused(d), Qt::Key_Tab);
            focusOrder.push_back(named(focused(d)));
            // On the first Tab the focus is on Save PDF..., which is pressed. The second Tab
            // reaches Close.
            if (i == 0) QTest::keyClick(focused(d), Qt::Key_Space); // Save PDF...
        }
        // The summary is read after Save PDF..., when it reports where the file went.
        saved = d.itemText(br::kSummary, 1024);
        QTest::keyClick(focused(d), Qt::Key_Space); // Close
        // Pressing Close has ended the dialog before the hook returns.
        EXPECT_FALSE(d.isRunning());
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(focusOrder, (std::vector<QString>{"Print", "Save PDF...", "Close"}));
    ASSERT_FALSE(printer.calls.empty()) << "Print went to the print target";
    EXPECT_EQ(printer.calls.front().text, "Ann Lee's Brief");
    EXPECT_EQ(saved, "Saved as " + pdf + ".");
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_TRUE(messages.empty()) << messages.front().first;
}

TEST_F(BriefWindow, ALongBriefCountsWhatItsPageLeavesOutAndItsPdfIsOnePage) {
    // There are two sections: the facts, and the meetings, which get 150 lines below, far more
    // than one page holds.
    BriefPage page{"Ann", "Lee", {{"", {"Work: Harbour Works"}}, {"Last meetings", {}}}, std::nullopt};
    for (int i = 0; i < 150; ++i)
        page.sections[1].lines.push_back("A note of the meeting, number " + std::to_string(i));
    BriefDialog d(*state, page, window.get());
    std::string summary, refused;
    int leftOut = 0;
    ui::setModalHook([&](ui::Dialog& shown) {
        summary = shown.itemText(br::kSummary, 1024);
        // leftOut is read while the dialog is shown, from the page it laid out.
        leftOut = d.leftOut();
        // Save PDF... never writes over the database.
        BriefDialog::setFileHook([] { return std::string("profiles-db.psf"); });
        shown.sendCommand(br::kSavePdf);
        // The refusal of the first save is the last message shown; the second save goes to
        // long.pdf.
        refused = messages.empty() ? "" : messages.back().first;
        BriefDialog::setFileHook([] { return std::string("long.pdf"); });
        shown.sendCommand(br::kSavePdf);
        shown.sendCommand(br::kClose);
    });
    d.runModal();
    // With 150 notes, more than 60 lines cannot be on the page.
    EXPECT_GT(leftOut, 60);
    EXPECT_EQ(summary, briefSummary(leftOut));
    EXPECT_NE(summary.find(std::to_string(leftOut) + " lines are left out"), std::string::npos) << summary;
    EXPECT_NE(refused.find("belongs to it"), std::string::npos) << refused;
    EXPECT_EQ(pdfPages("long.pdf"), 1);
}

TEST_F(BriefWindow, WithNoProfileOnTheSheetTheEntrySaysSo) {
    // The slot was never filled; only slot 0 holds a profile.
    state->select(5); // an empty slot: the sheet shows no profile
    ASSERT_TRUE(state->table().isFreeSlot(5));
    openBrief([](ui::Dialog&) {});
    // The brief's window never opens; the single message tells why.
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, kNoProfileForBrief);
}
