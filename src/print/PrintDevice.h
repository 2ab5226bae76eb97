// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a printout goes: the operations the page needs, in the device's pixels and with plain types, as the
// journal's picture is drawn on a PictureCanvas. The page is drawn once (Printout.cpp); Qt's painter
// (PainterDevice.h: the system's printer, a PDF file) and GDI (PrintDevice_win.cpp: the default printer, any
// device context) draw what it asks, and tests record it (RecordingDevice.h).
#include "base/Status.h"
#include "print/PageLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A picture as plain pixels: `width` x `height`, the top row first, each pixel 0xRRGGBB (the top byte unused).
struct PagePicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// Its top-left `width` x `height` pixels; black where it has none.
PagePicture topLeftOf(const PagePicture& picture, int width, int height);

struct PageSize {
    int width = 0, height = 0;
};

class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    // The steps of one job of one page. A step that fails says why (no printer, a queue that refuses jobs, a
    // file that could not be written); nothing more is asked of the device then.
    virtual Status startJob(const std::string& name) = 0;
    virtual PageSize pageSize() const = 0; // device pixels, once the job has started
    virtual Status startPage() = 0;
    // A font asked for by face name: its cell height (the line pitch) and average character width in device
    // pixels; black.
    virtual void setFont(std::string_view face, int height, int averageWidth) = 0;
    // The picture stretched into the box, aspect not kept, without smoothing.
    virtual void drawPicture(const PagePicture& picture, const PageBox& target) = 0;
    // The text (UTF-8, or Windows-1252 bytes shown as such) from the box's top-left corner: a new line at
    // each line feed, each line cut at the box's edges, never wrapped; "&" as typed.
    virtual void drawText(std::string_view text, const PageBox& box) = 0;
    // How wide one line of such text is drawn in the font set, in device pixels.
    virtual int textWidth(std::string_view line) const = 0;
    virtual Status endPage() = 0;
    virtual Status endJob() = 0;
};

// The device the next printout goes to: the system's default printer, unless a test put a hook in. A
// failure says why there is none.
using PrintTargetHook = std::function<Expected<std::unique_ptr<PrintDevice>>()>;
void setPrintTargetHook(PrintTargetHook hook);
Expected<std::unique_ptr<PrintDevice>> openPrintTarget();

// The system's default printer: through Qt Print Support (PaintDevices.cpp, loading PrinterModule.cpp) on
// Linux, GDI (PrintDevice_win.cpp) on Windows.
Expected<std::unique_ptr<PrintDevice>> defaultPrinterDevice();

} // namespace qm
