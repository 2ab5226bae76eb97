// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's page with GDI: drawn onto a bitmap twice the size it is shown at, stretched into its place with
// halftoning, and written as a PDF through Windows' own PDF printer where it is installed.
#include "views/BriefDialog.h"

#include "io/DatabaseFiles.h"
#include "io/WideText_win.h"
#include "print/PrintDevice_win.h"

#include <windows.h>

#include <commdlg.h>

#include <cmath>

namespace qm {

struct BriefDialog::PageImage {
    ui::Bitmap bitmap;
    int width = 0, height = 0; // the bitmap's
    RECT shown{};              // where it is painted, in the window's pixels
};

namespace {
// The locale's paper, as the printer's usually is: Letter where it measures in inches.
bool letterPaper() {
    DWORD measure = 0;
    return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&measure), sizeof measure / sizeof(wchar_t)) > 0 &&
           measure == 1;
}
} // namespace

int BriefDialog::drawPage() {
    RECT area{kBriefPageLeft, kBriefPageTop, kBriefPageLeft + kBriefPageWidth, kBriefPageTop + kBriefPageHeight};
    if (window()) MapDialogRect(window(), &area);
    const double tall = letterPaper() ? 11.0 / 8.5 : 297.0 / 210.0;
    int width = area.right - area.left, height = static_cast<int>(std::lround(width * tall));
    if (height > area.bottom - area.top) {
        height = area.bottom - area.top;
        width = static_cast<int>(std::lround(height / tall));
    }
    if (width <= 0 || height <= 0) return 0;
    auto image = std::make_shared<PageImage>();
    const int left = area.left + (area.right - area.left - width) / 2;
    image->shown = {left, area.top, left + width, area.top + height};
    image->width = width * 2;
    image->height = height * 2;
    HDC screen = GetDC(nullptr);
    image->bitmap = ui::Bitmap(CreateCompatibleBitmap(screen, image->width, image->height));
    ReleaseDC(nullptr, screen);
    if (!image->bitmap.handle()) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ before = SelectObject(dc, image->bitmap.handle());
    PatBlt(dc, 0, 0, image->width, image->height, WHITENESS);
    BriefLayout layout;
    const bool drawn = printBrief(page_, *deviceContextDevice(dc, {image->width, image->height}), &layout).ok();
    SelectObject(dc, before);
    DeleteDC(dc);
    if (!drawn) return 0;
    image_ = std::move(image);
    return layout.leftOut;
}

void BriefDialog::paintPage(ui::Painter& painter) const {
    if (!image_) return;
    HDC dc = CreateCompatibleDC(painter.dc);
    HGDIOBJ before = SelectObject(dc, image_->bitmap.handle());
    const RECT& r = image_->shown;
    SetStretchBltMode(painter.dc, HALFTONE);
    SetBrushOrgEx(painter.dc, 0, 0, nullptr);
    StretchBlt(painter.dc, r.left, r.top, r.right - r.left, r.bottom - r.top, dc, 0, 0, image_->width, image_->height,
               SRCCOPY);
    SelectObject(dc, before);
    DeleteDC(dc);
    const RECT frame{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FrameRect(painter.dc, &frame, grey);
    DeleteObject(grey);
}

std::string BriefDialog::askPdfFile(ui::Dialog& owner) {
    std::wstring name(32768, L'\0');
    name.replace(0, 9, L"brief.pdf");
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = owner.window();
    ask.lpstrFilter = L"PDF file (*.pdf)\0*.pdf\0";
    ask.lpstrFile = name.data();
    ask.nMaxFile = static_cast<DWORD>(name.size());
    ask.lpstrTitle = L"Save PDF";
    ask.lpstrDefExt = L"pdf";
    ask.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&ask)) return {};
    name.resize(wcslen(name.c_str()));
    return utf8Of(name);
}

Status BriefDialog::writePdf(const std::string& file) const {
    const std::string database = workspace_.databaseName();
    Expected<std::unique_ptr<PrintDevice>> device = pdfPrinterDevice(file, filesNeverWrittenOver(database));
    if (!device.ok()) return device.status();
    return printBrief(page_, **device).status;
}

} // namespace qm
