// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-page printout of the profile sheet on Windows: the same page as everywhere (print/PageLayout.h),
// drawn with GDI on the default printer.
#include "print/PageLayout.h"

#include <string>

struct HBITMAP__;
struct HDC__;

namespace qm {

// What the page is made of: the sheet's texts as shown (controls 1002, 1003, 1005), the sheet's photograph
// (its top-left 199 x 174 pixels are printed; none without a photograph) and the names that name the job.
struct SheetPage {
    std::string firstNames, lastName;
    std::string general, classification, lower;
    HBITMAP__* photo = nullptr;
};

// Draws the page on a device context of this size in pixels (a printer's page, or a picture in tests).
void drawSheet(const SheetPage& page, HDC__* dc, int width, int height);

// Prints the page on the default printer. False when there is none, or it refused the job or the page: the
// caller shows kPrinterFailureMessage.
bool printOnDefaultPrinter(const SheetPage& page);

} // namespace qm
