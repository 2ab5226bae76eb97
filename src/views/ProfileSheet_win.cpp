// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph panel drawn with GDI: the picture stretched into an off-screen copy of the placeholder,
// copied onto the main window inside an etched frame.
#include "views/ProfileSheet.h"

#include "io/WideText_win.h"
#include "print/PrintDevice_win.h"

#include <windows.h>

namespace qm {

namespace {

// The panel sits where the placeholder control is laid out, inside its sunken edge, so photograph and
// placeholder take the same place whatever font the system substituted.
RECT photoFrame(const ui::Dialog& window) {
    RECT frame{kPhotoPanelLeft, kPhotoPanelTop, kPhotoPanelLeft + kPhotoPanelWidth, kPhotoPanelTop + kPhotoPanelHeight};
    HWND control =
        window.hasItem(ids::MainWindow::kPhotoPlaceholder) ? window.item(ids::MainWindow::kPhotoPlaceholder) : nullptr;
    if (!control) return frame;
    POINT inside{0, 0};
    ClientToScreen(control, &inside);
    ScreenToClient(window.window(), &inside);
    return RECT{inside.x, inside.y, inside.x + kPhotoPanelWidth, inside.y + kPhotoPanelHeight};
}

// A device context on its own bitmap for the time of a scope.
struct MemoryDc {
    HDC dc;
    HGDIOBJ before;
    MemoryDc(HDC like, HBITMAP bitmap) : dc(CreateCompatibleDC(like)), before(SelectObject(dc, bitmap)) {}
    ~MemoryDc() {
        SelectObject(dc, before);
        DeleteDC(dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
};

} // namespace

bool ProfileSheet::composePhoto(std::string_view path) {
    // A bitmap file at its own size; anything else (missing, not a bitmap) is no photograph.
    ui::Bitmap picture(static_cast<HBITMAP>(
        LoadImageW(nullptr, wideOf(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    if (!picture.handle()) return false;
    ui::Bitmap placeholder(
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ids::Resources::kPlaceholderBitmap),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));

    HDC screen = GetDC(nullptr);
    ui::Bitmap canvas(CreateCompatibleBitmap(screen, kPhotoPanelWidth, kPhotoPanelHeight));
    {
        MemoryDc to(screen, canvas.handle());
        if (placeholder.handle()) {
            MemoryDc from(screen, placeholder.handle());
            BitBlt(to.dc, 0, 0, kPhotoPanelWidth, kPhotoPanelHeight, from.dc, 0, 0, SRCCOPY);
        }
        // The whole picture into 199 x 174, the aspect not kept, without smoothing; the canvas's two right
        // columns and two bottom rows keep the placeholder's pixels.
        MemoryDc from(screen, picture.handle());
        SetStretchBltMode(to.dc, COLORONCOLOR);
        StretchBlt(to.dc, 0, 0, kPrintPhotoWidth, kPrintPhotoHeight, from.dc, 0, 0, picture.width(), picture.height(),
                   SRCCOPY);
    }
    ReleaseDC(nullptr, screen);
    photoImage_ = std::move(canvas);
    window_.showItem(ids::MainWindow::kPhotoPlaceholder, false); // it keeps the placeholder picture
    window_.updatePainting();
    return true;
}

std::optional<PagePicture> ProfileSheet::photoPixels() const {
    if (!photoImage_) return std::nullopt;
    PagePicture pixels = pagePictureOf(photoImage_->handle());
    if (pixels.width == 0) return std::nullopt; // pixels that cannot be read are left off the page
    return pixels;
}

void ProfileSheet::paintPhoto(ui::Painter& painter) const {
    if (!photoImage_) return;
    RECT frame = photoFrame(window_);
    // Etched edge: a sunken outer line and a raised inner line; the image covers the inner one.
    DrawEdge(painter.dc, &frame, EDGE_ETCHED, BF_RECT);
    MemoryDc from(painter.dc, photoImage_->handle());
    BitBlt(painter.dc, frame.left + 1, frame.top + 1, kPrintPhotoWidth, kPrintPhotoHeight, from.dc, 0, 0, SRCCOPY);
}

} // namespace qm
