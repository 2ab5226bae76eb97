// SPDX-License-Identifier: GPL-3.0-or-later
// The views on the Windows dialog manager, in one process: the main window and the dialogs it opens are run
// with DialogBoxParam, and each is handed to a script once its loop runs. What is Windows' own is checked
// here: texts through the controls, lists with their slots, the byte limit of edits, the commands the
// dialog manager sends, the photograph drawn with GDI and the printed page.
#include "OddJournalEntries.h"
#include "TestSupport.h"
#include "app/MainWindow.h"
#include "print/PrintDevice_win.h"
#include "print/Printout.h"
#include "views/BriefDialog.h"
#include "views/ImportDialog.h"
#include "views/JournalDialog.h"
#include "views/Outcomes.h"
#include "views/WebAddresses.h"
#include "workspace/Messages.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

using namespace qm;

namespace {

// A 24-bit bitmap file of one colour.
void writeBmp(const std::string& path, int width, int height, COLORREF colour) {
    // The colour is split into its red, green and blue parts for the bitmap file.
    test::writeFile(path, test::bitmapFile(width, height, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
}

// Reads one pixel by selecting the bitmap into a memory DC. The previous object is selected back
// before the DC is deleted, so the bitmap is left free to be used again.
COLORREF pixelOf(HBITMAP bitmap, int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ before = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, before);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Shown, or not, by its own style: the main window itself is shown only once its loop first waits.
bool shown(HWND control) {
    // Reads WS_VISIBLE itself rather than calling IsWindowVisible, which also needs every parent
    // shown; the main window is not shown until its loop first waits.
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

// At most 511 characters are read; a longer text comes back cut short.
std::wstring shownText(HWND control) {
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    return text;
}

class Views : public testing::Test {
protected:
    // Each test starts with the product's registry settings removed. Programming errors become
    // test failures. Messages are recorded instead of shown. Each modal dialog runs the script
    // registered for its template id and is then ended if it still has a window, so no dialog
    // waits for a person.
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane");
        CreateDirectoryW(L"images", nullptr);
        ui::setProgrammingErrorHandler([](const std::string& what) { ADD_FAILURE() << "programming error: " << what; });
        ui::setMessageHook([this](const std::string& text, const std::string&) { messages.push_back(text); });
        ui::setModalHook([this](ui::Dialog& dialog) {
            auto script = scripts.find(dialog.templateId());
            if (script != scripts.end()) script->second(dialog);
            // A script may already have ended or closed its dialog, with a select command or
            // WM_CLOSE; it is only ended here when its window is still there.
            if (dialog.window()) dialog.endDialog();
        });
        // The workspace is made after the hooks are in place, so anything it reports is already
        // recorded.
        workspace = std::make_unique<Workspace>();
    }
    void TearDown() override {
        // The hooks capture this fixture, so they are cleared before it goes. Later tests, the
        // PrintedText test among them, then run without them.
        ui::setModalHook({});
        ui::setMessageHook({});
        ui::setProgrammingErrorHandler({});
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane");
    }
    // Runs the main window; each dialog with a script gets it once its loop runs, and is ended after it.
    void run(const std::function<void(MainWindow&)>& script) {
        // A new main window is made for each run. Its script runs once the main loop runs, and the
        // modal hook then ends the window, so runModal returns.
        MainWindow window(*workspace);
        scripts[ids::MainWindow::kTemplate] = [&](ui::Dialog&) { script(window); };
        window.runModal();
    }

    // Manage Profiles, once it runs, opens Add Profile, which adds Ann Lee.
    void addAnnLeeThroughTheDialogs() {
        // The scripts nest: the main window's command opens Manage Profiles. Its script presses
        // Add, which opens Add Profile, and that script fills in the names and adds them. Each
        // dialog is ended by the hook after its script.
        scripts[ids::ManageProfiles::kTemplate] = [](ui::Dialog& d) { d.sendCommand(ids::ManageProfiles::kAdd); };
        scripts[ids::AddProfile::kTemplate] = [](ui::Dialog& d) {
            d.setItemText(ids::AddProfile::kFirstNames, "Ann");
            d.setItemText(ids::AddProfile::kLastName, "Lee");
            d.sendCommand(ids::AddProfile::kAddProfile);
        };
    }

    // Members are destroyed in reverse order: messages, scripts, the workspace and then dir. The
    // workspace is therefore gone before the temporary directory is.
    test::TempDir dir;
    std::unique_ptr<Workspace> workspace;
    // One script per template id; assigning again replaces the earlier one.
    std::map<int, std::function<void(ui::Dialog&)>> scripts;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(Views, TextsCrossTheControlsAsTheirBytes) {
    run([&](MainWindow& w) {
        namespace m = ids::MainWindow;
        // A field written under Windows-1252 shows as that, and reads back as the bytes it was set from.
        const std::string old = "Jos\xE9 M\xFCller\r\nsecond line";
        w.setItemText(m::kGeneralText, old);
        EXPECT_EQ(shownText(w.item(m::kGeneralText)), L"Jos\u00E9 M\u00FCller\r\nsecond line");
        EXPECT_EQ(w.itemText(m::kGeneralText, 4096), old);
        // A limit of 5 leaves room for 4 bytes and the terminator, so "Jos" plus the single byte
        // 0xE9 comes back.
        EXPECT_EQ(w.itemText(m::kGeneralText, 5), "Jos\xE9");
        // A text changed since is read as it stands, in UTF-8, never cut inside a character.
        SetWindowTextW(w.item(m::kGeneralText), L"Zo\u00EB");
        // The text now reads as UTF-8: the ë takes two bytes, 4 bytes in all. With a limit of 4
        // only 3 bytes fit, which would split the ë, so only "Zo" is returned.
        EXPECT_EQ(w.itemText(m::kGeneralText, 256), "Zo\xC3\xAB");
        EXPECT_EQ(w.itemText(m::kGeneralText, 4), "Zo");
    });
}

TEST_F(Views, ListsAreSortedAndCarryTheirSlots) {
    // The profiles take slots 0, 1 and 2 in this order: Zed, ann, Bob.
    for (auto [first, last] : {std::pair{"Zed", "Ames"}, {"ann", "Lee"}, {"Bob", "Cole"}})
        ASSERT_TRUE(workspace->addProfile(first, last).ok());
    scripts[ids::SelectProfile::kTemplate] = [](ui::Dialog& d) {
        namespace c = ids::SelectProfile;
        ASSERT_EQ(d.listCount(c::kProfileList), 3);
        std::vector<std::string> shown;
        for (int i = 0; i < 3; ++i)
            shown.push_back(d.listText(c::kProfileList, i));
        // The list sorts without regard to case, so "ann" comes before "Bob". Row 1 is Bob, who
        // carries slot 2.
        EXPECT_EQ(shown, (std::vector<std::string>{"ann Lee", "Bob Cole", "Zed Ames"}));
        EXPECT_EQ(d.listSlot(c::kProfileList, 1), 2);
        // -1 means no row is selected when the dialog opens.
        EXPECT_EQ(d.listSelection(c::kProfileList), -1);
        d.listSelect(c::kProfileList, 1);
        d.sendCommand(c::kSelect);
    };
    run([&](MainWindow& w) {
        w.sendCommand(ids::MainMenu::kSelectProfile);
        // Selecting row 1 made slot 2 current, and the sheet shows Bob.
        EXPECT_EQ(workspace->currentIndex(), 2);
        EXPECT_NE(w.itemText(ids::MainWindow::kGeneralText, 4096).find("First Name(s): Bob"), std::string::npos)
            << w.itemText(ids::MainWindow::kGeneralText, 4096);
    });
}

TEST_F(Views, ProfilesAreAddedThroughTheDialogsAndSaved) {
    addAnnLeeThroughTheDialogs();
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kManageProfiles); });
    EXPECT_EQ(test::readFile("profiles-db.psf").rfind("0 0 0 N/A Ann Lee ", 0), 0u);
    // No message was shown along the way, and the profile was saved on its own.
    EXPECT_TRUE(messages.empty());
}

TEST_F(Views, EditsHoldTheirByteLimitAsTheyAreTypedInto) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    scripts[ids::EditProfile::kTemplate] = [](ui::Dialog& d) {
        // 62 single-byte characters fill the edit to 62 bytes. The é takes two bytes in UTF-8,
        // which would make 64, so it is refused; the 'b' then makes exactly 63 and is taken.
        HWND photo = d.item(ids::EditProfile::kPhotoName); // 63 bytes
        for (int i = 0; i < 62; ++i)
            SendMessageW(photo, WM_CHAR, L'a', 0);
        SendMessageW(photo, WM_CHAR, L'\u00E9', 0); // two bytes: one too many, refused
        EXPECT_EQ(d.itemText(ids::EditProfile::kPhotoName, 256), std::string(62, 'a'));
        SendMessageW(photo, WM_CHAR, L'b', 0);
        EXPECT_EQ(d.itemText(ids::EditProfile::kPhotoName, 256), std::string(62, 'a') + "b");
        d.sendCommand(ids::EditProfile::kCancel);
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kEditProfile); });
    // The profile was added through the workspace alone, without a save, so after the cancel
    // nothing has been written.
    EXPECT_EQ(test::readFile("profiles-db.psf"), "") << "a cancelled edit saves nothing";
}

TEST_F(Views, ALineBreakTypedIntoTheGoalsIsStoredAsCrLf) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    scripts[ids::EditProfile::kTemplate] = [](ui::Dialog& d) {
        HWND goals = d.item(ids::EditProfile::kPrimaryGoals);
        SetWindowTextW(goals, L"");
        // A multi-line edit gets Enter as a carriage return and stores a line break as CR LF.
        for (wchar_t c : std::wstring(L"Run\rswim")) // Enter, as the edit takes it
            SendMessageW(goals, WM_CHAR, c, 0);
        EXPECT_EQ(d.itemText(ids::EditProfile::kPrimaryGoals, 256), "Run\r\nswim");
        d.sendCommand(ids::EditProfile::kSave);
    };
    run([&](MainWindow& w) {
        w.sendCommand(ids::MainMenu::kEditProfile);
        // Read back onto the sheet on two lines.
        const std::string sheet = w.itemText(ids::MainWindow::kAcademicText, 4096);
        EXPECT_NE(sheet.find("Run\r\nswim"), std::string::npos) << sheet;
    });
    EXPECT_EQ(textOf(workspace->table().getProfile(0).primaryGoals), "Run\r\nswim");
    // The line break is stored in the database as %0D%0A.
    EXPECT_NE(test::readFile("profiles-db.psf").find("Run%0D%0Aswim"), std::string::npos);
    // gtest evaluates the streamed text only when the expectation fails, so front() is read only
    // while messages holds at least one entry.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Views, TheAboutBoxShowsEveryLineOfItsCredits) {
    scripts[ids::About::kTemplate] = [](ui::Dialog& d) {
        HWND credits = d.item(ids::About::kCredits);
        RECT box;
        // DT_CALCRECT measures the height the text needs at the control's width with its own font.
        // If that height is taller than the client area, the last lines are not shown.
        GetClientRect(credits, &box);
        const std::wstring text = shownText(credits);
        HDC dc = GetDC(credits);
        HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(credits, WM_GETFONT, 0, 0)));
        RECT needed = box;
        DrawTextW(dc, text.c_str(), -1, &needed, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        SelectObject(dc, before);
        ReleaseDC(credits, dc);
        EXPECT_LE(needed.bottom - needed.top, box.bottom - box.top) << "the last lines are cut off";
        EXPECT_NE(text.find(L"\n\nCode: "), std::wstring::npos) << "an empty line after the name";
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kAbout); });
}

namespace {

// What a drawing leaves on a bitmap of this size, first filled with a colour of its own, row by row.
std::vector<std::uint32_t> drawnBy(const std::function<void(HDC)>& draw, int width, int height) {
    // The canvas is first filled with magenta, so any pixel the drawing leaves alone stands out.
    // The bitmap is selected out before GetDIBits, since GetDIBits must not be given a bitmap that
    // is still selected into a DC. Rows come back top-down as 32-bit values; the vector is empty
    // if the read fails.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ before = SelectObject(dc, canvas);
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    draw(dc);
    SelectObject(dc, before);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    BITMAPINFO info{};
    // A negative height asks for top-down rows, so pixel (x, y) sits at y * width + x.
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    if (!GetDIBits(dc, canvas, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS)) pixels.clear();
    DeleteObject(canvas);
    DeleteDC(dc);
    return pixels;
}

// Enter as the dialog's loop hands it to the dialog manager: a key down at the control with the focus.
void pressKey(ui::Dialog& d, WPARAM key) {
    // The message goes to IsDialogMessageW directly rather than through the queue. Enter then
    // becomes the command of the focused or default button, and Tab moves the focus, before the
    // call returns. The lParam of 1 is a repeat count of one.
    MSG down{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
    IsDialogMessageW(d.window(), &down);
}

// A click with the mouse: the button takes the focus, as it does from a person's click.
void click(HWND button) {
    // The point (2, 2) in client coordinates lies inside the button. The button takes the focus on
    // the press and sends its click on the release.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

} // namespace

TEST_F(Views, ThePlaceholderIsSizedByItsBitmapAndShowsItUnsqueezed) {
    run([&](MainWindow& w) {
        HWND control = w.item(ids::MainWindow::kPhotoPlaceholder);
        const auto image = reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP size{};
        ASSERT_TRUE(image && GetObjectW(image, sizeof size, &size));
        EXPECT_EQ(size.bmWidth, 201);
        EXPECT_EQ(size.bmHeight, 176);
        RECT inside;
        GetClientRect(control, &inside);
        // The client area equals the bitmap's 201 x 176, so the bitmap is neither stretched nor
        // squeezed.
        EXPECT_EQ(inside.right, 201);
        EXPECT_EQ(inside.bottom, 176);
        // What the control paints inside its edge is the bitmap, pixel for pixel.
        const std::vector<std::uint32_t> bitmap = drawnBy(
            [&](HDC dc) {
                HDC from = CreateCompatibleDC(dc);
                HGDIOBJ before = SelectObject(from, image);
                // The reference: the bitmap copied straight onto a magenta canvas.
                BitBlt(dc, 0, 0, 201, 176, from, 0, 0, SRCCOPY);
                SelectObject(from, before);
                DeleteDC(from);
            },
            201, 176);
        const std::vector<std::uint32_t> painted = drawnBy(
            [&](HDC dc) { SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); }, 201, 176);
        ASSERT_EQ(bitmap.size(), 201u * 176u);
        EXPECT_TRUE(painted == bitmap) << "the placeholder is not shown as its bitmap is";
    });
}

TEST_F(Views, EnterPressesTheFocusedButtonHoweverTheFocusCame) {
    std::vector<std::string> opened;
    // Addresses are recorded and reported as opened, so no browser starts.
    ui::setUrlHook([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    // Right after opening: the button the dialog manager focused first.
    scripts[ids::About::kTemplate] = [](ui::Dialog& d) {
        // Right after it opens, the About box's focus is on the Website button, so Enter opens the
        // product site.
        ASSERT_EQ(GetFocus(), d.item(ids::About::kWebsite));
        pressKey(d, VK_RETURN);
    };
    scripts[ids::Instructions::kTemplate] = [](ui::Dialog& d) {
        ASSERT_EQ(GetFocus(), d.item(ids::Instructions::kMoreInformation));
        pressKey(d, VK_RETURN);
        // On into the term's field: Enter there presses no button, not even the one the focus left.
        pressKey(d, VK_TAB);
        // IsChild allows for the focus being on a child of the term's control, such as the edit
        // inside a combo box.
        ASSERT_TRUE(IsChild(d.item(ids::Instructions::kTerm), GetFocus()));
        // Only two addresses may be opened in all, so this Enter must open nothing.
        pressKey(d, VK_RETURN);
    };
    // After a click: Enter presses the clicked button again.
    const MetaDimension& goal = kMetaDimensions[0];
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    scripts[ids::Psychology::kTemplate] = [&](ui::Dialog& d) {
        d.listSelect(ids::Psychology::kGoalPatternList, 1);
        // The click presses the score button once and leaves the focus on it, so the Enter that
        // follows presses it a second time.
        click(d.item(ids::Psychology::kGoalPatternScore));
        EXPECT_EQ(workspace->currentProfile().*goal.secondCounter, 1);
        pressKey(d, VK_RETURN);
        EXPECT_EQ(workspace->currentProfile().*goal.secondCounter, 2) << "Enter did not press the clicked button";
    };
    run([&](MainWindow& w) {
        for (int command : {ids::MainMenu::kAbout, ids::MainMenu::kInstructions, ids::MainMenu::kUpdatePsychology})
            w.sendCommand(command);
    });
    ui::setUrlHook({});
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(kProductSite), std::string(kOverviewAddress)}));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The printed lines are the font's cell height apart, 130 device pixels, as on Linux, and an ampersand is
// printed as typed, never taken for a mnemonic.
TEST(PrintedText, LinesAre130PixelsApartAndAnAmpersandIsPrinted) {
    // A top-down 600 x 700 DIB section whose bits can be read directly. It is filled white, the
    // high byte ignored.
    constexpr int kWidth = 600, kHeight = 700;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP page = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(page && bits);
    HGDIOBJ before = SelectObject(dc, page);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    std::fill(pixels, pixels + kWidth * kHeight, 0xFFFFFFu);
    {
        // The device is scoped to this block, so it and its font are gone before the bitmap and
        // the DC are released.
        auto device = deviceContextDevice(dc, {kWidth, kHeight});
        device->setFont(kPrintFontFace, kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
        // CR LF and LF each break one line, giving three lines of one ampersand each.
        device->drawText("&\r\n&\n&", PageBox{10, 10, kWidth - 11, kHeight - 11});
        EXPECT_TRUE(device->endPage().ok()); // the font goes before the context
    }
    // GdiFlush sends any batched GDI drawing into the DIB before its bits are read directly.
    GdiFlush();
    auto inked = [&](int y) {
        for (int x = 0; x < kWidth; ++x)
            if ((pixels[y * kWidth + x] & 0xFFFFFFu) != 0xFFFFFFu) return true;
        return false;
    };
    std::vector<int> tops;
    // A line's top is an inked row directly under a blank one. Three ampersands give three tops,
    // each 130 rows below the last.
    for (int y = 1; y < kHeight; ++y)
        if (inked(y) && !inked(y - 1)) tops.push_back(y);
    ASSERT_EQ(tops.size(), 3u) << "three ampersands, one a line";
    EXPECT_EQ(tops[1] - tops[0], 130);
    EXPECT_EQ(tops[2] - tops[1], 130);
    SelectObject(dc, before);
    DeleteObject(page);
    DeleteDC(dc);
}

TEST_F(Views, ThePhotographIsStretchedIntoThePanelAndPrinted) {
    // Ann gets a 40 x 30 red photograph; Bob's file is never written.
    writeBmp("images/red.bmp", 40, 30, RGB(200, 0, 0));
    ProfileRecord withPhoto = test::named("Ann", "Lee");
    copyText(withPhoto.photoPath, "images/red.bmp");
    ASSERT_TRUE(workspace->addProfile(withPhoto).ok());
    ProfileRecord missing = test::named("Bob", "Cole");
    copyText(missing.photoPath, "images/none.bmp");
    ASSERT_TRUE(workspace->addProfile(missing).ok());

    run([&](MainWindow& w) {
        HWND placeholder = w.item(ids::MainWindow::kPhotoPlaceholder);
        // At the start slot 0's photograph is drawn over the placeholder, so the placeholder is
        // hidden.
        EXPECT_FALSE(shown(placeholder)) << "slot 0's photograph shows from the start";
        // Whatever font Wine puts in for the dialog's, the placeholder keeps its 201 x 176 pixels and stays
        // inside its group box, so the photograph drawn over it does too.
        RECT inside, group{};
        GetClientRect(placeholder, &inside);
        // A tolerance of 2 pixels allows for the font the dialog gets.
        EXPECT_NEAR(inside.right, 201, 2);
        EXPECT_NEAR(inside.bottom, 176, 2);
        // The group box is found by its text. Without it, group stays an all-zero rectangle and
        // the containment check fails.
        for (HWND c = GetWindow(w.window(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (shownText(c) == L"Photograph") GetWindowRect(c, &group);
        RECT picture;
        GetWindowRect(placeholder, &picture);
        EXPECT_TRUE(picture.left > group.left && picture.right < group.right && picture.top > group.top &&
                    picture.bottom < group.bottom)
            << "the picture is not inside its group box";
        w.sheet().showProfile(0);
        ASSERT_TRUE(w.sheet().photoImage().has_value());
        const HBITMAP canvas = w.sheet().photoImage()->handle();
        // The 40 x 30 photograph is stretched to the placeholder's 201 x 176.
        EXPECT_EQ(w.sheet().photoImage()->width(), 201);
        EXPECT_EQ(w.sheet().photoImage()->height(), 176);
        EXPECT_EQ(pixelOf(canvas, 0, 0), RGB(200, 0, 0));
        EXPECT_EQ(pixelOf(canvas, 198, 173), RGB(200, 0, 0));
        // Red reaches (198, 173); the last column at 200 is not red.
        EXPECT_NE(pixelOf(canvas, 200, 175), RGB(200, 0, 0)) << "the placeholder's last column stays";
        EXPECT_FALSE(shown(placeholder));

        // The page: the photograph eight times over in its box, the texts in black.
        SheetPage page;
        page.general = w.itemText(ids::MainWindow::kGeneralText, 65536);
        page.classification = "Goal Pattern: Unknown";
        page.lower = "Work: N/A";
        page.photo = w.sheet().photoPixels();
        ASSERT_TRUE(page.photo.has_value());
        EXPECT_EQ(page.photo->width, 201);
        // 200 is 0xC8, so red 200 with no green or blue is 0xC80000.
        EXPECT_EQ(page.photo->pixels.front(), 0xC80000u); // RGB(200, 0, 0) as 0xRRGGBB
        constexpr int kWidth = 2400, kHeight = 3000;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP sheet = CreateCompatibleBitmap(screen, kWidth, kHeight);
        ReleaseDC(nullptr, screen);
        HGDIOBJ before = SelectObject(dc, sheet);
        RECT all{0, 0, kWidth, kHeight};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ASSERT_TRUE(printSheet(page, *deviceContextDevice(dc, {kWidth, kHeight})).ok());
        // The layout is worked out from the same page size and texts that printSheet is given, so
        // it gives the boxes where the sheet was printed.
        const PageLayout layout = pageLayout(kWidth, kHeight, page.general, page.classification, page.lower);
        EXPECT_EQ(GetPixel(dc, layout.photo.left, layout.photo.top), RGB(200, 0, 0));
        EXPECT_EQ(GetPixel(dc, layout.photo.right, layout.photo.bottom), RGB(200, 0, 0));
        // Two pixels right of the photo box is still white, so the photograph stays inside its
        // box.
        EXPECT_EQ(GetPixel(dc, layout.photo.right + 2, layout.photo.top), RGB(255, 255, 255));
        // Scans every second pixel over the box's first lines of print height and 1500 pixels
        // across, for one pure black pixel.
        auto inked = [&](const PageBox& box, int lines) {
            for (int y = box.top; y < box.top + lines * kPrintFontHeight; y += 2)
                for (int x = box.left; x < box.left + 1500; x += 2)
                    if (GetPixel(dc, x, y) == RGB(0, 0, 0)) return true;
            return false;
        };
        EXPECT_TRUE(inked(layout.side, 1)) << "no text in the side box";
        EXPECT_TRUE(inked(layout.lower, 1)) << "no text in the lower box";
        SelectObject(dc, before);
        DeleteObject(sheet);
        DeleteDC(dc);

        // A photograph that is not there: the placeholder shows again.
        w.sheet().showProfile(1);
        // Bob's photograph file does not exist: no image is loaded, and the placeholder is shown
        // again.
        EXPECT_FALSE(w.sheet().photoImage().has_value());
        EXPECT_TRUE(shown(placeholder));
    });
}

TEST_F(Views, WithoutAPrinterThePrintCommandSaysSo) {
    DWORD size = 0;
    // With a null buffer the call only reports the length a default printer's name needs; size
    // stays 0 when none is reported.
    GetDefaultPrinterW(nullptr, &size);
    if (size != 0) GTEST_SKIP() << "this Wine has a default printer: nothing is printed from a test";
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kPrint); });
    // Printing without a printer gives exactly one message, the printer failure.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kPrinterFailureMessage);
}

TEST_F(Views, TheJournalWindowListsTheHistoryAndSavesItsPicture) {
    addAnnLeeThroughTheDialogs();
    scripts[ids::ProfileJournal::kTemplate] = [](ui::Dialog& d) {
        namespace c = ids::ProfileJournal;
        ASSERT_EQ(d.listCount(c::kEntries), 1);
        // The entry's first 16 bytes are skipped, and the text after them is compared.
        EXPECT_EQ(d.listText(c::kEntries, 0, 512).substr(16), "  Added") << d.listText(c::kEntries, 0, 512);
        auto& journal = static_cast<ProfileJournalDialog&>(d);
        ASSERT_TRUE(journal.savePicture("picture.bmp"));
    };
    run([&](MainWindow& w) {
        w.sendCommand(ids::MainMenu::kManageProfiles);
        workspace->select(0);
        w.sendCommand(ids::MainMenu::kProfileJournal);
    });
    const std::string picture = test::readFile("picture.bmp");
    // 54 bytes are a bitmap file's two headers, 14 and 40 bytes, so the file must hold pixels as
    // well.
    ASSERT_GT(picture.size(), 54u);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Views, TheFindWindowFollowsTheTypingInColumnsAndTakesEnterInTheList) {
    workspace->open();
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(workspace->addProfile("Bob", "Roe").ok());
    // The two profiles are saved, and Ann's note mentions Roe, so "roe" matches both a name and a
    // note.
    ASSERT_TRUE(workspace->save().ok());
    workspace->select(0);
    ASSERT_TRUE(workspace->addNote("lunch with Mr Roe").ok());
    std::vector<HWND> focusOrder;
    int typed = -1, afterCode = -1;
    bool ended = false;
    scripts[ids::Find::kTemplate] = [&](ui::Dialog& d) {
        namespace c = ids::Find;
        focusOrder.push_back(GetFocus());
        // Each typed character starts a search; "roe" finds Bob and the note on Ann, two results.
        for (wchar_t ch : std::wstring(L"roe"))
            SendMessageW(d.item(c::kWords), WM_CHAR, ch, 0);
        typed = d.listCount(c::kResults);
        // Text set from code starts no search, so the count stays at 2.
        d.setItemText(c::kWords, "zzz"); // from code: not searched
        afterCode = d.listCount(c::kResults);
        // Three Tabs walk the tab order from the words, through the results and Show, to Close.
        for (int i = 0; i < 3; ++i) {
            pressKey(d, VK_TAB);
            focusOrder.push_back(GetFocus());
        }
        EXPECT_EQ(focusOrder,
                  (std::vector<HWND>{d.item(c::kWords), d.item(c::kResults), d.item(c::kShow), d.item(c::kClose)}));
        pressKey(d, VK_TAB); // round to the text
        pressKey(d, VK_TAB); // and to the list, at Bob's fact, the first result
        pressKey(d, VK_RETURN);
        // Enter in the list shows the selected fact and ends the window; isRunning tells whether
        // it ended.
        ended = !d.isRunning();
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kFind); });
    EXPECT_EQ(typed, 2);
    EXPECT_EQ(afterCode, 2);
    EXPECT_TRUE(ended) << "Enter in the list showed a fact, which ends the window";
    // Showing Bob's fact made his slot 1 current.
    EXPECT_EQ(workspace->currentIndex(), 1);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Views, UndoAndRestoreInTheJournalWindow) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    ASSERT_TRUE(workspace->save().ok());
    scripts[ids::DeletedProfiles::kTemplate] = [](ui::Dialog& d) {
        namespace c = ids::DeletedProfiles;
        ASSERT_EQ(d.listCount(c::kDeletedList), 1);
        EXPECT_EQ(d.listText(c::kDeletedList, 0, 512).rfind("Ann Lee  (deleted ", 0), 0u);
        d.listSelect(c::kDeletedList, 0);
        d.sendCommand(c::kRestore);
    };
    scripts[ids::ProfileJournal::kTemplate] = [this](ui::Dialog& d) {
        namespace c = ids::ProfileJournal;
        // Undoing the add removes the only profile, and its entries go with it.
        d.sendCommand(c::kUndo); // the add: the profile goes
        EXPECT_EQ(workspace->table().usedCount(), 0);
        EXPECT_EQ(d.listCount(c::kEntries), 0);
        // Restore opens Deleted Profiles, whose script restores Ann. The list then holds three
        // entries, newest first.
        d.sendCommand(c::kRestore);
        EXPECT_EQ(workspace->table().usedCount(), 1);
        ASSERT_EQ(d.listCount(c::kEntries), 3); // restored, deleted, added
        EXPECT_EQ(d.listText(c::kEntries, 0, 512).substr(16), "  Restored") << d.listText(c::kEntries, 0, 512);
        EXPECT_EQ(d.listText(c::kEntries, 1, 512).substr(16), "  Undone: Added") << d.listText(c::kEntries, 1, 512);
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kProfileJournal); });
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The window's inside as the screen shows it, bottom row first (a 24-bit bitmap's rows); empty if unreadable.
std::string screenPixels(HWND window, int& width, int& height) {
    // Rows come back bottom-up, 24 bits each, padded to 4 bytes. For a width of 101, 303 bytes
    // round up to 304 per row. The string is empty if the window cannot be read.
    RECT r{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &r) || !ClientToScreen(window, &origin)) return {};
    width = r.right;
    height = r.bottom;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ before = SelectObject(dc, picture);
    // Copies from the screen at the client area's origin, so what is read is what the screen shows
    // there, including anything covering the window.
    BitBlt(dc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(dc, before);
    // The bitmap is selected out before GetDIBits reads it.
    std::string pixels(static_cast<std::size_t>(((width * 3 + 3) & ~3) * height), '\0');
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (!GetDIBits(dc, picture, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS)) pixels.clear();
    DeleteObject(picture);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The window's inside as the screen shows it, as a bitmap file: the picture for the README. The X server shows a window
// a while after Windows does: taken once two readings in a row agree and show the picture's orange bars.
bool saveWindowPicture(HWND window, const std::string& file) {
    // The window is shown and brought to the front, so the screen copy holds it and not what lies
    // behind it.
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    std::string last;
    for (int attempt = 0; attempt < 200; ++attempt) {
        MSG message;
        // Pending messages are dispatched, so painting can run between readings.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        int width = 0, height = 0;
        std::string pixels = screenPixels(window, width, height);
        // Pixels are stored blue, green, red, so the bars' orange is searched for in that byte
        // order.
        const bool drawn = pixels.find(std::string("\x00\x66\xCC", 3)) != std::string::npos; // blue, green, red
        // A picture is saved only once two readings in a row agree and show the bars. At most 200
        // tries, 50 ms apart.
        if (drawn && pixels == last) {
            BITMAPINFOHEADER info{sizeof info, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
            // 0x4D42 is "BM" little-endian. The pixels start after the 14 + 40 = 54 header bytes.
            BITMAPFILEHEADER head{0x4D42, static_cast<DWORD>(54 + pixels.size()), 0, 0, 54};
            test::writeFile(file, std::string(reinterpret_cast<const char*>(&head), sizeof head) +
                                      std::string(reinterpret_cast<const char*>(&info), sizeof info) + pixels);
            return true;
        }
        last = std::move(pixels);
        Sleep(50);
    }
    return false;
}

TEST_F(Views, TheJournalWindowSpeaksTheSheetsWordsAndShowsTheSelectedNoteWhole) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    // A fixed clock. Each simulated day below adds 86400 seconds.
    std::time_t now = 1'800'000'000;
    workspace->setClock([&now] { return now; });
    ProfileRecord r = workspace->currentProfile();
    copyText(r.location, "London");
    workspace->putCurrent(r);
    using Counter = std::int32_t ProfileRecord::*;
    const Counter scored[] = {
        &ProfileRecord::awayScore,   &ProfileRecord::towardsScore,  &ProfileRecord::logicalScore,
        &ProfileRecord::visualScore, &ProfileRecord::auditoryScore, &ProfileRecord::globalScore,
        &ProfileRecord::detailScore, &ProfileRecord::sensorScore,   &ProfileRecord::extrovertScore};
    for (int day = 0; day < 10; ++day) {
        now += 24 * 3600;
        for (int i = 0; i < 3; ++i)
            workspace->score(scored[(day * 5 + i * 7) % std::size(scored)]);
        ASSERT_TRUE(workspace->save().ok());
    }
    r = workspace->currentProfile();
    copyText(r.location, "Leeds");
    workspace->putCurrent(r);
    const Counter social[] = {&ProfileRecord::introvertScore, &ProfileRecord::extrovertScore};
    // Resets the introvert and extrovert counters together.
    workspace->resetCounters(social);
    r = workspace->currentProfile();
    r.birthDate.year = 1981;
    workspace->putCurrent(r);
    workspace->score(&ProfileRecord::towardsScore);
    ASSERT_TRUE(workspace->save().ok());
    const std::string longNote = "Moved to Leeds for the new post; " + std::string(40000, 'x') + " and settled in.";
    scripts[ids::ProfileJournal::kTemplate] = [&](ui::Dialog& d) {
        namespace c = ids::ProfileJournal;
        auto& journal = static_cast<ProfileJournalDialog&>(d);
        // The entries are listed newest first: the last towards score, the birth year, the reset
        // and then the move.
        EXPECT_EQ(d.listText(c::kEntries, 0, 512).substr(16), "  Goal Pattern: Towards Pleasure 3 \xE2\x86\x92 4");
        EXPECT_EQ(d.listText(c::kEntries, 1, 512).substr(16), "  Date of Birth (year): 0 \xE2\x86\x92 1981");
        EXPECT_EQ(d.listText(c::kEntries, 2, 512).substr(16), "  Reset Social");
        EXPECT_EQ(d.listText(c::kEntries, 3, 512).substr(16), "  Current Location: London \xE2\x86\x92 Leeds");
        // A note longer than the list and than a Windows edit takes by default, shown whole once selected.
        d.listSelect(c::kEntries, 3);
        // The note is over 40000 bytes, longer than the list shows and than a Windows edit holds
        // by default.
        d.setItemText(c::kNoteText, longNote);
        d.sendCommand(c::kNoteEntry);
        EXPECT_EQ(journal.entries()[3].note, longNote);
        d.listSelect(c::kEntries, 3);
        d.sendCommand(c::kEntries, ui::kSelectionChanged);
        // kMaxNoteBytes + 1 leaves room for the longest note and its terminator, so the note is
        // read whole.
        EXPECT_EQ(d.itemText(c::kNoteText, kMaxNoteBytes + 1), longNote);
        d.setItemText(c::kNoteText, "Moved to Leeds for the new post, and settled in quickly.");
        d.sendCommand(c::kNoteEntry);
        d.listSelect(c::kEntries, 3);
        d.sendCommand(c::kEntries, ui::kSelectionChanged);
        CreateDirectoryW(QM_SCREENSHOTS_W, nullptr);
        // The suffix keeps screenshots taken at different scalings apart.
        const char* scale = std::getenv("QM_SCREENSHOT_SUFFIX"); // "-1.5x" for a run at 144 dots per inch
        EXPECT_TRUE(saveWindowPicture(d.window(), QM_SCREENSHOTS "/windows-profile-journal" +
                                                      std::string(scale ? scale : "") + ".bmp"));
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kProfileJournal); });
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Views, TheJournalWindowListsAndDrawsEntriesOutOfForm) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    scripts[ids::ProfileJournal::kTemplate] = [](ui::Dialog& d) {
        namespace c = ids::ProfileJournal;
        auto& journal = static_cast<ProfileJournalDialog&>(d);
        // Shows the given entries, paints the window and saves its picture, returning the file's
        // bytes.
        auto picture = [&](std::vector<JournalEntry> newestFirst) {
            journal.showEntries(std::move(newestFirst));
            UpdateWindow(d.window()); // painted on the window as well
            EXPECT_TRUE(journal.savePicture("picture.bmp"));
            return test::readFile("picture.bmp");
        };
        const std::string without = picture(test::goodJournalHistory());
        ASSERT_GT(without.size(), 54u);
        for (const test::OddJournalEntry& odd : test::oddJournalEntries()) {
            SCOPED_TRACE(odd.name);
            const std::string with = picture(test::withOddEntry(odd));
            ASSERT_EQ(d.listCount(c::kEntries), 5);
            // A limit of 4 << 20, that is 4 MiB, reads any odd line whole.
            EXPECT_EQ(d.listText(c::kEntries, 0, 4 << 20), odd.line);
            EXPECT_EQ(d.listText(c::kEntries, 1, 512), test::kSecondLine);
            // odd.drawn says whether the odd entry should change the drawing: the pictures differ
            // exactly when it is true.
            EXPECT_EQ(with != without, odd.drawn) << "the lean over time should take the entry's value: " << odd.drawn;
        }
    };
    run([&](MainWindow& w) { w.sendCommand(ids::MainMenu::kProfileJournal); });
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Run by tests/app/real-printer.sh, which starts a CUPS server of its own that Wine prints to.
class RealPrinter : public Views {
protected:
    void printProfile(const char* first, const char* last) {
        ASSERT_TRUE(std::getenv("CUPS_SERVER")) << "run by tests/app/real-printer.sh";
        // A black 199 x 174 photograph, easy to measure on the printed page.
        writeBmp("images/black.bmp", 199, 174, RGB(0, 0, 0)); // measured on the printed page
        ProfileRecord r = test::named(first, last);
        copyText(r.photoPath, "images/black.bmp");
        ASSERT_TRUE(workspace->addProfile(r).ok());
        run([&](MainWindow& w) {
            // The photograph is loaded before Print, so the page carries it.
            w.sheet().showProfile(0);
            ASSERT_TRUE(w.sheet().photoImage().has_value()) << "the photograph did not load";
            w.sendCommand(ids::MainMenu::kPrint);
        });
    }
};

TEST_F(RealPrinter, DISABLED_PrintsThroughTheDefaultPrinter) {
    const char* name = std::getenv("QM_PRINT_LAST_NAME");
    ASSERT_TRUE(name) << "run by tests/app/real-printer.sh";
    printProfile("Grace", name);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(RealPrinter, DISABLED_ARefusingQueueShowsTheMessage) {
    printProfile("Grace", "Refused");
    ASSERT_EQ(messages.size(), 1u);
    // A spooler that refuses the job when it starts gives the message as it is; Wine's hands the job to CUPS
    // and hears of the refusal only when the document ends, a failure told with its reason first.
    const std::string refusedAtTheEnd = std::string("The page was not printed: the printer quillmark-refuses did not "
                                                    "finish the job.\n\n") +
                                        std::string(kPrinterFailureMessage);
    // Either way, the job ends with exactly one message.
    EXPECT_TRUE(messages[0] == kPrinterFailureMessage || messages[0] == refusedAtTheEnd) << messages[0];
}

TEST_F(Views, EveryWindowOpensAndClosesAndAScoreIsSaved) {
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    workspace->select(0);
    const MetaDimension& goal = kMetaDimensions[0];
    scripts[ids::Psychology::kTemplate] = [](ui::Dialog& d) {
        d.listSelect(ids::Psychology::kGoalPatternList, 1); // the second side
        d.sendCommand(ids::Psychology::kGoalPatternScore);
        // WM_CLOSE ends the dialog as the close box does. The hook then finds no window and ends
        // nothing.
        SendMessageW(d.window(), WM_CLOSE, 0, 0); // as the close box does: the change is saved
    };
    std::string previewLine;
    scripts[ids::Import::kTemplate] = [&](ui::Dialog& d) {
        // One vCard with one card should give one preview line.
        previewLine = d.listCount(ids::Import::kCards) == 1 ? d.listText(ids::Import::kCards, 0) : "(not one line)";
        EXPECT_TRUE(IsWindowEnabled(d.item(ids::Import::kImport)));
        EXPECT_FALSE(IsWindowEnabled(d.item(ids::Import::kTakeBack)));
    };
    std::string briefCaption, briefSummaryShown;
    scripts[ids::Brief::kTemplate] = [&](ui::Dialog& d) {
        briefCaption = d.caption();
        briefSummaryShown = d.itemText(ids::Brief::kSummary);
        // The Brief window opens with the focus on Print.
        EXPECT_EQ(GetFocus(), d.item(ids::Brief::kPrint));
    };
    run([&](MainWindow& w) {
        namespace m = ids::MainMenu;
        for (int command :
             {m::kSelectProfile, m::kManageProfiles, m::kUpdatePsychology, m::kEditProfile, m::kSettings,
              m::kProfileJournal, m::kBrief, m::kSyncFolder, m::kSealDatabase, m::kFind, m::kInstructions, m::kAbout})
            w.sendCommand(command);
        // File > Import...'s preview, of a file read (its chooser is the common dialog, which program.sh drives).
        ImportDialog preview(*workspace, w.sheet(), &w, "contacts.vcf",
                             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bob;;;\r\nEND:VCARD\r\n", ImportFormat::VCard);
        // The modal hook runs the Import script, then ends the preview.
        preview.runModal();
        EXPECT_NE(
            w.itemText(ids::MainWindow::kPsychologyText, 4096).find("Goal Pattern: " + std::string(goal.secondOption)),
            std::string::npos)
            << w.itemText(ids::MainWindow::kPsychologyText, 4096);
    });
    EXPECT_EQ(previewLine, "Bob Roe\tadd\t");
    EXPECT_EQ(briefCaption, "Brief: Ann Lee");
    EXPECT_EQ(briefSummaryShown, briefSummary(0));
    // The one score given in the Psychology dialog was kept when it closed.
    EXPECT_EQ(workspace->currentProfile().*goal.secondCounter, 1);
    EXPECT_NE(test::readFile("profiles-db.psf").find("Ann Lee"), std::string::npos);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(Views, AChangeInTheSyncFolderReachesTheSheetThroughTheWindowsTimer) {
    const std::filesystem::path folder = dir.path() / "sync";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir.path() / "other");
    auto settings = std::make_unique<MemorySettings>();
    settings->set(kDatabaseName, (dir.path() / "other" / "profiles-db.psf").string());
    settings->set(kSyncFolder, folder.string());
    // A second workspace with its own database publishes into the same folder, as another machine
    // would.
    Workspace other(std::move(settings)); // another machine, publishing into the folder
    other.open();
    workspace->open();
    ASSERT_TRUE(workspace->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(workspace->save().ok());
    // This workspace takes the same sync folder from its stored settings.
    ASSERT_TRUE(workspace->settings().writeString(kSyncFolder, folder.string()).ok());
    auto holds = [&](std::string_view first, std::string_view last) {
        return findByNames(workspace->table(), first, last).has_value();
    };
    namespace c = ids::SyncFolder;
    scripts[c::kTemplate] = [&](ui::Dialog& d) {
        EXPECT_EQ(d.itemText(c::kFolder, 512), folder.string());
        // Sync Now publishes this machine's one profile into the folder.
        d.sendCommand(c::kSyncNow); // this machine's profile joins the folder
        EXPECT_EQ(d.itemText(c::kState, 512).rfind("This machine: ", 0), 0u) << d.itemText(c::kState, 512);
        EXPECT_NE(d.itemText(c::kState, 512).find("published 1 change of this machine"), std::string::npos)
            << d.itemText(c::kState, 512);
        EXPECT_TRUE(IsWindowEnabled(d.item(c::kTurnOff)));
    };
    run([&](MainWindow& w) {
        w.sheet().showProfile(0);
        w.sendCommand(ids::MainMenu::kSyncFolder);
        ASSERT_TRUE(other.addProfile("Bob", "Ray").ok());
        ASSERT_TRUE(other.save().ok());
        // The main window's loop runs: its timer looks at the folder and merges.
        const ULONGLONG until = GetTickCount64() + 20 * MainWindow::kSyncCheckMilliseconds;
        // The script runs inside the main window's modal loop, so the loop is pumped here: the
        // sync timer's messages are dispatched, dialog keys go through IsDialogMessageW, and it
        // waits up to 100 ms whenever the queue is empty.
        while (!holds("Bob", "Ray") && GetTickCount64() < until) {
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (!IsDialogMessageW(w.window(), &message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            }
        }
        EXPECT_TRUE(holds("Bob", "Ray"));
        // After the merge, Ann is still on the sheet.
        EXPECT_NE(w.itemText(ids::MainWindow::kGeneralText, 4096).find("Ann"), std::string::npos);
    });
    EXPECT_TRUE(messages.empty()) << messages.front();
}
