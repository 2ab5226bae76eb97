// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgramStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <functional>
#include <memory>
#include <optional>

namespace qm::ui {

namespace {

// An icon that is made the first time it is drawn or asked for its sizes.
class DeferredIcon : public QIconEngine {
public:
    explicit DeferredIcon(std::function<QIcon()> make) : make_(std::move(make)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredIcon(make_); }
    QString key() const override { return QStringLiteral("quillmark-deferred"); }

private:
    const QIcon& icon() {
        if (!icon_) icon_ = make_();
        return *icon_;
    }
    std::function<QIcon()> make_;
    std::optional<QIcon> icon_;
};

// Group boxes are etched frames with their title in the top line, as in the dialogs the templates describe
// (and as the Windows build shows them). Fusion draws each one by stretching a picture over the box, which
// was the largest single cost of the main window's first paint.
//
// Every menu bar asks the style for its overflow button's icon when it is made; reading that icon asks every
// image plugin whether it reads the file, so the icon is made only if the button is ever drawn (our menus fit).
class ProgramStyle : public QProxyStyle {
public:
    explicit ProgramStyle(const QString& desktopStyle)
        : QProxyStyle(desktopStyle), frames_(QStyleFactory::create(QStringLiteral("Windows"))) {}

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
            QPointer<QStyle> base = baseStyle();
            return QIcon(new DeferredIcon([base, icon] { return base ? base->standardIcon(icon) : QIcon(); }));
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        styleFor(element == PE_FrameGroupBox)->drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        styleFor(control == CC_GroupBox)->drawComplexControl(control, option, painter, widget);
    }
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        return styleFor(control == CC_GroupBox)->subControlRect(control, option, part, widget);
    }
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget) const override {
        return styleFor(control == CC_GroupBox)->hitTestComplexControl(control, option, point, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        const bool groupBox = hint == SH_GroupBox_TextLabelVerticalAlignment || hint == SH_GroupBox_TextLabelColor;
        return styleFor(groupBox)->styleHint(hint, option, widget, returned);
    }

private:
    // Group boxes go to the dialog manager's frames (if this Qt has them), everything else to the desktop's style.
    const QStyle* styleFor(bool groupBox) const { return groupBox && frames_ ? frames_.get() : baseStyle(); }
    std::unique_ptr<QStyle> frames_;
};

} // namespace

void useProgramStyle() {
    if (dynamic_cast<ProgramStyle*>(QApplication::style())) return;
    // The desktop's style by name, made anew: the proxy owns its base, and the application deletes its own.
    QApplication::setStyle(new ProgramStyle(QApplication::style()->name()));
}

} // namespace qm::ui
