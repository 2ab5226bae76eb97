// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/Printout.h"

#include "model/ProfileRecord.h"
#include "model/TextUtil.h"

#include <QPainter>

namespace qm {

namespace {
constexpr int S = kPrintPhotoScale, M = kPrintMargin, G = kPrintGap;

std::string cutTo(std::string text, std::size_t bufferSize) {
    text.resize(utf8SafeCut(text, bufferSize - 1));
    return text;
}
} // namespace

std::string printJobName(std::string_view firstNames, std::string_view lastName) {
    return cutTo(std::string(firstNames) + " " + std::string(lastName) + "'s Psychological Profile", 256);
}

bool printSheet(const SheetPage& page, PrintDevice& device) {
    // The lower text is cut to the buffer it is built in (511 bytes); the side text is drawn whole, clipped
    // only by its box: a fixed cut would drop the classification after long general facts.
    const std::string lower = cutTo(page.lower, 512);
    const std::string side = page.general + "\n\n\n" + page.classification;

    if (!device.startJob(printJobName(page.firstNames, page.lastName))) return false;
    const QSize size = device.pageSize();
    const int W = size.width(), V = size.height();
    // (left, top, right, bottom); the side box reaches to W + G - 2M, the lower box down to
    // V + G - 174S - 2M.
    const QRect sideBox(QPoint(M + kPrintPhotoWidth * S + G, M), QPoint(W + G - 2 * M - 1, V - M - 1));
    const QRect lowerBox(QPoint(M, M + kPrintPhotoHeight * S + G),
                         QPoint(W - 2 * M - 1, V + G - kPrintPhotoHeight * S - 2 * M - 1));
    if (!device.startPage()) return false;
    device.setFont(QStringLiteral("Tahoma"), kPrintFontHeight,
                   static_cast<int>(kPrintFontHeight * kPrintFontWidthFactor));
    if (page.photo)
        device.drawPicture(page.photo->copy(0, 0, kPrintPhotoWidth, kPrintPhotoHeight),
                           QRect(M, M, kPrintPhotoWidth * S, kPrintPhotoHeight * S));
    device.drawText(lower, lowerBox);
    device.drawText(side, sideBox); // last: over the lower text where the boxes overlap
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

std::optional<QImage> sheetPhoto(const std::string& path) {
    if (path.empty() || path == kNotAvailable) return std::nullopt;
    QImage picture(QString::fromStdString(path));
    if (picture.isNull()) return std::nullopt;
    return stretchPhoto(picture);
}

} // namespace qm
