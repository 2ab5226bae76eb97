// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog layer on Qt: each template built into widgets, Windows' dialog manager stood in for.
#include "ui/Backend.h"
#include "ui/Dialog.h"

#include "model/TextUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QValidator>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <optional>
#include <set>

namespace qm::ui {

namespace {
// A picture in a format Qt reads itself (our own, or installed by our package), read without asking every
// image plugin first whether it wants the format: that loads them all, a fifth of the start-up's own work.
QPixmap pictureOf(const QString& file) {
    QImageReader reader(file, QFileInfo(file).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QString toQt(std::string_view bytes) {
    return QString::fromStdString(displayUtf8(bytes));
}

// Shown texts separate lines with a line feed alone; stored texts may hold CR LF.
QString lineFeeds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The client area: the controls' parent.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
};

// What the dialog draws itself, on a layer above its controls that lets every mouse event through: a group
// box of the default style fills its inside, which would otherwise tint a picture drawn beneath it.
class PaintLayer : public QWidget {
public:
    PaintLayer(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

constexpr int kBytesRole = Qt::UserRole + 1;
constexpr int kSlotRole = Qt::UserRole + 2;

} // namespace

// ---- controls, one class per kind ----

// The operations a control may support; a kind overrides the ones it has. An operation a kind does not
// have returns false, and the dialog reports it as a programming error.
class Control {
public:
    Control(const ControlTemplate& t, QWidget* w) : tmpl(t), widget(w) {}
    virtual ~Control() = default;

    virtual bool setText(const QString&) { return false; }
    virtual std::optional<QString> text() const { return std::nullopt; }
    virtual bool setChecked(bool) { return false; }
    virtual std::optional<bool> checked() const { return std::nullopt; }
    virtual bool setPicture(const QPixmap&) { return false; }
    // A display of a value named by its row ("Visual"): a screen reader hears "Visual: 3" as the value changes.
    QString rowLabel;
    void nameWithValue(const QString& value) {
        if (!rowLabel.isEmpty()) widget->setAccessibleName(rowLabel + QStringLiteral(": ") + value);
    }
    // The most bytes of text (UTF-8, line ends as CR LF) the control takes; typing beyond it does nothing.
    virtual bool setByteLimit(std::size_t) { return false; }

    // Lists: entries carry the bytes they were added with and a slot.
    virtual bool isList() const { return false; }
    virtual bool setColumns(const std::vector<int>&) { return false; }
    virtual void clear() {}
    virtual int count() const { return 0; }
    virtual void insert(int, const QString&, const QByteArray&, std::int32_t) {}
    // Appends many entries in one step.
    virtual void append(const std::vector<std::pair<QString, Dialog::ListEntry*>>& entries) {
        for (const auto& [shown, e] : entries)
            insert(count(), shown, QByteArray::fromStdString(e->text), e->slot);
    }
    virtual QString shownAt(int) const { return {}; }
    virtual QVariant dataAt(int, int) const { return {}; }
    virtual void select(int) {}
    virtual int selection() const { return -1; }

    const ControlTemplate& tmpl;
    QWidget* widget;
};

namespace {

class GroupBoxControl : public Control {
public:
    GroupBoxControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QGroupBox(t.text, parent)) {}
    bool setText(const QString& t) override {
        box()->setTitle(t);
        return true;
    }
    std::optional<QString> text() const override { return box()->title(); }

private:
    QGroupBox* box() const { return static_cast<QGroupBox*>(widget); }
};

class StaticControl : public Control {
public:
    StaticControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QLabel(parent)) {
        label()->setTextFormat(Qt::PlainText); // shown as typed: no mark-up, no mnemonics
        label()->setText(t.text);
        label()->setWordWrap(true);
        label()->setAlignment(t.has("center") ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
        if (t.has("sunken")) label()->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    bool setText(const QString& t) override {
        label()->setText(lineFeeds(t));
        nameWithValue(label()->text());
        return true;
    }
    std::optional<QString> text() const override { return label()->text(); }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget); }
};

class PictureControl : public Control {
public:
    PictureControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QLabel(parent)) {
        if (t.has("sunken")) label()->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label()->setPixmap(t.kind == ControlKind::Icon ? embeddedIcon().pixmap(32, 32) : pictureOf(t.text));
    }
    bool setPicture(const QPixmap& picture) override {
        label()->setPixmap(picture);
        return true;
    }
    // A picture without a size takes its image's size.
    QSize naturalSize() const { return label()->pixmap().size() + QSize(2, 2) * label()->frameWidth(); }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget); }
};

// What a single-line edit takes as it is typed into: digits only ("number"), at most a number of bytes, and,
// without "autohscroll", no more than its width shows: such an edit never scrolls sideways.
class EditValidator : public QValidator {
public:
    EditValidator(QLineEdit* edit, bool digitsOnly, bool fitWidth)
        : QValidator(edit), edit_(edit), digitsOnly_(digitsOnly), fitWidth_(fitWidth) {}
    void setByteLimit(std::size_t bytes) { maxBytes_ = bytes; }
    State validate(QString& input, int&) const override {
        if (digitsOnly_ && !std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return Invalid;
        if (!backend::withinByteLimit(static_cast<std::size_t>(input.toUtf8().size()), maxBytes_)) return Invalid;
        if (fitWidth_) {
            const QMargins m = edit_->textMargins();
            const int room = edit_->contentsRect().width() - m.left() - m.right() - 4; // QLineEdit's own margins
            if (edit_->fontMetrics().horizontalAdvance(input) > room) return Invalid;
        }
        return Acceptable;
    }

private:
    QLineEdit* edit_;
    bool digitsOnly_, fitWidth_;
    std::size_t maxBytes_ = 0;
};

class LineEditControl : public Control {
public:
    LineEditControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QLineEdit(t.text, parent)) {
        validator_ = new EditValidator(edit(), t.has("number"), !t.has("autohscroll"));
        edit()->setValidator(validator_);
        if (t.has("password")) edit()->setEchoMode(QLineEdit::Password);
        if (t.has("readonly")) edit()->setReadOnly(true);
    }
    bool setText(const QString& t) override {
        edit()->setText(t);
        edit()->setCursorPosition(0); // its start in view, as a Windows edit shows a text set on it
        return true;
    }
    std::optional<QString> text() const override { return edit()->text(); }
    bool setByteLimit(std::size_t bytes) override {
        validator_->setByteLimit(bytes);
        // Qt's own limit (32767 characters) would cut a longer text set from code; the bytes' limit is the one.
        edit()->setMaxLength(static_cast<int>(std::max<std::size_t>(static_cast<std::size_t>(edit()->maxLength()),
                                                                    std::min<std::size_t>(bytes, INT_MAX))));
        return true;
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget); }
    EditValidator* validator_;
};

class MultiLineEditControl : public Control {
public:
    MultiLineEditControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QPlainTextEdit(parent)) {
        edit()->setTabChangesFocus(true);
        // As the Windows edit: a vertical scroll bar always there when the template asks for one, never a
        // horizontal one; a line longer than the edit scrolls sideways with the cursor.
        edit()->setLineWrapMode(t.has("autohscroll") ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        edit()->setVerticalScrollBarPolicy(t.has("vscroll") ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        edit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (t.has("readonly")) edit()->setReadOnly(true);
        edit()->setPlainText(t.text);
    }
    bool setText(const QString& t) override {
        edit()->setPlainText(lineFeeds(t));
        accepted_ = edit()->toPlainText();
        return true;
    }
    // As a Windows edit holds it: CR LF between lines.
    std::optional<QString> text() const override {
        return edit()->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    }
    bool setByteLimit(std::size_t bytes) override {
        maxBytes_ = bytes;
        accepted_ = edit()->toPlainText();
        if (!limited_) {
            limited_ = true;
            // A change that would hold more than the limit is taken back at once, the cursor where it was.
            QObject::connect(edit(), &QPlainTextEdit::textChanged, edit(), [this] {
                const QString now = edit()->toPlainText();
                if (now == accepted_) return;
                if (!backend::withinByteLimit(bytesOf(now), maxBytes_) && bytesOf(now) > bytesOf(accepted_)) {
                    const int cursor =
                        std::min<int>(edit()->textCursor().position(), static_cast<int>(accepted_.size()));
                    const QSignalBlocker quiet(edit());
                    edit()->setPlainText(accepted_);
                    QTextCursor c = edit()->textCursor();
                    c.setPosition(std::max(0, cursor - static_cast<int>(now.size() - accepted_.size())));
                    edit()->setTextCursor(c);
                    return;
                }
                accepted_ = now;
            });
        }
        return true;
    }

private:
    QPlainTextEdit* edit() const { return static_cast<QPlainTextEdit*>(widget); }
    static std::size_t bytesOf(const QString& text) {
        return static_cast<std::size_t>(text.toUtf8().size() + text.count(u'\n')); // line ends stored as CR LF
    }
    std::size_t maxBytes_ = 0;
    QString accepted_;
    bool limited_ = false;
};

class CheckBoxControl : public Control {
public:
    CheckBoxControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QCheckBox(t.text, parent)) {}
    bool setText(const QString& t) override {
        box()->setText(t);
        return true;
    }
    std::optional<QString> text() const override { return box()->text(); }
    bool setChecked(bool on) override {
        box()->setChecked(on);
        return true;
    }
    std::optional<bool> checked() const override { return box()->isChecked(); }

private:
    QCheckBox* box() const { return static_cast<QCheckBox*>(widget); }
};

class PushButtonControl : public Control {
public:
    PushButtonControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QPushButton(t.text, parent)) {
        button()->setAutoDefault(false);
        button()->setDefault(false);
    }
    bool setText(const QString& t) override {
        button()->setText(t);
        return true;
    }
    std::optional<QString> text() const override { return button()->text(); }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget); }
};

// A list of the style "columns": each entry's tab-separated fields drawn from their column's start, cut with an
// ellipsis at the next one, as a Windows list box with tab stops places them.
class ColumnsDelegate : public QStyledItemDelegate {
public:
    ColumnsDelegate(QListWidget* list, std::vector<int> starts)
        : QStyledItemDelegate(list), starts_(std::move(starts)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QStringList fields = item.text.split(u'\t');
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget); // the background and the selection
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        painter->save();
        const bool selected = item.state & QStyle::State_Selected;
        painter->setPen(item.palette.color(item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                           selected ? QPalette::HighlightedText : QPalette::Text));
        const int frame = widget ? static_cast<const QFrame*>(widget)->frameWidth() : 0;
        for (int i = 0; i < fields.size(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            const int left = i == 0 || at > starts_.size() ? text.left() : item.rect.left() + starts_[at - 1] - frame;
            const int right = at < starts_.size() ? item.rect.left() + starts_[at] - frame - 4 : text.right();
            if (right <= left) continue;
            const QRect cell(left, text.top(), right - left, text.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                              item.fontMetrics.elidedText(fields[i], Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

private:
    std::vector<int> starts_; // pixels from the list's left edge, of the second column on
};

class ListBoxControl : public Control {
public:
    ListBoxControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QListWidget(parent)) {
        list()->setUniformItemSizes(true); // one line each: no need to measure every entry
        if (!t.has("border")) list()->setFrameShape(QFrame::NoFrame);
    }
    void append(const std::vector<std::pair<QString, Dialog::ListEntry*>>& entries) override {
        list()->setUpdatesEnabled(false);
        for (const auto& [shown, e] : entries)
            list()->addItem(entryOf(shown, QByteArray::fromStdString(e->text), e->slot));
        list()->setUpdatesEnabled(true);
    }
    bool isList() const override { return true; }
    bool setColumns(const std::vector<int>& starts) override {
        if (!tmpl.has("columns")) return false;
        delete list()->itemDelegate();
        list()->setItemDelegate(new ColumnsDelegate(list(), starts));
        // The columns fit the list, the last cut at its edge, as the Windows list box shows them: nothing to
        // scroll to sideways.
        list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return true;
    }
    void clear() override { list()->clear(); }
    int count() const override { return list()->count(); }
    void insert(int position, const QString& shown, const QByteArray& bytes, std::int32_t slot) override {
        list()->insertItem(position, entryOf(shown, bytes, slot));
    }
    QString shownAt(int position) const override { return list()->item(position)->text(); }
    QVariant dataAt(int position, int role) const override { return list()->item(position)->data(role); }
    void select(int position) override {
        if (position < 0) list()->clearSelection();
        list()->setCurrentRow(position);
    }
    int selection() const override {
        auto selected = list()->selectedItems();
        return selected.isEmpty() ? -1 : list()->row(selected.first());
    }

private:
    QListWidget* list() const { return static_cast<QListWidget*>(widget); }
    static QListWidgetItem* entryOf(const QString& shown, const QByteArray& bytes, std::int32_t slot) {
        auto* entry = new QListWidgetItem(shown);
        entry->setData(kBytesRole, bytes);
        entry->setData(kSlotRole, slot);
        // A screen reader reads an entry's columns as a phrase, not with the tabs between them.
        if (shown.contains(u'\t'))
            entry->setData(Qt::AccessibleTextRole, shown.split(u'\t', Qt::SkipEmptyParts).join(QStringLiteral(", ")));
        return entry;
    }
};

class ComboControl : public Control {
public:
    ComboControl(const ControlTemplate& t, QWidget* parent) : Control(t, new QComboBox(parent)) {
        combo()->setEditable(t.kind == ControlKind::ComboBox);
        combo()->setInsertPolicy(QComboBox::NoInsert);
    }
    // A drop-down list reads as its selected entry; a combo box as its edit field.
    bool setText(const QString& t) override {
        if (!combo()->isEditable()) return false;
        combo()->setEditText(t);
        return true;
    }
    std::optional<QString> text() const override { return combo()->currentText(); }
    bool isList() const override { return true; }
    void clear() override { combo()->clear(); }
    int count() const override { return combo()->count(); }
    void insert(int position, const QString& shown, const QByteArray& bytes, std::int32_t slot) override {
        combo()->insertItem(position, shown);
        combo()->setItemData(position, bytes, kBytesRole);
        combo()->setItemData(position, slot, kSlotRole);
    }
    QString shownAt(int position) const override { return combo()->itemText(position); }
    QVariant dataAt(int position, int role) const override { return combo()->itemData(position, role); }
    void select(int position) override { combo()->setCurrentIndex(position); }
    int selection() const override { return combo()->currentIndex(); }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget); }
};

// The styles each kind understands; "hidden" and "disabled" apply to all.
const std::set<QString>& stylesOf(ControlKind kind) {
    static const std::map<ControlKind, std::set<QString>> styles = {
        {ControlKind::GroupBox, {}},
        {ControlKind::Static, {"sunken", "center"}},
        {ControlKind::Picture, {"sunken"}},
        {ControlKind::Icon, {"sunken"}},
        {ControlKind::Edit, {"number", "autohscroll", "multiline", "wantreturn", "vscroll", "password", "readonly"}},
        {ControlKind::ListBox,
         {"notify", "vscroll", "border", "columns"}}, // never "sort": the views sort a list's entries
        {ControlKind::DropDown, {"vscroll"}},
        {ControlKind::ComboBox, {"vscroll"}},
        {ControlKind::CheckBox, {}},
        {ControlKind::PushButton, {}},
    };
    return styles.at(kind);
}

// The one place that knows every kind: a new kind is a class above and a line here.
std::unique_ptr<Control> makeControl(const ControlTemplate& c, QWidget* parent) {
    switch (c.kind) {
    case ControlKind::GroupBox:
        return std::make_unique<GroupBoxControl>(c, parent);
    case ControlKind::Static:
        return std::make_unique<StaticControl>(c, parent);
    case ControlKind::Picture:
    case ControlKind::Icon:
        return std::make_unique<PictureControl>(c, parent);
    case ControlKind::Edit:
        if (c.has("multiline")) return std::make_unique<MultiLineEditControl>(c, parent);
        return std::make_unique<LineEditControl>(c, parent);
    case ControlKind::ListBox:
        return std::make_unique<ListBoxControl>(c, parent);
    case ControlKind::DropDown:
    case ControlKind::ComboBox:
        return std::make_unique<ComboControl>(c, parent);
    case ControlKind::CheckBox:
        return std::make_unique<CheckBoxControl>(c, parent);
    case ControlKind::PushButton:
        return std::make_unique<PushButtonControl>(c, parent);
    }
    return nullptr;
}

std::string describe(const DialogTemplate& d, const ControlTemplate& c) {
    return "control " + std::to_string(c.id) + (c.name.isEmpty() ? "" : " (" + c.name.toStdString() + ")") + ", a " +
           kindName(c.kind) + " of dialog " + std::to_string(d.id);
}

} // namespace

// ---- what the shared part asks of this back end ----

bool backend::showMessage(Owner owner, std::string_view text, std::string_view caption, bool yesNo) {
    QMessageBox box(QMessageBox::NoIcon, toQt(caption), toQt(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    if (yesNo)
        box.setDefaultButton(QMessageBox::No);
    else
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard); // can be copied
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    backend::ModalRun running(nullptr);
    return box.exec() == QMessageBox::Yes;
}

void backend::reportProgrammingError(const std::string& what) {
#ifndef NDEBUG
    qFatal("Quillmark: programming error: %s", what.c_str());
#else
    qWarning("Quillmark: programming error: %s", what.c_str());
#endif
}

bool backend::openInBrowser(const std::string& address) {
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode));
}

// ---- free functions ----

QIcon embeddedIcon() {
    QIcon icon;
    icon.addPixmap(pictureOf(QStringLiteral(":/quillmark/icon108.png")));
    icon.addPixmap(pictureOf(QStringLiteral(":/quillmark/icon107.png")));
    return icon;
}

QIcon applicationIcon() {
    // The installed icon at every size it has (16 to 256 and scalable), from the hicolor folders where the
    // package puts it; the program's own two as the fallback where it is not installed. Looked up by path:
    // asking the icon theme for it reads every theme's index first, a quarter of the start-up's work.
    static const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
    const QString name = QStringLiteral("/hicolor/%1/apps/org.corvane.Quillmark.%2");
    for (const QString& root : QIcon::themeSearchPaths()) {
        QIcon icon;
        for (int size : sizes) {
            const QString file = root + name.arg(QStringLiteral("%1x%1").arg(size), QStringLiteral("png"));
            if (QFileInfo::exists(file)) icon.addPixmap(pictureOf(file));
        }
        const QString scalable = root + name.arg(QStringLiteral("scalable"), QStringLiteral("svg"));
        if (QFileInfo::exists(scalable)) icon.addFile(scalable);
        if (!icon.isNull()) return icon;
    }
    return embeddedIcon();
}

BaseUnits baseUnits(const QFont& font) {
    QFontMetrics fm(font);
    int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(cx / 26 + 1) / 2, fm.height()};
}

QRect toPixels(const BaseUnits& u, int x, int y, int width, int height) {
    auto mulDiv = [](int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); };
    return QRect(mulDiv(x, u.x, 4), mulDiv(y, u.y, 8), mulDiv(width, u.x, 4), mulDiv(height, u.y, 8));
}

// ---- the window ----

TemplateRef::TemplateRef(int id) : dialogTemplate(&qm::ui::dialogTemplate(id)) {}

DialogWindow::DialogWindow(TemplateRef dialogTemplate, Dialog* owner)
    : QDialog(owner), template_(*dialogTemplate.dialogTemplate) {
    build();
}

DialogWindow::~DialogWindow() = default;

Dialog& DialogWindow::self() {
    return static_cast<Dialog&>(*this);
}

void DialogWindow::build() {
    static const std::set<QString> dialogStyles = {"centered", "sysmenu", "minimizebox"};
    for (const QString& s : template_.style)
        if (!dialogStyles.contains(s))
            programmingError("dialog " + std::to_string(template_.id) + ": unknown style \"" + s.toStdString() + "\"");

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (template_.has("sysmenu")) flags |= Qt::WindowSystemMenuHint;
    if (template_.has("minimizebox")) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(template_.caption);
    setModal(true);
    if (!template_.name.isEmpty()) setObjectName(template_.name);

    QFont font(template_.fontFamily, template_.pointSize);
    setFont(font);
    units_ = baseUnits(font);
    units_.x = std::max(units_.x, template_.minBaseX);
    units_.y = std::max(units_.y, template_.minBaseY);

    int top = 0;
    if (template_.menu != 0) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setNativeMenuBar(false);
        for (const MenuPopup& popup : menuTemplate(template_.menu).popups) {
            QMenu* menu = menuBar_->addMenu(popup.text);
            for (const MenuItem& entry : popup.items) {
                QAction* action = menu->addAction(entry.text);
                action->setData(entry.command);
                if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
                connect(action, &QAction::triggered, this,
                        [this, id = entry.command] { self().sendCommand(id, kClicked); });
            }
        }
        top = menuBar_->sizeHint().height();
    }
    QRect clientRect = toPixels(units_, 0, 0, template_.width, template_.height);
    client_ = new ClientArea(this);
    client_->setGeometry(0, top, clientRect.width(), clientRect.height());
    if (menuBar_) menuBar_->setGeometry(0, 0, clientRect.width(), top);
    setFixedSize(clientRect.width(), clientRect.height() + top);

    for (const ControlTemplate& c : template_.controls) {
        for (const QString& s : c.style)
            if (s != "hidden" && s != "disabled" && !stylesOf(c.kind).contains(s))
                programmingError(describe(template_, c) + ": unknown style \"" + s.toStdString() + "\"");
        std::unique_ptr<Control> control = makeControl(c, client_);
        QWidget* w = control->widget;
        QRect r = toPixels(units_, c.x, c.y, c.width, c.height);
        if (auto* picture = dynamic_cast<PictureControl*>(control.get()); picture && (c.width == 0 || c.height == 0))
            r.setSize(picture->naturalSize());
        if (c.kind == ControlKind::DropDown || c.kind == ControlKind::ComboBox)
            r.setHeight(w->sizeHint().height()); // the template's height is that of the open list
        w->setGeometry(r);
        if (!c.name.isEmpty()) w->setObjectName(c.name);
        if (c.has("hidden")) w->hide();
        if (c.has("disabled")) w->setEnabled(false);

        const int id = c.id;
        if (auto* list = qobject_cast<QListWidget*>(w)) {
            connect(list, &QListWidget::itemSelectionChanged, this,
                    [this, id] { self().sendCommand(id, kSelectionChanged); });
            connect(list, &QListWidget::itemDoubleClicked, this,
                    [this, id] { self().sendCommand(id, kDoubleClicked); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            connect(edit, &QLineEdit::textEdited, this, [this, id] { self().sendCommand(id, kTextChanged); });
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            connect(combo, &QComboBox::activated, this, [this, id] { self().sendCommand(id, kSelectionChanged); });
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            connect(button, &QAbstractButton::clicked, this, [this, id] { self().sendCommand(id, kClicked); });
        }
        if (id != -1) {
            if (controls_.contains(id))
                programmingError("dialog " + std::to_string(template_.id) + " has two controls " + std::to_string(id));
            controls_[id] = control.get();
        }
        owned_.push_back(std::move(control));
    }
    nameForAssistiveTechnology();
    paintLayer_ = new PaintLayer(client_, [this](QPainter& p) { self().onPaint(p); });
    paintLayer_->setGeometry(client_->rect());
    paintLayer_->raise();
}

void DialogWindow::nameForAssistiveTechnology() {
    // As a screen reader on the template's own platform names controls: by the label that stands before them
    // ("Work:" names the edit after it), else by their group box, else by the dialog. A button whose text
    // another button has too is named with its row ("Score (+) Goal Pattern"); a value display with a label
    // in its row is named with that label and its value ("Visual: 3"). The visible texts do not change.
    auto isLabel = [](const ControlTemplate& t) {
        const QString text = t.text.trimmed();
        return t.kind == ControlKind::Static && t.id == -1 && text.endsWith(u':') && !text.contains(u'\n');
    };
    auto stripped = [](QString text) {
        text = text.trimmed();
        if (text.endsWith(u':')) text.chop(1);
        return text.remove(u'&');
    };
    std::map<QString, int> buttonTexts;
    for (const ControlTemplate& t : template_.controls)
        if (t.kind == ControlKind::PushButton) ++buttonTexts[t.text];
    QString group;
    const ControlTemplate* label = nullptr;
    for (const auto& control : owned_) {
        const ControlTemplate& t = control->tmpl;
        QWidget* w = control->widget;
        if (t.kind == ControlKind::GroupBox) {
            group = stripped(t.text);
            label = nullptr;
            continue;
        }
        if (isLabel(t)) {
            label = &t;
            continue;
        }
        const QString by = label ? stripped(label->text) : !group.isEmpty() ? group : template_.caption;
        switch (t.kind) {
        case ControlKind::Edit:
        case ControlKind::ListBox:
        case ControlKind::DropDown:
        case ControlKind::ComboBox:
            w->setAccessibleName(by);
            break;
        case ControlKind::PushButton:
            if (buttonTexts[t.text] > 1) w->setAccessibleName(stripped(t.text) + u' ' + by);
            break;
        case ControlKind::Static:
            // In the label's row: their rectangles share a line.
            if (t.id != -1 && label && t.y < label->y + label->height && label->y < t.y + t.height) {
                control->rowLabel = stripped(label->text);
                control->nameWithValue(control->text().value_or(QString()));
            }
            break;
        default:
            break;
        }
        if (!t.accessibleName.isEmpty()) w->setAccessibleName(t.accessibleName);
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
            combo->lineEdit()->setAccessibleName(w->accessibleName()); // the edit inside an editable one
    }
}

// ---- the dialog ----

int Dialog::templateId() const {
    return template_.id;
}

void Dialog::updatePainting() {
    paintLayer_->update();
}

void Dialog::tickEvery(int milliseconds) {
    if (tickTimer_ != 0) killTimer(tickTimer_);
    tickTimer_ = milliseconds > 0 ? startTimer(milliseconds) : 0;
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    if (tickTimer_ != 0 && event->timerId() == tickTimer_)
        self().onTick();
    else
        QDialog::timerEvent(event);
}

int Dialog::runModal() {
    onInit();
    // The dialog manager's initial focus: the first control in tab order that takes it, unless onInit chose.
    if (!focusWidget()) {
        for (const auto& c : owned_) {
            QWidget* w = c->widget;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (template_.has("centered")) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (modalHook()) QTimer::singleShot(0, this, [this] { modalHook()(*this); });
    backend::ModalRun running(this);
    return exec();
}

void Dialog::endDialog(int result) {
    done(result);
}

bool Dialog::isRunning() const {
    return isVisible(); // done() hides it at once
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (qobject_cast<QListWidget*>(focusWidget()) || qobject_cast<QLineEdit*>(focusWidget())) {
            for (const auto& [id, c] : controls_)
                if (c->widget == focusWidget()) self().sendCommand(id, kEntered);
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // the dialog decides: onClose ends it or not
    self().onClose();
}

Control* DialogWindow::control(int id, const char* operation) const {
    auto it = controls_.find(id);
    if (it == controls_.end()) {
        programmingError(std::string(operation) + ": dialog " + std::to_string(template_.id) + " has no control " +
                         std::to_string(id));
        return nullptr;
    }
    return it->second;
}

bool Dialog::hasItem(int id) const {
    return controls_.contains(id);
}

QWidget* DialogWindow::item(int id) const {
    Control* c = control(id, "item");
    return c ? c->widget : nullptr;
}

#define QM_REQUIRE(ok, c, operation)                                                                                   \
    do {                                                                                                               \
        if (!(ok)) programmingError(std::string(operation) + " on " + describe(template_, (c)->tmpl));                 \
    } while (0)

void Dialog::setItemText(int id, std::string_view text) {
    Control* c = control(id, "setItemText");
    if (!c) return;
    const bool ok = c->setText(toQt(text));
    QM_REQUIRE(ok, c, "setItemText");
    if (ok) shown_[id] = Shown{std::string(text), c->text().value_or(QString())};
}

std::string Dialog::itemText(int id, std::size_t bufferSize) const {
    Control* c = control(id, "itemText");
    if (!c) return {};
    std::optional<QString> text = c->text();
    QM_REQUIRE(text, c, "itemText");
    if (!text) return {};
    const auto set = shown_.find(id);
    const bool showsEntry = c->isList() && c->selection() >= 0 && c->shownAt(c->selection()) == *text;
    const std::string entry =
        showsEntry ? c->dataAt(c->selection(), kBytesRole).toByteArray().toStdString() : std::string();
    return backend::readBack(set != shown_.end() && set->second.text == *text ? &set->second.bytes : nullptr,
                             showsEntry ? &entry : nullptr, text->toStdString(), bufferSize);
}

void Dialog::limitText(int id, std::size_t maxBytes) {
    if (Control* c = control(id, "limitText")) QM_REQUIRE(c->setByteLimit(maxBytes), c, "limitText");
}

void Dialog::setChecked(int id, bool on) {
    if (Control* c = control(id, "setChecked")) QM_REQUIRE(c->setChecked(on), c, "setChecked");
}

bool Dialog::isChecked(int id) const {
    Control* c = control(id, "isChecked");
    if (!c) return false;
    std::optional<bool> on = c->checked();
    QM_REQUIRE(on, c, "isChecked");
    return on.value_or(false);
}

void Dialog::showItem(int id, bool visible) {
    if (Control* c = control(id, "showItem")) c->widget->setVisible(visible);
}

void Dialog::enableItem(int id, bool enabled) {
    if (Control* c = control(id, "enableItem")) c->widget->setEnabled(enabled);
}

void Dialog::focusItem(int id) {
    if (Control* c = control(id, "focusItem")) c->widget->setFocus(Qt::OtherFocusReason);
}

void Dialog::setMenuText(int id, std::string_view text) {
    if (menuBar_)
        for (QAction* popup : menuBar_->actions())
            for (QAction* entry : popup->menu()->actions())
                if (entry->data().toInt() == id)
                    return entry->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    programmingError("setMenuText: no menu entry " + std::to_string(id));
}

void Dialog::setCaption(std::string_view text) {
    setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string Dialog::caption() const {
    return windowTitle().toStdString();
}

std::string Dialog::menuText(int id) const {
    if (menuBar_)
        for (QAction* popup : menuBar_->actions())
            for (QAction* entry : popup->menu()->actions())
                if (entry->data().toInt() == id) return entry->text().toStdString();
    programmingError("menuText: no menu entry " + std::to_string(id));
    return {};
}

void DialogWindow::setItemPicture(int id, const QPixmap& picture) {
    if (Control* c = control(id, "setItemPicture")) QM_REQUIRE(c->setPicture(picture), c, "setItemPicture");
}

// ---- lists ----

Control* DialogWindow::listControl(int id, const char* operation) const {
    Control* c = control(id, operation);
    if (c && !c->isList()) {
        programmingError(std::string(operation) + " on " + describe(template_, c->tmpl));
        return nullptr;
    }
    return c;
}

void Dialog::listReset(int id) {
    Control* c = listControl(id, "listReset");
    if (!c) return;
    QSignalBlocker quiet(c->widget); // emptying from code sends no command, as on Windows
    c->clear();
}

void Dialog::listFill(int id, std::vector<ListEntry> entries) {
    Control* c = listControl(id, "listFill");
    if (!c) return;
    std::vector<std::pair<QString, ListEntry*>> shown;
    shown.reserve(entries.size());
    for (ListEntry& e : entries)
        shown.emplace_back(toQt(e.text), &e);
    QSignalBlocker quiet(c->widget);
    c->clear();
    c->append(shown);
}

int Dialog::listAdd(int id, std::string_view text, std::int32_t slot) {
    Control* c = listControl(id, "listAdd");
    if (!c) return -1;
    return listInsert(id, c->count(), text, slot);
}

int Dialog::listInsert(int id, int position, std::string_view text, std::int32_t slot) {
    Control* c = listControl(id, "listInsert");
    if (!c) return -1;
    if (position < 0 || position > c->count()) position = c->count();
    QSignalBlocker quiet(c->widget);
    c->insert(position, toQt(text), QByteArray(text.data(), static_cast<qsizetype>(text.size())), slot);
    return position;
}

int Dialog::listCount(int id) const {
    Control* c = listControl(id, "listCount");
    if (!c) return 0;
    return c->count();
}

void Dialog::listSelect(int id, int position) {
    Control* c = listControl(id, "listSelect");
    if (!c) return;
    QSignalBlocker quiet(c->widget); // selecting from code sends no command, as on Windows
    c->select(position < c->count() ? position : -1);
}

int Dialog::listSelection(int id) const {
    Control* c = listControl(id, "listSelection");
    if (!c) return -1;
    return c->selection();
}

std::string Dialog::listText(int id, int position, std::size_t bufferSize) const {
    Control* c = listControl(id, "listText");
    if (!c) return {};
    if (position < 0 || position >= c->count()) return {};
    return backend::cut(c->dataAt(position, kBytesRole).toByteArray().toStdString(), bufferSize);
}

std::int32_t Dialog::listSlot(int id, int position) const {
    Control* c = listControl(id, "listSlot");
    if (!c) return -1;
    if (position < 0 || position >= c->count()) return -1;
    return c->dataAt(position, kSlotRole).toInt();
}

void Dialog::listColumns(int id, const std::vector<int>& starts) {
    Control* c = listControl(id, "listColumns");
    if (!c) return;
    std::vector<int> pixels;
    pixels.reserve(starts.size());
    for (int start : starts)
        pixels.push_back(toPixels(units_, start, 0, 0, 0).x());
    QM_REQUIRE(c->setColumns(pixels), c, "listColumns");
}

void Dialog::paintNow(int id) {
    if (Control* c = control(id, "paintNow")) c->widget->repaint();
}

#undef QM_REQUIRE

} // namespace qm::ui
