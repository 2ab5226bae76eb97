// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What only the Qt side of the printout has: the photograph read from its file as the sheet shows it, and the
// PDF file device.
#include "print/PrintDevice.h"

#include <QImage>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// The picture stretched to the photograph's 199 x 174 pixels, as the sheet shows and the page prints it.
QImage stretchPhoto(const QImage& picture);
// The photograph as the sheet shows it: the picture stretched to 199 x 174 pixels; none when the file is
// missing or not a picture.
std::optional<QImage> sheetPhoto(const std::string& path);
// The picture a photograph's file holds; none when it is no regular file (a pipe or a device is never waited
// on), larger than kMaxPhotoBytes, or not a picture.
inline constexpr std::size_t kMaxPhotoBytes = std::size_t(64) << 20;
std::optional<QImage> readPhoto(const std::string& path);

// A PDF file at 600 dots per inch on the locale's paper (A4, or Letter where the locale measures in inches),
// written as the database is: a regular file replaced whole once the page is on disk (through a link),
// anything else refused. Never any of `protectedFiles` (the database, its lock).
std::unique_ptr<PrintDevice> pdfDevice(const std::string& path, std::vector<std::string> protectedFiles = {});
// Draws on the image, its size the page's, white before anything is drawn. The image must outlive the device.
std::unique_ptr<PrintDevice> imageDevice(QImage& image);
// Whether the locale's paper is Letter (it measures in inches), else A4: the PDF's page and the window's.
bool letterPaper();

} // namespace qm
