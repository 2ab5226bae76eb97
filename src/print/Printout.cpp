// SPDX-License-Identifier: GPL-3.0-or-later
// The page drawn once, for every device.
#include "print/Printout.h"

namespace qm {

PrintResult printSheet(const SheetPage& page, PrintDevice& device) {
    if (Status started = device.startJob(printJobName(page.firstNames, page.lastName)); !started.ok())
        return {started, PrintStage::Start};
    const PageSize size = device.pageSize();
    const PageLayout layout = pageLayout(size.width, size.height, page.general, page.classification, page.lower);
    if (Status started = device.startPage(); !started.ok()) return {started, PrintStage::Start};
    device.setFont(kPrintFontFace, kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
    if (page.photo) device.drawPicture(topLeftOf(*page.photo, kPrintPhotoWidth, kPrintPhotoHeight), layout.photo);
    // The lower text wraps as the sheet's does; the side text is cut at the page's edge, as designed.
    device.drawText(wrapToWidth(layout.lowerText, layout.lower.width(),
                                [&device](std::string_view line) { return device.textWidth(line); }),
                    layout.lower);
    device.drawText(layout.sideText, layout.side);
    // Each step's refusal is a failed print: a page or a job that did not end was not printed.
    const Status pageEnded = device.endPage();
    const Status jobEnded = device.endJob();
    return {pageEnded.ok() ? jobEnded : pageEnded, PrintStage::Finish};
}

} // namespace qm
