// SPDX-License-Identifier: GPL-3.0-or-later
// The printout: its calls and geometry on a recording device, the failure message, a PDF rendered back to
// pixels, and (run by tests/app/real-printer.sh only) a page through a real CUPS server.
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "print/PainterDevice.h"
#include "print/Printout.h"
#include "print/Printout_qt.h"
#include "print/RecordingDevice.h"
#include "TestSupport.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace qm;

namespace {

std::vector<std::string> sequence(const RecordingDevice& d) {
    std::vector<std::string> out;
    for (const auto& c : d.calls)
        out.push_back(c.what);
    return out;
}

const RecordingDevice::Call& nth(const RecordingDevice& d, const std::string& what, int n = 0) {
    for (const auto& c : d.calls)
        if (c.what == what && n-- == 0) return c;
    static RecordingDevice::Call none;
    ADD_FAILURE() << "no call " << what;
    return none;
}

// Hands every call on to a device the test keeps.
struct Forward : PrintDevice {
    explicit Forward(PrintDevice& to) : to(to) {}
    Status startJob(const std::string& name) override { return to.startJob(name); }
    PageSize pageSize() const override { return to.pageSize(); }
    Status startPage() override { return to.startPage(); }
    void setFont(std::string_view face, int height, int width) override { to.setFont(face, height, width); }
    void drawPicture(const PagePicture& picture, const PageBox& target) override { to.drawPicture(picture, target); }
    void drawText(std::string_view text, const PageBox& box) override { to.drawText(text, box); }
    int textWidth(std::string_view line) const override { return to.textWidth(line); }
    Status endPage() override { return to.endPage(); }
    Status endJob() override { return to.endJob(); }
    PrintDevice& to;
};

Expected<std::unique_ptr<PrintDevice>> forwardTo(PrintDevice& device) {
    return std::unique_ptr<PrintDevice>(std::make_unique<Forward>(device));
}

PagePicture solid(QColor colour, QSize size = QSize(201, 176)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return pagePictureOf(image);
}

} // namespace

TEST(Printout, CallsAndGeometryInDevicePixels) {
    struct Case {
        PageSize page;
        bool photo;
    } cases[] = {{{4800, 6600}, true}, {{4800, 2964}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.height);
        SheetPage page{"Tom & Jerry", "Smith", "General\nfacts", "Goal Pattern: Unknown", "Work: N/A", {}};
        if (c.photo) page.photo = solid(Qt::red);
        RecordingDevice device(c.page);
        ASSERT_TRUE(printSheet(page, device).ok());
        std::vector<std::string> expected = {"startJob", "startPage", "setFont"};
        if (c.photo) expected.push_back("drawPicture");
        for (const char* s : {"drawText", "drawText", "endPage", "endJob"})
            expected.push_back(s);
        EXPECT_EQ(sequence(device), expected);
        EXPECT_EQ(nth(device, "startJob").text, "Tom & Jerry Smith's Psychological Profile");
        EXPECT_EQ(nth(device, "setFont").text, "Tahoma");
        EXPECT_EQ(nth(device, "setFont").box, (PageBox{0, 0, 51, 129})); // 52 wide on average, 130 high
        if (c.photo) {
            EXPECT_EQ(nth(device, "drawPicture").box, (PageBox{60, 60, 60 + 1592 - 1, 60 + 1392 - 1}));
            EXPECT_EQ(nth(device, "drawPicture").picture.width, 199);
            EXPECT_EQ(nth(device, "drawPicture").picture.height, 174);
            EXPECT_EQ(nth(device, "drawPicture").picture.pixels.back(), 0xFF0000u);
        }
        const int W = c.page.width, V = c.page.height;
        const auto& lower = nth(device, "drawText", 0);
        const auto& side = nth(device, "drawText", 1); // drawn last
        EXPECT_EQ(lower.text, "Work: N/A");
        // The lower box ends one margin before the side box, which reaches down beside it.
        EXPECT_EQ(lower.box, (PageBox{60, 1497, 1697 - 60 - 1, V - 1467 - 1}));
        EXPECT_EQ(side.text, "General\nfacts\n\n\nGoal Pattern: Unknown");
        EXPECT_EQ(side.box, (PageBox{1697, 60, W - 75 - 1, V - 60 - 1}));
        EXPECT_EQ(lower.box.height() <= 0, V <= 2964); // no room: the lower text does not appear
    }
}

TEST(Printout, TheLowerTextWrapsAtBlanksWithinItsBox) {
    // Every character 1 wide: the cases read as columns.
    const TextMeasure columns = [](std::string_view line) {
        int n = 0;
        for (unsigned char c : line)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    } cases[] = {
        {"Work: Computer scientist & Rear Admiral", 20, "Work: Computer\nscientist & Rear\nAdmiral"},
        {"short\nlines stay", 20, "short\nlines stay"},
        {"Primary Goals: \nx", 15, "Primary Goals: \nx"},        // the blank the sheet ends the line with
        {"abcdefghij kl", 4, "abcd\nefgh\nij\nkl"},              // a word wider than the line, between characters
        {"caf\xC3\xA9\xC3\xA9 x", 4, "caf\xC3\xA9\n\xC3\xA9 x"}, // never inside a character
        {"a\r\nb", 5, "a\nb"},
        {"", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapToWidth(c.text, c.width, columns), c.wrapped) << c.text;

    // On the page: no line of the lower text is wider than its box, and that box ends before the side box.
    SheetPage page{"Grace",
                   "Hopper",
                   "General",
                   "Type: Logical",
                   "Work: Computer scientist & Rear Admiral of the United States Navy\nEducation: Yale",
                   {}};
    RecordingDevice device({4800, 6600});
    ASSERT_TRUE(printSheet(page, device).ok());
    const auto& lower = nth(device, "drawText", 0);
    const auto& side = nth(device, "drawText", 1);
    EXPECT_LT(lower.box.right, side.box.left);
    // 30 characters of 52 pixels fit in its 1577.
    EXPECT_EQ(lower.text, "Work: Computer scientist &\nRear Admiral of the United\nStates Navy\nEducation: Yale");
    std::istringstream lines(lower.text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(device.textWidth(line), lower.box.width()) << line;
}

TEST(Printout, TheLowerTextIsCutAtACharacterAndTheSideTextIsDrawnWhole) {
    SheetPage page;
    page.general = std::string(1022, 'g') + "\xC3\xA9"; // long general facts
    page.classification = std::string(600, 'c');
    page.lower = std::string(510, 'l') + "\xC3\xA9"; // the é would end past byte 511
    RecordingDevice device({4800, 6600});
    ASSERT_TRUE(printSheet(page, device).ok());
    EXPECT_EQ(nth(device, "startJob").text, " 's Psychological Profile"); // an empty slot
    std::string lower = nth(device, "drawText", 0).text;                  // wrapped to its box
    std::erase(lower, '\n');
    EXPECT_EQ(lower, std::string(510, 'l'));
    // Every line of the general facts and the whole classification: only the box's edges clip it.
    EXPECT_EQ(nth(device, "drawText", 1).text, page.general + "\n\n\n" + page.classification);
    EXPECT_EQ(printJobName(std::string(255, 'f'), std::string(255, 'l')).size(), 255u);
}

TEST(Printout, AFailedPrintTellsWhyAndPrintsNothing) {
    test::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    Workspace state;
    MainWindow window(state);
    std::vector<std::pair<std::string, std::string>> messages;
    ui::setMessageHook([&](const std::string& t, const std::string& c) { messages.emplace_back(t, c); });
    // A printer that is missing or refuses the job or the page has the one message; a page drawn and then not
    // finished is told with its reason first.
    auto told = [&](const std::string& reason) {
        ASSERT_EQ(messages.size(), 1u);
        const std::string expected =
            reason.empty() ? std::string(kPrinterFailureMessage)
                           : "The page was not printed: " + reason + ".\n\n" + std::string(kPrinterFailureMessage);
        EXPECT_EQ(messages[0].first, expected);
        EXPECT_EQ(messages[0].second, "Error");
        messages.clear();
    };
    struct Case {
        bool noDevice, refuseJob, refusePage;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        RecordingDevice device({4800, 6600}, c.refuseJob, c.refusePage);
        setPrintTargetHook([&]() -> Expected<std::unique_ptr<PrintDevice>> {
            if (c.noDevice) return Status::failure(Fault::NotFound, "there is no default printer");
            return forwardTo(device);
        });
        window.sendCommand(ids::MainMenu::kPrint);
        told("");
        for (const auto& call : device.calls)
            EXPECT_TRUE(call.what == "startJob" || call.what == "startPage") << call.what; // nothing drawn
    }
    // A job the print system refuses when it ends (a queue that accepts no jobs, a full disk) is no printout.
    RecordingDevice refusesEnd({4800, 6600}, false, false, true);
    setPrintTargetHook([&] { return forwardTo(refusesEnd); });
    window.sendCommand(ids::MainMenu::kPrint);
    told(std::string(RecordingDevice::kRefusal));
    // A page that cannot be written where it goes: the file system's reason reaches the user.
    setPrintTargetHook([]() -> Expected<std::unique_ptr<PrintDevice>> { return pdfDevice("missing-folder/page.pdf"); });
    window.sendCommand(ids::MainMenu::kPrint);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].first.find("missing-folder/page.pdf: No such file or directory"), std::string::npos)
        << messages[0].first;
    messages.clear();
    setPrintTargetHook({});
    ui::setMessageHook({});
}

TEST(Printout, APdfPageLooksLikeThePrintedOne) {
    test::TempDir dir;
    SheetPage page{"Ann",
                   "Lee",
                   "First Name(s): Ann\nLast Name: Lee",
                   "Goal Pattern: Unknown",
                   "Work: Tom & Jerry, computer scientist and rear admiral of the navy",
                   {}};
    page.photo = solid(QColor(0, 0, 255));
    test::writeFile("page.pdf", "the previous file");
    auto device = pdfDevice("page.pdf");
    ASSERT_TRUE(printSheet(page, *device).ok());
    device.reset();
    ASSERT_TRUE(test::readFile("page.pdf").starts_with("%PDF"));
    // 100 dpi: one sixth of the 600-dpi device pixels.
    ASSERT_EQ(std::system("pdftoppm -r 100 -png -singlefile page.pdf page"), 0);
    QImage png(QStringLiteral("page.png"));
    ASSERT_FALSE(png.isNull());
    const QColor inside = png.pixelColor(60 / 6 + 130, 60 / 6 + 116); // inside the photograph
    EXPECT_TRUE(inside.blue() > 240 && inside.red() < 16 && inside.green() < 16) << inside.name().toStdString();
    EXPECT_EQ(png.pixelColor(60 / 6 + 270, 60 / 6 + 116), QColor(Qt::white)); // right of it
    auto darkIn = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (png.pixelColor(x, y).lightness() < 100) return true;
        return false;
    };
    EXPECT_TRUE(darkIn(QRect(1697 / 6, 60 / 6, 300, 40)));  // the side text, from x = 1697
    EXPECT_FALSE(darkIn(QRect(1600 / 6, 60 / 6, 14, 200))); // nothing between the photograph and it
    EXPECT_TRUE(darkIn(QRect(60 / 6, 1497 / 6, 200, 20)));  // the lower text
    // A long line wraps below the photograph: its next line has ink, and nothing reaches the side box's column.
    EXPECT_TRUE(darkIn(QRect(60 / 6, (1497 + 130) / 6, 200, 20)));
    EXPECT_FALSE(darkIn(QRect(1640 / 6, 1497 / 6, (1690 - 1640) / 6, 4 * 130 / 6)));
    png.save(QStringLiteral(QM_SCREENSHOTS "/printed-page.png"));
}

// Run by tests/app/real-printer.sh, which starts a private cupsd with a cups-pdf queue as the default
// destination: the page goes through Qt's print support and CUPS like any printout.
// A queue that refuses jobs: the failure message, and nothing sent.
TEST(RealPrinter, DISABLED_ARefusingQueueShowsTheMessage) {
    ASSERT_TRUE(std::getenv("CUPS_SERVER")) << "run by tests/app/real-printer.sh";
    test::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    Workspace state;
    state.table().addProfile(test::named("Grace", "Refused"));
    MainWindow window(state);
    window.sheet().showProfile(0);
    std::vector<std::string> messages;
    ui::setMessageHook([&](const std::string& t, const std::string&) { messages.push_back(t); });
    window.sendCommand(ids::MainMenu::kPrint);
    ui::setMessageHook({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kPrinterFailureMessage);
}

TEST(RealPrinter, DISABLED_PrintsThroughTheDefaultPrinter) {
    const char* name = std::getenv("QM_PRINT_LAST_NAME");
    ASSERT_TRUE(std::getenv("CUPS_SERVER") && name) << "run by tests/app/real-printer.sh";
    test::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    Workspace state;
    // A black photograph, to be measured on the printed page.
    std::filesystem::create_directory("images");
    QImage black(199, 174, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(QStringLiteral("images/black.bmp"), "BMP"));
    ProfileRecord grace = test::named("Grace", name);
    copyText(grace.photoPath, "images/black.bmp");
    state.table().addProfile(grace);
    MainWindow window(state);
    window.sheet().showProfile(0);
    ASSERT_TRUE(window.sheet().photoImage().has_value()) << "the photograph did not load";
    std::vector<std::string> messages;
    ui::setMessageHook([&](const std::string& t, const std::string&) { messages.push_back(t); });
    window.sendCommand(ids::MainMenu::kPrint);
    ui::setMessageHook({});
    EXPECT_TRUE(messages.empty()) << messages[0];
}

TEST(Printout, TheFontsCellIsTheLinePitchAsked) {
    // At 600 dots per inch, as a printer's page: a cell of 130 pixels (ascent + descent), so lines are 130
    // apart, and characters 52 wide on average.
    QImage page(100, 100, QImage::Format_RGB32);
    page.setDotsPerMeterX(static_cast<int>(600 / 0.0254));
    page.setDotsPerMeterY(static_cast<int>(600 / 0.0254));
    const QFont font = printFont(QStringLiteral("Tahoma"), kPrintFontHeight,
                                 static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor), &page);
    const QFontMetrics fm(font, &page);
    EXPECT_NEAR(fm.height(), 130, 1);
    EXPECT_NEAR(fm.ascent() + fm.descent(), 130, 1);
    EXPECT_NEAR(fm.averageCharWidth(), 52, 3);
}

// The printed lines are the cell height asked for apart, 130 device pixels, whatever the face's metrics round
// to (as the Windows printout draws them), and an ampersand is printed as typed.
TEST(Printout, LinesAre130PixelsApartAndAnAmpersandIsPrinted) {
    struct ImageDevice : PainterDevice {
        explicit ImageDevice(QImage& page) : page(page) { painter_.begin(&page); }
        Status startJob(const std::string&) override { return {}; }
        PageSize pageSize() const override { return {page.width(), page.height()}; }
        Status endJob() override { return painter_.end() ? Status() : Status::failure(Fault::WriteFailed, "end"); }
        QImage& page;
    };
    QImage page(600, 700, QImage::Format_RGB32);
    page.setDotsPerMeterX(static_cast<int>(600 / 0.0254));
    page.setDotsPerMeterY(static_cast<int>(600 / 0.0254));
    page.fill(Qt::white);
    {
        ImageDevice device(page);
        device.setFont(kPrintFontFace, kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
        device.drawText("&\r\n&\n&", PageBox{10, 10, 589, 689});
        ASSERT_TRUE(device.endJob().ok());
    }
    auto inked = [&](int y) {
        for (int x = 0; x < page.width(); ++x)
            if (page.pixelColor(x, y).lightness() < 160) return true;
        return false;
    };
    std::vector<int> tops;
    for (int y = 1; y < page.height(); ++y)
        if (inked(y) && !inked(y - 1)) tops.push_back(y);
    ASSERT_EQ(tops.size(), 3u) << "three ampersands, one a line";
    EXPECT_EQ(tops[1] - tops[0], 130);
    EXPECT_EQ(tops[2] - tops[1], 130);
}

// A photograph's name that names no regular file is the placeholder, on the sheet and on the page, at once:
// a pipe without a writer is never waited on (it held the database's lock for good), a folder or an oversized
// file is not read. A picture whose name says another format is still read by its content.
class Photograph : public test::WindowTest {};

TEST_F(Photograph, ThatIsNoRegularFileIsThePlaceholder) {
    std::filesystem::create_directory("images");
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QStringLiteral("images/red.bmp"), "BMP"));
    ASSERT_TRUE(red.save(QStringLiteral("images/named-bmp.bmp"), "PNG"));
    ASSERT_EQ(::mkfifo("images/pipe.bmp", 0600), 0);
    std::filesystem::create_directory("images/folder.bmp");
    test::writeFile("images/huge.bmp", "BM");
    std::filesystem::resize_file("images/huge.bmp", kMaxPhotoBytes + 1);
    struct Case {
        const char* path;
        bool shown;
    };
    for (const Case& c :
         {Case{"images/red.bmp", true}, Case{"images/named-bmp.bmp", true}, Case{"images/pipe.bmp", false},
          Case{"images/folder.bmp", false}, Case{"images/huge.bmp", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sheetPhoto(c.path).has_value(), c.shown);
        ProfileRecord r = test::named("Ann", "Lee");
        copyText(r.photoPath, c.path);
        state->table().putProfile(r, 0);
        window->sheet().showProfile(0);
        EXPECT_EQ(window->sheet().photoImage().has_value(), c.shown);
    }
}
