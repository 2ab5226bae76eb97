// SPDX-License-Identifier: GPL-3.0-or-later
// The journal window's picture with Qt: on the window, and saved as PNG or SVG.
#include "views/JournalDialog.h"

#include "model/TextUtil.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLibrary>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qm {

namespace {

QColor qtColour(PictureColour c) {
    return QColor(c.red, c.green, c.blue);
}
QRect qtRect(const PictureBox& b) {
    return QRect(b.left, b.top, b.width, b.height);
}

// The picture on a painter, smoothed, its texts a little smaller than the painter's font.
class PainterCanvas : public PictureCanvas {
public:
    explicit PainterCanvas(QPainter& painter) : p_(painter) {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        QFont small = p_.font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * (kPictureFontPercent / 100.0)));
        p_.setFont(small);
    }
    ~PainterCanvas() override { p_.restore(); }
    PainterCanvas(const PainterCanvas&) = delete;
    PainterCanvas& operator=(const PainterCanvas&) = delete;

    void fill(const PictureBox& box, PictureColour colour) override { p_.fillRect(qtRect(box), qtColour(colour)); }
    void line(int x1, int y1, int x2, int y2, PictureColour colour) override {
        p_.setPen(qtColour(colour));
        p_.drawLine(x1, y1, x2, y2);
    }
    void outline(const PictureBox& box, PictureColour colour) override {
        p_.setPen(qtColour(colour));
        p_.drawRect(qtRect(box));
    }
    void polyline(const std::vector<std::pair<double, double>>& points, PictureColour colour, double width) override {
        QPainterPath path;
        for (std::size_t k = 0; k < points.size(); ++k)
            k == 0 ? path.moveTo(points[k].first, points[k].second) : path.lineTo(points[k].first, points[k].second);
        p_.setPen(QPen(qtColour(colour), width));
        p_.drawPath(path);
    }
    void text(const PictureBox& box, std::string_view utf8, Align align, PictureColour colour) override {
        p_.setPen(qtColour(colour));
        const Qt::Alignment flags = Qt::AlignLeft | (align == Align::LeftMiddle ? Qt::AlignVCenter : Qt::AlignTop);
        p_.drawText(qtRect(box), static_cast<int>(flags), QString::fromStdString(displayUtf8(utf8)));
    }
    // Rounded up: a text drawn at a fractional offset may take one pixel more than its advance.
    int textWidth(std::string_view utf8) override {
        return static_cast<int>(std::ceil(QFontMetricsF(p_.font(), p_.device())
                                              .horizontalAdvance(QString::fromStdString(displayUtf8(utf8))))) +
               1;
    }
    int lineHeight() override { return static_cast<int>(std::ceil(QFontMetricsF(p_.font(), p_.device()).height())); }

private:
    QPainter& p_;
};

void paintOn(QPainter& painter, const PictureBox& area, const ProfileRecord& record,
             const std::vector<JournalEntry>& entries) {
    PainterCanvas canvas(painter);
    paintProfilePicture(canvas, area, record, entries);
}

using WriteSvg = bool (*)(const char*, int, int, const char*, void (*)(QPainter*, void*), void*);
WriteSvg svgWriter() {
    static WriteSvg write = [] {
        const QStringList candidates = {QCoreApplication::applicationDirPath() + QStringLiteral("/libquillmark_svg.so"),
                                        QStringLiteral(QM_SVG_MODULE_INSTALLED), QStringLiteral(QM_SVG_MODULE_BUILT)};
        for (const QString& path : candidates) {
            QLibrary module(path);
            if (auto f = reinterpret_cast<WriteSvg>(module.resolve("quillmark_write_svg"))) return f;
        }
        return static_cast<WriteSvg>(nullptr);
    }();
    return write;
}

} // namespace

PictureBox ProfileJournalDialog::pictureArea() const {
    const QRect r = ui::toPixels(units(), kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight);
    return {r.x(), r.y(), r.width(), r.height()};
}

void ProfileJournalDialog::onPaint(ui::Painter& painter) {
    paintOn(painter, pictureArea(), workspace_.currentProfile(), entries_);
}

std::string ProfileJournalDialog::askPictureFile() {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Picture"), QStringLiteral("profile.png"),
                                        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"))
        .toStdString();
}

bool ProfileJournalDialog::savePicture(const std::string& file) const {
    const PictureBox area = pictureArea();
    const PictureBox whole{0, 0, area.width, area.height};
    if (QString::fromStdString(file).endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        const WriteSvg write = svgWriter();
        if (!write) return false;
        struct Painting {
            const ProfileJournalDialog* dialog;
            PictureBox area;
            QFont font;
        } painting{this, whole, font()};
        // The drawing names the family the text was laid out in, which a viewer can find.
        painting.font.setFamily(QFontInfo(painting.font).family());
        const std::string title = "Profile of " + displayUtf8(workspace_.currentProfile().firstNames) + " " +
                                  displayUtf8(workspace_.currentProfile().lastName);
        return write(
            file.c_str(), area.width, area.height, title.c_str(),
            [](QPainter* painter, void* context) {
                auto* p = static_cast<Painting*>(context);
                painter->setFont(p->font);
                paintOn(*painter, p->area, p->dialog->workspace_.currentProfile(), p->dialog->entries_);
            },
            &painting);
    }
    QImage image(QSize(area.width, area.height) * 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    painter.scale(2, 2);
    paintOn(painter, whole, workspace_.currentProfile(), entries_);
    painter.end();
    return image.save(QString::fromStdString(file), "PNG");
}

} // namespace qm
