// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/Printout.h"

#include "model/ProfileRecord.h"
#include "model/TextUtil.h"
#include "io/FileIo.h"

#include <QFileInfo>

#include <QPainter>

namespace qm {

bool printSheet(const SheetPage& page, PrintDevice& device) {
    if (!device.startJob(printJobName(page.firstNames, page.lastName))) return false;
    const QSize size = device.pageSize();
    const PageLayout layout = pageLayout(size.width(), size.height(), page.general, page.classification, page.lower);
    auto rect = [](const PageBox& b) { return QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)); };
    if (!device.startPage()) return false;
    device.setFont(QString::fromLatin1(kPrintFontFace.data(), static_cast<qsizetype>(kPrintFontFace.size())),
                   kPrintFontHeight, static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
    if (page.photo)
        device.drawPicture(page.photo->copy(0, 0, kPrintPhotoWidth, kPrintPhotoHeight), rect(layout.photo));
    device.drawText(layout.lowerText, rect(layout.lower));
    device.drawText(layout.sideText, rect(layout.side)); // last: over the lower text where the boxes overlap
    // Each step's refusal is a failed print: a page or a job that did not end was not printed.
    const bool pageEnded = device.endPage();
    const bool jobEnded = device.endJob();
    return pageEnded && jobEnded;
}

QImage stretchPhoto(const QImage& picture) {
    QImage canvas(kPrintPhotoWidth, kPrintPhotoHeight, QImage::Format_RGB32);
    QPainter p(&canvas);
    // Stretched or squeezed to fit, the aspect not kept, without smoothing (the screen's default stretch).
    p.drawImage(canvas.rect(), picture);
    return canvas;
}

std::optional<QImage> readPhoto(const std::string& path) {
    // Read only as a regular file, without waiting: a pipe, a device or a folder named as a photograph would
    // block the reader (and the database lock it holds) or read forever.
    Expected<std::string> bytes = readWholeFile(path, kMaxPhotoBytes);
    if (!bytes.ok()) return std::nullopt;
    // Read in the format its name says, as a bitmap is named; any other name lets the reader tell by content.
    const std::string suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
    const char* format = suffix == "bmp" ? "BMP" : suffix == "png" ? "PNG" : nullptr;
    QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), format);
    if (picture.isNull() && format)
        picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    if (picture.isNull()) return std::nullopt;
    return picture;
}

std::optional<QImage> sheetPhoto(const std::string& path) {
    if (path.empty() || path == kNotAvailable) return std::nullopt;
    std::optional<QImage> picture = readPhoto(path);
    if (!picture) return std::nullopt;
    return stretchPhoto(*picture);
}

} // namespace qm
