// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing shared by the devices that paint with QPainter (a PDF file, the system's printer); each says how its
// job starts and ends.
#include "print/PrintDevice.h"

#include "model/TextUtil.h"

#include <QFontMetrics>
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

// Drawing shared by both devices; each says how its job starts and ends.
class PainterDevice : public PrintDevice {
public:
    void setFont(const QString& face, int height, int width) override {
        painter_.setFont(printFont(face, height, width, painter_.device()));
        painter_.setPen(Qt::black);
    }
    void drawPicture(const QImage& picture, const QRect& target) override { painter_.drawImage(target, picture); }
    // A new line only at each line feed; lines cut at the box's edges, never wrapped; "&" as typed.
    void drawText(const std::string& text, const QRect& box) override {
        if (box.isEmpty()) return;
        painter_.save();
        painter_.setClipRect(box);
        const QFontMetrics fm(painter_.font(), painter_.device());
        int y = box.top();
        for (QString line : QString::fromStdString(displayUtf8(text)).split(QLatin1Char('\n'))) {
            if (y >= box.bottom()) break;
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            painter_.drawText(QPoint(box.left(), y + fm.ascent()), line);
            y += fm.height();
        }
        painter_.restore();
    }
    bool startPage() override { return painter_.isActive(); } // the first page begins with the job
    bool endPage() override { return true; }
    std::string error() const override { return error_; }

protected:
    QPainter painter_;
    std::string error_;
};

} // namespace qm
