// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's page with Qt: drawn onto an image twice the size it is shown at, painted smoothed into its place,
// and written as a PDF by Qt's PDF device.
#include "views/BriefDialog.h"

#include "io/DatabaseFiles.h"
#include "print/Printout_qt.h"

#include <QDir>
#include <QFileDialog>
#include <QPainter>

#include <cmath>

namespace qm {

struct BriefDialog::PageImage {
    QImage image;
    QRect shown; // where it is painted, in the window's pixels
};

int BriefDialog::drawPage() {
    const QRect area = ui::toPixels(units(), kBriefPageLeft, kBriefPageTop, kBriefPageWidth, kBriefPageHeight);
    // The locale's paper, as the PDF's: as large as the place holds, in the middle of it.
    const double tall = letterPaper() ? 11.0 / 8.5 : 297.0 / 210.0;
    int width = area.width(), height = static_cast<int>(std::lround(width * tall));
    if (height > area.height()) {
        height = area.height();
        width = static_cast<int>(std::lround(height / tall));
    }
    image_ = std::make_shared<PageImage>();
    image_->shown = QRect(area.left() + (area.width() - width) / 2, area.top(), width, height);
    image_->image = QImage(QSize(width, height) * 2, QImage::Format_RGB32);
    auto device = imageDevice(image_->image);
    BriefLayout layout;
    if (!printBrief(page_, *device, &layout).ok()) {
        image_.reset();
        return 0;
    }
    return layout.leftOut;
}

void BriefDialog::paintPage(ui::Painter& painter) const {
    if (!image_) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(image_->shown, image_->image);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(image_->shown.adjusted(-1, -1, 0, 0));
    painter.restore();
}

std::string BriefDialog::askPdfFile(ui::Dialog& owner) {
    return QFileDialog::getSaveFileName(&owner, QStringLiteral("Save PDF"), QDir::homePath() + "/brief.pdf",
                                        QStringLiteral("PDF file (*.pdf)"))
        .toStdString();
}

Status BriefDialog::writePdf(const std::string& file) const {
    const std::string database = workspace_.databaseName();
    auto device = pdfDevice(file, filesNeverWrittenOver(database));
    return printBrief(page_, *device).status;
}

} // namespace qm
