#include "Dialog.h"

#include "TextUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>

namespace qm::ui {

namespace {

ModalHook& modalHook() {
    static ModalHook hook;
    return hook;
}
MessageHook& messageHook() {
    static MessageHook hook;
    return hook;
}

QString toQt(std::string_view bytes) {
    return QString::fromStdString(displayUtf8(bytes));
}

std::string fromQt(const QString& text, std::size_t bufferSize) {
    std::string bytes = text.toStdString();
    if (bufferSize == 0) return {};
    bytes.resize(utf8SafeCut(bytes, bufferSize - 1));
    return bytes;
}

// The client area: paints what the dialog draws itself before its controls draw over it.
class ClientArea : public QWidget {
public:
    ClientArea(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

constexpr int kSlotRole = Qt::UserRole + 1;

int sortedPosition(int count, const std::function<QString(int)>& textAt, const QString& text) {
    // After every entry that compares equal or lower, case not mattering, as a sorted list box does.
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (QString::compare(textAt(mid), text, Qt::CaseInsensitive) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void setModalHook(ModalHook hook) {
    modalHook() = std::move(hook);
}
void setMessageHook(MessageHook hook) {
    messageHook() = std::move(hook);
}

void messageBox(QWidget* owner, std::string_view text, std::string_view caption) {
    if (messageHook()) {
        messageHook()(std::string(text), std::string(caption));
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, toQt(caption), toQt(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowIcon(applicationIcon());
    box.exec();
}

QIcon applicationIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/quillmark/icon108.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/quillmark/icon107.png"), QSize(32, 32));
    return icon;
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

Dialog::Dialog(int templateId, QWidget* owner) : Dialog(dialogTemplate(templateId), owner) {}

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* owner) : QDialog(owner), template_(dialogTemplate) {
    build();
}

void Dialog::build() {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (template_.has("sysmenu")) flags |= Qt::WindowSystemMenuHint;
    if (template_.has("minimizebox")) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(template_.caption);
    setWindowIcon(applicationIcon());
    setModal(true);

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
                connect(action, &QAction::triggered, this, [this, id = entry.command] { sendCommand(id); });
            }
        }
        top = menuBar_->sizeHint().height();
    }
    QRect clientRect = toPixels(units_, 0, 0, template_.width, template_.height);
    client_ = new ClientArea(this, [this](QPainter& p) { onPaint(p); });
    client_->setGeometry(0, top, clientRect.width(), clientRect.height());
    if (menuBar_) menuBar_->setGeometry(0, 0, clientRect.width(), top);
    setFixedSize(clientRect.width(), clientRect.height() + top);

    for (const ControlTemplate& c : template_.controls) {
        QWidget* w = makeControl(c);
        if (c.id != -1) {
            items_[c.id] = w;
            itemTemplates_[c.id] = &c;
        }
    }
}

QWidget* Dialog::makeControl(const ControlTemplate& c) {
    QRect r = toPixels(units_, c.x, c.y, c.width, c.height);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(c.text, client_);
        w = box;
        break;
    }
    case ControlKind::Static: {
        auto* label = new QLabel(client_);
        label->setTextFormat(Qt::PlainText); // shown as typed: no mark-up, no mnemonics
        label->setText(c.text);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.has("sunken")) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = label;
        break;
    }
    case ControlKind::Picture:
    case ControlKind::Icon: {
        auto* label = new QLabel(client_);
        if (c.has("sunken")) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        QPixmap picture(c.text);
        if (c.kind == ControlKind::Icon) picture = applicationIcon().pixmap(32, 32);
        label->setPixmap(picture);
        if (c.width == 0 || c.height == 0) r.setSize(picture.size() + QSize(2, 2) * label->frameWidth());
        w = label;
        break;
    }
    case ControlKind::Edit: {
        if (c.has("multiline")) {
            auto* edit = new QPlainTextEdit(client_);
            edit->setTabChangesFocus(true);
            edit->setLineWrapMode(c.has("autohscroll") ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            edit->setVerticalScrollBarPolicy(c.has("vscroll") ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            edit->setPlainText(c.text);
            w = edit;
        } else {
            auto* edit = new QLineEdit(c.text, client_);
            if (c.has("number"))
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            if (c.has("password")) edit->setEchoMode(QLineEdit::Password);
            if (c.has("readonly")) edit->setReadOnly(true);
            w = edit;
        }
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(client_);
        connect(list, &QListWidget::itemSelectionChanged, this, [this, id = c.id] { sendCommand(id); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, id = c.id] { sendCommand(id); });
        w = list;
        break;
    }
    case ControlKind::DropDown:
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(client_);
        combo->setEditable(c.kind == ControlKind::ComboBox);
        combo->setInsertPolicy(QComboBox::NoInsert);
        connect(combo, &QComboBox::activated, this, [this, id = c.id] { sendCommand(id); });
        // The template's height is that of the open list; the closed box takes one line.
        r.setHeight(combo->sizeHint().height());
        w = combo;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(c.text, client_);
        connect(box, &QCheckBox::clicked, this, [this, id = c.id] { sendCommand(id); });
        w = box;
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(c.text, client_);
        button->setAutoDefault(false);
        button->setDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id = c.id] { sendCommand(id); });
        w = button;
        break;
    }
    }
    w->setGeometry(r);
    if (c.has("hidden")) w->hide();
    if (c.has("disabled")) w->setEnabled(false);
    return w;
}

int Dialog::runModal() {
    onInit();
    if (template_.has("centered")) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (modalHook()) QTimer::singleShot(0, this, [this] { modalHook()(*this); });
    exec();
    return 0;
}

void Dialog::endDialog() {
    done(0);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void Dialog::closeEvent(QCloseEvent* event) {
    event->ignore(); // the dialog decides: onClose ends it or not
    onClose();
}

QWidget* Dialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void Dialog::setItemText(int id, std::string_view text) {
    QWidget* w = item(id);
    QString t = toQt(text);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))); // a line break, as Windows shows it
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(t);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(t);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(t);
    else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable())
        combo->setEditText(t);
}

std::string Dialog::itemText(int id, std::size_t bufferSize) const {
    QWidget* w = item(id);
    QString t;
    if (auto* label = qobject_cast<QLabel*>(w))
        t = label->text();
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        t = line->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        t = plain->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")); // as a Windows edit holds it
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        t = button->text();
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        t = box->title();
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        t = combo->currentText();
    return fromQt(t, bufferSize);
}

void Dialog::setChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(item(id))) box->setChecked(checked);
}

bool Dialog::isChecked(int id) const {
    auto* box = qobject_cast<QCheckBox*>(item(id));
    return box && box->isChecked();
}

void Dialog::showItem(int id, bool visible) {
    if (QWidget* w = item(id)) w->setVisible(visible);
}

void Dialog::setItemPicture(int id, const QPixmap& picture) {
    if (auto* label = qobject_cast<QLabel*>(item(id))) label->setPixmap(picture);
}

void Dialog::listReset(int id) {
    if (auto* list = qobject_cast<QListWidget*>(item(id))) list->clear();
    if (auto* combo = qobject_cast<QComboBox*>(item(id))) combo->clear();
}

int Dialog::listAdd(int id, std::string_view text, std::int32_t slot) {
    const ControlTemplate* c = itemTemplates_.count(id) ? itemTemplates_.at(id) : nullptr;
    int position = listCount(id);
    if (c && c->has("sort")) {
        QString t = toQt(text);
        position = sortedPosition(
            listCount(id), [&](int i) { return toQt(listText(id, i, 1 << 20)); }, t);
    }
    return listInsert(id, position, text, slot);
}

int Dialog::listInsert(int id, int position, std::string_view text, std::int32_t slot) {
    QString t = toQt(text);
    if (auto* list = qobject_cast<QListWidget*>(item(id))) {
        if (position < 0 || position > list->count()) position = list->count();
        auto* entry = new QListWidgetItem(t);
        entry->setData(kSlotRole, slot);
        list->insertItem(position, entry);
        return position;
    }
    if (auto* combo = qobject_cast<QComboBox*>(item(id))) {
        if (position < 0 || position > combo->count()) position = combo->count();
        combo->insertItem(position, t, slot);
        return position;
    }
    return -1;
}

int Dialog::listCount(int id) const {
    if (auto* list = qobject_cast<QListWidget*>(item(id))) return list->count();
    if (auto* combo = qobject_cast<QComboBox*>(item(id))) return combo->count();
    return 0;
}

void Dialog::listSelect(int id, int position) {
    if (auto* list = qobject_cast<QListWidget*>(item(id))) {
        QSignalBlocker quiet(list); // selecting from code sends no command, as on Windows
        list->setCurrentRow(position);
    }
    if (auto* combo = qobject_cast<QComboBox*>(item(id))) combo->setCurrentIndex(position);
}

int Dialog::listSelection(int id) const {
    if (auto* list = qobject_cast<QListWidget*>(item(id))) {
        auto selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->row(selected.first());
    }
    if (auto* combo = qobject_cast<QComboBox*>(item(id))) return combo->currentIndex();
    return -1;
}

std::string Dialog::listText(int id, int position, std::size_t bufferSize) const {
    if (auto* list = qobject_cast<QListWidget*>(item(id)); list && position >= 0 && position < list->count())
        return fromQt(list->item(position)->text(), bufferSize);
    if (auto* combo = qobject_cast<QComboBox*>(item(id)); combo && position >= 0 && position < combo->count())
        return fromQt(combo->itemText(position), bufferSize);
    return {};
}

std::int32_t Dialog::listSlot(int id, int position) const {
    if (auto* list = qobject_cast<QListWidget*>(item(id)); list && position >= 0 && position < list->count())
        return list->item(position)->data(kSlotRole).toInt();
    if (auto* combo = qobject_cast<QComboBox*>(item(id)); combo && position >= 0 && position < combo->count())
        return combo->itemData(position).toInt();
    return -1;
}

} // namespace qm::ui
