// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph decoded by Qt's image readers. QImage and QImageReader need no application object and are
// reentrant: the tool's module and an import's worker thread call this as the program does.
#include "print/CardPhoto.h"

#include "print/PageLayout.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace qm {

Expected<std::string> sheetPhotoFileOf(std::string_view encoded) {
    if (Status bytesOk = checkPhotoBytes(encoded); !bytesOk.ok()) return bytesOk;
    QByteArray bytes = QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return Status::failure(Fault::Invalid, "the photograph is in no picture format this program reads");
    // The size from the header, before a pixel is decoded: a small file may claim a huge picture. A format that
    // tells no size first is bounded by Qt's allocation limit (process-wide, so left as it is: 128 MiB).
    if (const QSize size = reader.size(); size.isValid()) {
        if (Status sizeOk = checkPhotoSize(size.width(), size.height()); !sizeOk.ok()) return sizeOk;
        // A phone's photograph is many times the sheet's: read at a little more than the sheet's size where the
        // format can (a JPEG is then decoded at a fraction of its size, in a fraction of the time), and scaled
        // smoothly from there. Scaled alike in both directions, the crop below is the same, however the picture is
        // turned: its shorter side at 1.25 times the sheet's width leaves the crop larger than the sheet.
        const double factor = 1.25 * kPrintPhotoWidth / std::min(size.width(), size.height());
        // Only where the picture is at least twice that: a smaller one is decoded whole and scaled once.
        if (factor <= 0.5)
            reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(size.width() * factor))),
                                       std::max(1, static_cast<int>(std::lround(size.height() * factor)))));
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return Status::failure(Fault::Invalid,
                               "the photograph could not be read (" + reader.errorString().toStdString() + ")");
    const PhotoCrop crop = sheetPhotoCrop(picture.width(), picture.height());
    const QImage sheet =
        picture.copy(crop.x, crop.y, crop.width, crop.height)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(kPrintPhotoWidth, kPrintPhotoHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (sheet.isNull()) return Status::failure(Fault::Invalid, "the photograph could not be scaled");
    return bmpFileOf(sheet.constBits(), sheet.width(), sheet.height(), static_cast<std::size_t>(sheet.bytesPerLine()));
}

} // namespace qm
