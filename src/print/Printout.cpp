// SPDX-License-Identifier: GPL-3.0-or-later
// The page drawn once, for every device.
#include "print/Printout.h"

namespace qm {

Status printSheet(const SheetPage& page, PrintDevice& device) {
    if (Status started = device.startJob(printJobName(page.firstNames, page.lastName)); !started.ok()) return started;
    const PageSize size = device.pageSize();
    const PageLayout layout = pageLayout(size.width, size.height, page.general, page.classification, page.lower);
    if (Status started = device.startPage(); !started.ok()) return started;
    device.setFont(kPrintFontFace, kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
    if (page.photo) device.drawPicture(topLeftOf(*page.photo, kPrintPhotoWidth, kPrintPhotoHeight), layout.photo);
    device.drawText(layout.lowerText, layout.lower);
    device.drawText(layout.sideText, layout.side); // last: over the lower text where the boxes overlap
    // Each step's refusal is a failed print: a page or a job that did not end was not printed.
    const Status pageEnded = device.endPage();
    const Status jobEnded = device.endJob();
    return pageEnded.ok() ? jobEnded : pageEnded;
}

} // namespace qm
