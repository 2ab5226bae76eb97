// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph read with Qt, and pictures between Qt's images and plain pixels.
#include "print/Printout_qt.h"

#include "io/FileIo.h"
#include "model/ProfileRecord.h"
#include "print/PainterDevice.h"

#include <QFileInfo>
#include <QPainter>

namespace qm {

QImage qtImage(const PagePicture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x)
            line[x] = 0xFF000000u | picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    }
    return image;
}

PagePicture pagePictureOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PagePicture picture{rgb.width(), rgb.height(), {}};
    picture.pixels.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            picture.pixels.push_back(line[x] & 0xFFFFFFu);
    }
    return picture;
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
    QImage picture =
        QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), format);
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
