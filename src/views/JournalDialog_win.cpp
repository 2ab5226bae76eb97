// SPDX-License-Identifier: GPL-3.0-or-later
// The journal window's picture with GDI: on the window, and saved as a bitmap file.
#include "views/JournalDialog.h"

#include "io/FileIo.h"
#include "io/WideText_win.h"
#include "model/TextUtil.h"

#include <windows.h>

#include <commdlg.h>

#include <cmath>

namespace qm {

namespace {

// Packs the three channels into a COLORREF with GDI's RGB macro, red in the low byte.
COLORREF gdiColour(PictureColour c) {
    return RGB(c.red, c.green, c.blue);
}

// The picture on a device context, its texts in the dialog's font a little smaller.
class DcCanvas : public PictureCanvas {
public:
    // Starts from the dialog's own font, or from the default GUI font when there is none or it
    // cannot be read, and scales its height by kPictureFontPercent with integer division. With a
    // percent of 90, an lfHeight of -11 becomes -990/100 = -9; the sign, and so GDI's meaning of
    // the height, is kept. The transparent background stops text drawn over a filled bar from
    // painting a box behind itself.
    DcCanvas(HDC dc, HFONT dialogFont) : dc_(dc) {
        LOGFONTW look{};
        if (!dialogFont || !GetObjectW(dialogFont, sizeof look, &look))
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof look, &look);
        look.lfHeight = look.lfHeight * kPictureFontPercent / 100;
        font_ = CreateFontIndirectW(&look);
        fontBefore_ = SelectObject(dc_, font_);
        SetBkMode(dc_, TRANSPARENT);
    }
    // Puts the earlier font back before deleting this one, because a font still selected into a DC
    // must not be deleted. Copying is deleted so that two canvases never delete the same font.
    ~DcCanvas() override {
        SelectObject(dc_, fontBefore_);
        DeleteObject(font_);
    }
    DcCanvas(const DcCanvas&) = delete;
    DcCanvas& operator=(const DcCanvas&) = delete;

    void fill(const PictureBox& box, PictureColour colour) override {
        // FillRect leaves out the right and bottom edges, so this fills exactly width by height
        // pixels.
        const RECT r{box.left, box.top, box.left + box.width, box.top + box.height};
        HBRUSH brush = CreateSolidBrush(gdiColour(colour));
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
    }
    void line(int x1, int y1, int x2, int y2, PictureColour colour) override {
        Pen pen(dc_, colour, 1);
        MoveToEx(dc_, x1, y1, nullptr);
        LineTo(dc_, x2, y2);
        SetPixel(dc_, x2, y2, gdiColour(colour)); // GDI leaves the last point out
    }
    // Rectangle also leaves out its right and bottom edges, hence the +1: the frame's last column
    // is at left+width. The null brush keeps the inside as it was drawn.
    void outline(const PictureBox& box, PictureColour colour) override {
        Pen pen(dc_, colour, 1);
        HGDIOBJ brush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
        Rectangle(dc_, box.left, box.top, box.left + box.width + 1, box.top + box.height + 1);
        SelectObject(dc_, brush);
    }
    // Each point is rounded to the nearest pixel, and so is the pen width; lround rounds halves
    // away from zero, so 1.5 becomes a 2-pixel pen.
    void polyline(const std::vector<std::pair<double, double>>& points, PictureColour colour, double width) override {
        std::vector<POINT> at;
        for (const auto& [x, y] : points)
            at.push_back({static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))});
        Pen pen(dc_, colour, static_cast<int>(std::lround(width)));
        Polyline(dc_, at.data(), static_cast<int>(at.size()));
    }
    void text(const PictureBox& box, std::string_view utf8, Align align, PictureColour colour) override {
        RECT r{box.left, box.top, box.left + box.width, box.top + box.height};
        SetTextColor(dc_, gdiColour(colour));
        const std::wstring shown = wideOf(displayUtf8(utf8));
        // DT_VCENTER only works with DT_SINGLELINE. DT_NOPREFIX shows '&' as it is, and DrawTextW
        // clips text that is longer than the box.
        DrawTextW(dc_, shown.c_str(), static_cast<int>(shown.size()), &r,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | (align == Align::LeftMiddle ? DT_VCENTER : DT_TOP));
    }
    // Measured in the scaled font this canvas has selected, so the layout matches what text()
    // draws. One pixel is added as a margin, and the result is 0 when the measure fails.
    int textWidth(std::string_view utf8) override {
        const std::wstring shown = wideOf(displayUtf8(utf8));
        SIZE size{};
        if (!GetTextExtentPoint32W(dc_, shown.c_str(), static_cast<int>(shown.size()), &size)) return 0;
        return size.cx + 1;
    }
    // The scaled font's full cell height, or 0 when the metrics cannot be read.
    int lineHeight() override {
        TEXTMETRICW metrics{};
        return GetTextMetricsW(dc_, &metrics) ? metrics.tmHeight : 0;
    }

private:
    // A pen selected for the time of one drawing.
    struct Pen {
        HDC dc;
        HPEN pen;
        HGDIOBJ before;
        // Creates the pen and selects it into the DC. The destructor restores the earlier pen
        // before deleting this one, so a local Pen is released when the drawing call returns.
        Pen(HDC d, PictureColour colour, int width)
            : dc(d), pen(CreatePen(PS_SOLID, width, gdiColour(colour))), before(SelectObject(d, pen)) {}
        ~Pen() {
            SelectObject(dc, before);
            DeleteObject(pen);
        }
    };

    HDC dc_;
    // Owned by the canvas; it is deleted only after fontBefore_ has been put back.
    HFONT font_ = nullptr;
    HGDIOBJ fontBefore_ = nullptr;
};

// WM_GETFONT returns null when the dialog uses the system font; DcCanvas then falls back to the
// default GUI font.
HFONT dialogFont(HWND window) {
    return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

} // namespace

// The constants are in dialog units, and MapDialogRect turns them into pixels for the dialog's
// font. Without a window, the units come back unscaled.
PictureBox ProfileJournalDialog::pictureArea() const {
    RECT r{kPictureLeft, kPictureTop, kPictureLeft + kPictureWidth, kPictureTop + kPictureHeight};
    if (window()) MapDialogRect(window(), &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void ProfileJournalDialog::onPaint(ui::Painter& painter) {
    DcCanvas canvas(painter.dc, dialogFont(window()));
    paintProfilePicture(canvas, pictureArea(), workspace_.currentProfile(), entries_);
}

// Returns an empty string when the user cancels or the dialog fails. The filter literal's implicit
// NUL ends the double-NUL list, and lpstrDefExt adds ".bmp" when no extension is typed.
std::string ProfileJournalDialog::askPictureFile() {
    wchar_t name[MAX_PATH] = L"profile.bmp";
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = window();
    ask.lpstrFilter = L"Bitmap picture (*.bmp)\0*.bmp\0";
    ask.lpstrFile = name;
    ask.nMaxFile = MAX_PATH;
    ask.lpstrTitle = L"Save Picture";
    ask.lpstrDefExt = L"bmp";
    ask.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return GetSaveFileNameW(&ask) ? utf8Of(name) : std::string();
}

// Draws the same picture as onPaint, at the bitmap's origin and at the area's pixel size, and then
// writes it out. It returns false when the area is empty, when no bitmap can be made, or when the
// write fails.
bool ProfileJournalDialog::savePicture(const std::string& file) const {
    const PictureBox area = pictureArea();
    if (area.width <= 0 || area.height <= 0) return false;
    // A 24-bit bitmap, bottom row first, as a bitmap file stores it.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = area.width;
    info.bmiHeader.biHeight = area.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A positive height makes the rows bottom-up; `bits` points into memory that stays valid until
    // the bitmap is deleted.
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ before = SelectObject(dc, picture);
    {
        // The canvas is scoped so that its font is restored and deleted before the bitmap is read
        // and deselected.
        DcCanvas canvas(dc, dialogFont(window()));
        paintProfilePicture(canvas, {0, 0, area.width, area.height}, workspace_.currentProfile(), entries_);
    }
    // GDI may batch drawing, so it is flushed before the raw bits are read.
    GdiFlush();
    // Each row is padded to a multiple of 4 bytes. A width of 101 gives 303 bytes, then (303+3) &
    // ~3 = 304.
    const std::size_t stride = (static_cast<std::size_t>(area.width) * 3 + 3) & ~std::size_t(3);
    const std::size_t pixels = stride * static_cast<std::size_t>(area.height);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42; // "BM"
    // The 14-byte file header plus the 40-byte info header gives 54; a 24-bit image has no colour
    // table.
    head.bfOffBits = sizeof head + sizeof info.bmiHeader;
    head.bfSize = static_cast<DWORD>(head.bfOffBits + pixels);
    // For 101 by 50 pixels this is 304*50 = 15200 bytes, and bfSize is 15254.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels);
    const Status written = writeFileAtomically(
        file, {std::string_view(reinterpret_cast<const char*>(&head), sizeof head),
               std::string_view(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader),
               std::string_view(static_cast<const char*>(bits), pixels)});
    // Cleanup runs whether or not the write succeeded. The bitmap is deselected first, because a
    // bitmap still selected into a DC must not be deleted.
    SelectObject(dc, before);
    DeleteDC(dc);
    DeleteObject(picture);
    return written.ok();
}

} // namespace qm
