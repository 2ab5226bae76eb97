// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/Printout_win.h"

#include "io/WideText_win.h"
#include "model/TextUtil.h"

#include <windows.h>

#include <vector>

namespace qm {

namespace {

std::wstring shown(const std::string& bytes) {
    return wideOf(displayUtf8(bytes));
}

// The photograph's pixels as a device-independent bitmap: a picture made for the screen cannot be copied
// onto a printer's device context directly, its pixels can.
void drawPhoto(HDC dc, HBITMAP photo, const PageBox& target) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kPrintPhotoWidth;
    info.bmiHeader.biHeight = -kPrintPhotoHeight; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    BITMAP whole{};
    if (!GetObjectW(photo, sizeof whole, &whole)) return;
    // The whole canvas is read (201 x 176) and its top-left 199 x 174 pixels drawn.
    BITMAPINFO canvasInfo = info;
    canvasInfo.bmiHeader.biWidth = whole.bmWidth;
    canvasInfo.bmiHeader.biHeight = -whole.bmHeight;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(whole.bmWidth) *
                                      static_cast<std::size_t>(whole.bmHeight));
    HDC screen = GetDC(nullptr);
    const int rows =
        GetDIBits(screen, photo, 0, static_cast<UINT>(whole.bmHeight), pixels.data(), &canvasInfo, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows <= 0) return;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, target.left, target.top, target.width(), target.height(), 0, whole.bmHeight - kPrintPhotoHeight,
                  kPrintPhotoWidth, kPrintPhotoHeight, pixels.data(), &canvasInfo, DIB_RGB_COLORS, SRCCOPY);
}

void drawText(HDC dc, const std::string& text, const PageBox& box) {
    // Lines at each line feed, each cut at the box's edges, never wrapped.
    RECT r{box.left, box.top, box.right + 1, box.bottom + 1};
    const std::wstring lines = shown(text);
    DrawTextW(dc, lines.c_str(), static_cast<int>(lines.size()), &r, DT_LEFT | DT_TOP | DT_NOPREFIX);
}

} // namespace

void drawSheet(const SheetPage& page, HDC dc, int width, int height) {
    const PageLayout layout = pageLayout(width, height, page.general, page.classification, page.lower);
    const std::wstring face = wideOf(kPrintFontFace);
    HFONT font = CreateFontW(kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor), 0, 0,
                             FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    HGDIOBJ before = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    if (page.photo) drawPhoto(dc, page.photo, layout.photo);
    drawText(dc, layout.lowerText, layout.lower);
    drawText(dc, layout.sideText, layout.side); // last: over the lower text where the boxes overlap
    SelectObject(dc, before);
    DeleteObject(font);
}

bool printOnDefaultPrinter(const SheetPage& page) {
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return false; // no default printer
    std::wstring printer(size, L'\0');
    if (!GetDefaultPrinterW(printer.data(), &size)) return false;
    HDC dc = CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr);
    if (!dc) return false;
    const std::wstring job = shown(printJobName(page.firstNames, page.lastName));
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = job.c_str();
    bool printed = false;
    if (StartDocW(dc, &doc) > 0) {
        if (StartPage(dc) > 0) {
            drawSheet(page, dc, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
            // Each step's refusal is a failed print: a page or a job that did not end was not printed.
            const bool pageEnded = EndPage(dc) > 0;
            printed = EndDoc(dc) > 0 && pageEnded;
        } else {
            AbortDoc(dc);
        }
    }
    DeleteDC(dc);
    return printed;
}

} // namespace qm
