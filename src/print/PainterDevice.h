// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Qt side of the printout: a PrintDevice that paints with QPainter, shared by the devices that do (a PDF
// file, the system's printer); each says how its job starts and ends and how large its page is.
#include "print/PrintDevice.h"

#include "model/TextUtil.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

namespace qm {

// The printing font as it is asked for: a cell height (ascent plus descent, so that lines are that far apart)
// and an average character width, both in the device's pixels. Qt sizes a font by its em, which is smaller
// than the cell: the em is found from the face's own proportions.
inline QFont printFont(const QString& face, int cellHeight, int averageWidth, QPaintDevice* device) {
    QFont font(face);
    font.setStyleStrategy(QFont::PreferQuality);
    font.setPixelSize(cellHeight);
    for (int step = 0; step < 3; ++step) { // the metrics round to pixels: settle in a step or two
        const int cell = QFontMetrics(font, device).height();
        if (cell <= 0 || cell == cellHeight) break;
        font.setPixelSize(std::max(1, font.pixelSize() * cellHeight / cell));
    }
    // Asked for by an average character width: stretched from the face's own.
    const int natural = QFontMetrics(font, device).averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp(averageWidth * 100 / natural, 1, 4000));
    return font;
}

// A picture's plain pixels as an image, and back.
QImage qtImage(const PagePicture& picture);
PagePicture pagePictureOf(const QImage& image);

inline QRect qtRect(const PageBox& box) {
    return QRect(QPoint(box.left, box.top), QPoint(box.right, box.bottom));
}

class PainterDevice : public PrintDevice {
public:
    void setFont(std::string_view face, int height, int averageWidth) override {
        const QString name = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
        painter_.setFont(printFont(name, height, averageWidth, painter_.device()));
        painter_.setPen(Qt::black);
        lineHeight_ = height;
    }
    void drawPicture(const PagePicture& picture, const PageBox& target) override {
        painter_.drawImage(qtRect(target), qtImage(picture));
    }
    void drawText(std::string_view text, const PageBox& box) override {
        const QRect r = qtRect(box);
        if (r.isEmpty()) return;
        painter_.save();
        painter_.setClipRect(r);
        const QFontMetrics fm(painter_.font(), painter_.device());
        int y = r.top();
        for (QString line : QString::fromStdString(displayUtf8(text)).split(QLatin1Char('\n'))) {
            if (y >= r.bottom()) break;
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            painter_.drawText(QPoint(r.left(), y + fm.ascent()), line);
            // The pitch asked for, as GDI's printout has it: the face's metrics round a pixel either way.
            y += lineHeight_ > 0 ? lineHeight_ : fm.height();
        }
        painter_.restore();
    }
    int textWidth(std::string_view line) const override {
        const QFontMetrics fm(painter_.font(), painter_.device());
        return fm.horizontalAdvance(QString::fromStdString(displayUtf8(line)));
    }
    // The first page begins with the job.
    Status startPage() override {
        return painter_.isActive() ? Status() : Status::failure(Fault::WriteFailed, "the page could not be begun");
    }
    Status endPage() override { return {}; }

protected:
    QPainter painter_;

private:
    int lineHeight_ = 0; // the font's cell height as asked: the distance between lines
};

} // namespace qm
