// SPDX-License-Identifier: GPL-3.0-or-later
// The printout's device with GDI: the page drawn on a device context, and the default printer's.
#include "print/PrintDevice_win.h"

#include "io/FileIo.h"
#include "io/WideText_win.h"
#include "model/TextUtil.h"

#include <windows.h>

#include <string>
#include <vector>

namespace qm {

namespace {

// The bytes passed through displayUtf8 and widened for GDI's wide-character calls; drawn text,
// measured text and the job name all go through it, so measuring and drawing see the same
// characters.
std::wstring shown(std::string_view bytes) {
    return wideOf(displayUtf8(bytes));
}

// 32 bits a pixel, the top row first: a PagePicture's pixels as they are.
BITMAPINFO topDownInfo(int width, int height) {
    // Zeroed first so every field not set below is zero; with BI_RGB at 32 bits no colour table is
    // read.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down: row 0 of the buffer is the picture's top row,
    // as in PagePicture; a positive height would draw it upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Draws on a device context it does not own: its job and page steps succeed without touching the
// context, and the only GDI object it makes is the font. Copying is deleted because two copies
// would each delete the same font.
class DcDevice : public PrintDevice {
public:
    DcDevice(HDC dc, PageSize size) : dc_(dc), size_(size) {}
    ~DcDevice() override { releaseFont(); }
    DcDevice(const DcDevice&) = delete;
    DcDevice& operator=(const DcDevice&) = delete;

    Status startJob(const std::string&) override { return {}; }
    PageSize pageSize() const override { return size_; }
    Status startPage() override { return {}; }
    // Any earlier font is released first, so at most one created font is selected at a time, and
    // the object it replaced is remembered for releaseFont.
    void setFont(std::string_view face, int height, int averageWidth) override {
        releaseFont();
        const std::wstring name = wideOf(face);
        font_ =
            CreateFontW(height, averageWidth, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str());
        fontBefore_ = SelectObject(dc_, font_);
        // The height is also the step between lines in drawText; zero or a negative height is
        // stepped as 1 so that loop still moves down.
        lineHeight_ = height > 0 ? height : 1;
        // Only the glyphs are painted, in black, with no background box behind them.
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(0, 0, 0));
    }
    // The pixels as a device-independent bitmap: a picture made for the screen cannot be copied onto a
    // printer's device context directly, its pixels can.
    void drawPicture(const PagePicture& picture, const PageBox& target) override {
        // An empty picture draws nothing.
        if (picture.width <= 0 || picture.height <= 0) return;
        const BITMAPINFO info = topDownInfo(picture.width, picture.height);
        // COLORONCOLOR drops the rows and columns a shrink removes rather than blending them.
        SetStretchBltMode(dc_, COLORONCOLOR);
        // The whole picture is scaled into the target box, stretched or squeezed to its width and
        // height.
        StretchDIBits(dc_, target.left, target.top, target.width(), target.height(), 0, 0, picture.width,
                      picture.height, picture.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    void drawText(std::string_view text, const PageBox& box) override {
        // Lines at each line feed, the cell height asked for apart (as the Qt side draws them, whatever the
        // face's metrics round to), each cut at the box's edges, never wrapped; an ampersand as typed.
        const std::wstring all = shown(text);
        int y = box.top;
        // Runs while text remains and the next line's top is still inside the box. Example:
        // "a\r\nb" with a line height of 20 and a top of 100 draws "a" at 100 and "b" at 120; a
        // bottom of 110 stops after "a".
        for (std::size_t from = 0; from <= all.size() && y <= box.bottom; y += lineHeight_) {
            std::size_t end = all.find(L'\n', from);
            if (end == std::wstring::npos) end = all.size();
            std::wstring line = all.substr(from, end - from);
            if (!line.empty() && line.back() == L'\r') line.pop_back();
            // A PageBox's right and bottom are its last pixels, a RECT's the first ones outside,
            // hence the + 1.
            RECT r{box.left, y, box.right + 1, box.bottom + 1};
            DrawTextW(dc_, line.c_str(), static_cast<int>(line.size()), &r,
                      DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
            from = end + 1;
        }
    }
    // Measured with the font selected at that moment, so widths match drawText only after setFont;
    // a failed measurement counts as 0 wide.
    int textWidth(std::string_view line) const override {
        const std::wstring shownLine = shown(line);
        SIZE size{};
        if (!GetTextExtentPoint32W(dc_, shownLine.c_str(), static_cast<int>(shownLine.size()), &size)) return 0;
        return size.cx;
    }
    // With the font released here, each page needs setFont again before its text is drawn.
    Status endPage() override {
        releaseFont();
        return {};
    }
    Status endJob() override { return {}; }

protected:
    // The font goes before the page ends, and before the context does.
    void releaseFont() {
        // Nothing is done when no font was made, so it can run from endPage and from both
        // destructors.
        if (!font_) return;
        // The earlier object is selected back before the font is deleted, since DeleteObject does
        // not delete a font still selected into a context.
        SelectObject(dc_, fontBefore_);
        DeleteObject(font_);
        font_ = nullptr;
    }

    // PrinterDevice creates this context in startJob and deletes it; for a DcDevice it belongs to
    // the caller.
    HDC dc_;
    // PrinterDevice fills this in from the printer's printable area in device pixels.
    PageSize size_;

private:
    HFONT font_ = nullptr;
    HGDIOBJ fontBefore_ = nullptr;
    int lineHeight_ = 1;
};

// The default printer, or one named that prints into a file: its device context is made when the job starts.
class PrinterDevice : public DcDevice {
public:
    PrinterDevice() : DcDevice(nullptr, {}) {}
    PrinterDevice(std::wstring printer, std::wstring output)
        : DcDevice(nullptr, {}), printer_(std::move(printer)), output_(std::move(output)) {}
    // A device whose startJob never opened a context has nothing to undo.
    ~PrinterDevice() override {
        if (!dc_) return;
        if (inJob_) AbortDoc(dc_); // a job left unfinished is not printed
        // The font is released while the context it is selected into still exists.
        releaseFont();
        DeleteDC(dc_);
    }

    Status startJob(const std::string& name) override {
        std::wstring printer = printer_;
        if (printer.empty()) {
            DWORD size = 0;
            // This first call only reports the buffer length needed, in characters; zero means
            // there is no default printer.
            GetDefaultPrinterW(nullptr, &size);
            if (size == 0) return Status::failure(Fault::NotFound, "there is no default printer");
            printer.assign(size, L'\0');
            if (!GetDefaultPrinterW(printer.data(), &size))
                return Status::failure(Fault::NotFound, "the default printer could not be found");
            // Cut at the first null so the name used for CreateDCW and in messages carries no
            // trailing nulls.
            printer.resize(printer.find(L'\0') == std::wstring::npos ? printer.size() : printer.find(L'\0'));
        }
        name_ = utf8Of(printer);
        dc_ = CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr);
        if (!dc_) return Status::failure(Fault::WriteFailed, "the printer " + name_ + " could not be opened");
        // HORZRES and VERTRES are the printable area in device pixels, which printSheet lays the
        // page out in.
        size_ = {GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES)};
        const std::wstring job = shown(name);
        DOCINFOW doc{};
        doc.cbSize = sizeof doc;
        doc.lpszDocName = job.c_str();
        if (!output_.empty()) doc.lpszOutput = output_.c_str(); // the driver writes there, and asks nothing
        if (StartDocW(dc_, &doc) <= 0)
            return Status::failure(Fault::WriteFailed, "the printer " + name_ + " did not take the job");
        // Marks the job as open, so the destructor aborts it when endJob is never reached.
        inJob_ = true;
        return {};
    }
    Status startPage() override {
        if (StartPage(dc_) > 0) return {};
        // A refused page ends the job at once and clears inJob_, so neither endPage nor the
        // destructor touches the job again.
        AbortDoc(dc_);
        inJob_ = false;
        return Status::failure(Fault::WriteFailed, "the printer " + name_ + " did not begin the page");
    }
    Status endPage() override {
        releaseFont();
        // With no open job, ending the page reports success.
        if (!inJob_ || EndPage(dc_) > 0) return {};
        return Status::failure(Fault::WriteFailed, "the printer " + name_ + " did not take the page");
    }
    Status endJob() override {
        // Cleared before EndDoc, so a failed EndDoc is not followed by AbortDoc in the destructor.
        inJob_ = false;
        if (EndDoc(dc_) > 0) return {};
        return Status::failure(Fault::WriteFailed, "the printer " + name_ + " did not finish the job");
    }

private:
    // An empty printer_ means the default printer; a non-empty output_ is the file path the driver
    // is told to write.
    std::wstring printer_, output_;
    // The UTF-8 name of the printer opened, used in each failure message.
    std::string name_;
    bool inJob_ = false;
};

// Windows' own printer into PDF files, where it is installed.
constexpr const wchar_t* kPdfPrinter = L"Microsoft Print to PDF";

} // namespace

std::unique_ptr<PrintDevice> deviceContextDevice(HDC dc, PageSize size) {
    // The caller keeps the context; the device never deletes it.
    return std::make_unique<DcDevice>(dc, size);
}

Expected<std::unique_ptr<PrintDevice>> defaultPrinterDevice() {
    // Finding and opening the printer is left to startJob, which reports its failures.
    return std::unique_ptr<PrintDevice>(std::make_unique<PrinterDevice>());
}

Expected<std::unique_ptr<PrintDevice>> pdfPrinterDevice(const std::string& file,
                                                        const std::vector<std::string>& protectedFiles) {
    // Each protected path is checked with sameFile, and any match refuses the file before a
    // printer is looked up.
    for (const std::string& kept : protectedFiles)
        if (sameFile(file, kept))
            return Status::failure(Fault::Refused, "will not write the page over " + file +
                                                       ": it is the profile database or belongs to it");
    // A context is opened only to learn whether the PDF printer exists and is deleted at once; the
    // device opens its own when the job starts.
    HDC probe = CreateDCW(L"WINSPOOL", kPdfPrinter, nullptr, nullptr);
    if (!probe)
        return Status::failure(Fault::NotFound, "this Windows has no printer into PDF files (\"Microsoft Print to "
                                                "PDF\", an optional feature of Windows)");
    DeleteDC(probe);
    return std::unique_ptr<PrintDevice>(std::make_unique<PrinterDevice>(kPdfPrinter, wideOf(file)));
}

PagePicture pagePictureOf(HBITMAP bitmap) {
    BITMAP whole{};
    // A null handle, or one GetObjectW cannot describe, gives an empty picture.
    if (!bitmap || !GetObjectW(bitmap, sizeof whole, &whole)) return {};
    // The buffer is sized for every pixel at 32 bits before reading, because GetDIBits writes into
    // it without growing it.
    PagePicture picture{whole.bmWidth, whole.bmHeight,
                        std::vector<std::uint32_t>(static_cast<std::size_t>(whole.bmWidth) * whole.bmHeight)};
    BITMAPINFO info = topDownInfo(whole.bmWidth, whole.bmHeight);
    // GetDIBits needs a device context for the conversion; the screen's is borrowed and given back
    // right after the call.
    HDC screen = GetDC(nullptr);
    const int rows =
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(whole.bmHeight), picture.pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // When no rows are read, the result is an empty picture rather than zeroed pixels.
    if (rows <= 0) return {};
    // The high byte of each pixel is cleared and the colour bytes kept, as pagePictureOf for a
    // QImage does.
    for (std::uint32_t& pixel : picture.pixels)
        pixel &= 0xFFFFFFu;
    return picture;
}

} // namespace qm
