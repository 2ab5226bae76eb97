// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a painting as SVG through Qt SVG, as a module the program loads when a picture is first saved so:
// Qt SVG is read from disk only by those who save one, and every start stays quick.
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

extern "C" Q_DECL_EXPORT bool quillmark_write_svg(const char* path, int width, int height, const char* title,
                                                  void (*paint)(QPainter*, void*), void* context) {
    QSvgGenerator svg;
    svg.setFileName(QString::fromUtf8(path));
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setTitle(QString::fromUtf8(title));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    paint(&painter, context);
    return painter.end();
}
