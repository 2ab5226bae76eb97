// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ProfileSheet.h"

#include "model/SheetText.h"
#include "print/Printout.h"
#include "model/TextUtil.h"

#include <QFrame>
#include <QPainter>

namespace qm {

ProfileSheet::ProfileSheet(ui::Dialog& window, const ProfileTable& table) : window_(window), table_(table) {}

const QImage& ProfileSheet::placeholder() {
    static const QImage image(QStringLiteral(":/quillmark/placeholder.bmp"));
    return image;
}

QRect ProfileSheet::photoFrame() const {
    // The panel sits where the placeholder control is laid out, so photograph and placeholder take the same
    // place whatever font the system substituted: 201 x 176 with the image one pixel in.
    auto* control = qobject_cast<QFrame*>(window_.item(ids::MainWindow::kPhotoPlaceholder));
    if (!control) return QRect(22, 25, 201, 176);
    const int edge = control->frameWidth();
    return QRect(control->geometry().topLeft() + QPoint(edge, edge), QSize(201, 176));
}

void ProfileSheet::showProfile(std::int32_t index) {
    const ProfileRecord record = table_.getProfile(index);
    window_.setItemText(ids::MainWindow::kGeneralText, generalText(record, today()));
    window_.setItemText(ids::MainWindow::kAcademicText, academicText(record));

    std::string_view path = textOf(record.photoPath);
    QImage picture;
    if (!path.empty() && path != kNotAvailable) picture.load(QString::fromStdString(std::string(path)));
    if (picture.isNull()) {
        // No photograph, or a file that is missing or not a readable picture: the placeholder shows.
        photoImage_.reset();
        window_.showItem(ids::MainWindow::kPhotoPlaceholder, true);
        window_.updatePainting();
    } else {
        composePhoto(picture);
    }

    window_.setItemText(ids::MainWindow::kMaintainedText, maintainedText(record));
    window_.setItemText(ids::MainWindow::kPsychologyText, psychologyText(record));
}

std::int32_t ProfileSheet::showByDisplayName(std::string_view name) {
    std::int32_t index = table_.findByDisplayName(name).index;
    showProfile(index);
    return index;
}

void ProfileSheet::composePhoto(const QImage& picture) {
    QImage canvas = placeholder().convertToFormat(QImage::Format_RGB32);
    {
        QPainter p(&canvas);
        p.drawImage(QPoint(0, 0), stretchPhoto(picture));
    }
    photoImage_ = std::move(canvas);
    window_.showItem(ids::MainWindow::kPhotoPlaceholder,
                     false); // it keeps the placeholder picture it was given at start
    window_.updatePainting();
}

void ProfileSheet::paintPhoto(QPainter& p) const {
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
