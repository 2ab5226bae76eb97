// SPDX-License-Identifier: GPL-3.0-or-later
// The photograph panel drawn with Qt.
#include "views/ProfileSheet.h"

#include "print/PainterDevice.h"
#include "print/Printout_qt.h"

#include <QFrame>
#include <QPainter>

namespace qm {

const QImage& ProfileSheet::placeholder() {
    static const QImage image(QStringLiteral(":/quillmark/placeholder.bmp"));
    return image;
}

QRect ProfileSheet::photoFrame() const {
    // The panel sits where the placeholder control is laid out, so photograph and placeholder take the same
    // place whatever font the system substituted, with the image one pixel in.
    const QSize size(kPhotoPanelWidth, kPhotoPanelHeight);
    auto* control = qobject_cast<QFrame*>(window_.item(ids::MainWindow::kPhotoPlaceholder));
    if (!control) return QRect(QPoint(kPhotoPanelLeft, kPhotoPanelTop), size);
    const int edge = control->frameWidth();
    return QRect(control->geometry().topLeft() + QPoint(edge, edge), size);
}

bool ProfileSheet::composePhoto(std::string_view path) {
    const std::optional<QImage> picture = readPhoto(std::string(path));
    if (!picture) return false;
    QImage canvas = placeholder().convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        p.drawImage(QPoint(0, 0), stretchPhoto(*picture));
    }
    photoImage_ = std::move(canvas);
    window_.showItem(ids::MainWindow::kPhotoPlaceholder,
                     false); // it keeps the placeholder picture it was given at start
    window_.updatePainting();
    return true;
}

std::optional<PagePicture> ProfileSheet::photoPixels() const {
    if (!photoImage_) return std::nullopt;
    return pagePictureOf(*photoImage_);
}

void ProfileSheet::paintPhoto(ui::Painter& p) const {
    if (!photoImage_) return;
    const QRect f = photoFrame();
    const QColor shadow = window_.palette().color(QPalette::Dark);
    const QColor light = window_.palette().color(QPalette::Light);
    const int l = f.left(), t = f.top(), r = f.right(), b = f.bottom(); // inclusive
    // Etched edge: a sunken outer line and a raised inner line.
    p.setPen(shadow);
    p.drawLine(l, t, r - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.drawLine(r - 1, t + 1, r - 1, b - 1);
    p.drawLine(l + 1, b - 1, r - 1, b - 1);
    p.setPen(light);
    p.drawLine(l + 1, t + 1, r - 2, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.drawLine(r, t, r, b);
    p.drawLine(l, b, r, b);
    // The image covers the inner line, so only the outer line of the frame stays visible.
    p.drawImage(QPoint(l + 1, t + 1), *photoImage_, QRect(0, 0, kPrintPhotoWidth, kPrintPhotoHeight));
}

} // namespace qm
