// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-page printout of the profile sheet, in printer device pixels: the photograph top left, the general
// facts and the classification to its right, work, education and goals below it.
#include "print/PageLayout.h"
#include "print/PrintDevice.h"

#include <QImage>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// What the page is made of: the sheet's texts as shown (controls 1002, 1003, 1005), the photograph as the
// sheet keeps it (its top-left 199 x 174 pixels are printed; none without a photograph) and the names that
// name the job.
struct SheetPage {
    std::string firstNames, lastName;
    std::string general, classification, lower;
    std::optional<QImage> photo;
};

// Prints the page. False when the device refused the job or the page: the caller shows
// kPrinterFailureMessage; nothing was printed.
bool printSheet(const SheetPage& page, PrintDevice& device);

// The picture stretched to the photograph's 199 x 174 pixels, as the sheet shows and the page prints it.
QImage stretchPhoto(const QImage& picture);
// The photograph as the sheet shows it: the picture stretched to 199 x 174 pixels; none when the file is
// missing or not a picture.
std::optional<QImage> sheetPhoto(const std::string& path);
// The picture a photograph's file holds; none when it is no regular file (a pipe or a device is never waited
// on), larger than kMaxPhotoBytes, or not a picture.
inline constexpr std::size_t kMaxPhotoBytes = std::size_t(64) << 20;
std::optional<QImage> readPhoto(const std::string& path);

// The devices.
std::unique_ptr<PrintDevice> defaultPrinterDevice();
// A PDF file at 600 dots per inch on the locale's paper (A4, or Letter where the locale measures in inches),
// written as the database is: a regular file replaced whole once the page is on disk (through a link),
// anything else refused. Never any of `protectedFiles` (the database, its lock).
std::unique_ptr<PrintDevice> pdfDevice(const std::string& path, std::vector<std::string> protectedFiles = {});

} // namespace qm
