// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows side of the printout: a PrintDevice that draws with GDI on a device context, as the default
// printer's device (defaultPrinterDevice) or on any other, and a screen bitmap as plain pixels.
#include "print/PrintDevice.h"

#include <memory>
#include <string>
#include <vector>

struct HBITMAP__;
struct HDC__;

namespace qm {

// Draws on this device context of this size in pixels (a picture in tests); the job's and the page's steps
// do nothing there. The context must outlive the device.
std::unique_ptr<PrintDevice> deviceContextDevice(HDC__* dc, PageSize size);

// Windows' printer into PDF files, writing `file` (never one of `protectedFiles`: the database, its lock); why
// not where it is not installed.
Expected<std::unique_ptr<PrintDevice>> pdfPrinterDevice(const std::string& file,
                                                        const std::vector<std::string>& protectedFiles);

// The bitmap's pixels; an empty picture when they could not be read.
PagePicture pagePictureOf(HBITMAP__* bitmap);

} // namespace qm
