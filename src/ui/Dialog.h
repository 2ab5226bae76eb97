#pragma once
// Our stand-in for Windows dialogs: a template in dialog units built into Qt widgets, controls addressed by
// id, commands dispatched by id. Escape never closes a dialog; Enter presses only a push button that has
// the focus. Texts cross this layer as the byte strings the records hold.
#include "DialogTemplate.h"

#include <QDialog>
#include <QPixmap>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QMenuBar;

namespace qm::ui {

// Dialog units to pixels with the font's base units, as Windows computes them: the average width of
// A-Z a-z and the font's height.
struct BaseUnits {
    int x = 0;
    int y = 0;
};
BaseUnits baseUnits(const QFont& font);
QRect toPixels(const BaseUnits& units, int x, int y, int width, int height);

class Dialog;

// Test hooks: every dialog run modally is handed to the hook once its loop runs (it must end the dialog);
// every message box is handed to the message hook instead of being shown.
using ModalHook = std::function<void(Dialog&)>;
void setModalHook(ModalHook hook);
using MessageHook = std::function<void(const std::string& text, const std::string& caption)>;
void setMessageHook(MessageHook hook);

// A modal message box: OK only, no icon, on top of other windows.
void messageBox(QWidget* owner, std::string_view text, std::string_view caption);

// The program's icons: small 108, large 107.
QIcon applicationIcon();

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* owner = nullptr);
    // A template of the caller's, which must outlive the dialog.
    explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* owner = nullptr);

    int templateId() const { return template_.id; }
    // Runs the dialog's own loop until endDialog; the result is always 0.
    int runModal();
    void endDialog();

    QWidget* item(int id) const;
    QWidget* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }
    const BaseUnits& units() const { return units_; }

    void setItemText(int id, std::string_view text);
    // The text cut to `bufferSize` - 1 bytes, never inside a character.
    std::string itemText(int id, std::size_t bufferSize = 256) const;
    void setChecked(int id, bool checked);
    bool isChecked(int id) const;
    void showItem(int id, bool visible);
    void setItemPicture(int id, const QPixmap& picture);

    // List box, drop-down list and combo box entries; each may carry a slot.
    void listReset(int id);
    int listAdd(int id, std::string_view text, std::int32_t slot = -1); // sorted when the style says
    int listInsert(int id, int position, std::string_view text, std::int32_t slot = -1);
    int listCount(int id) const;
    void listSelect(int id, int position);
    int listSelection(int id) const; // -1 when nothing is selected
    std::string listText(int id, int position, std::size_t bufferSize = 256) const;
    std::int32_t listSlot(int id, int position) const;

    // Dispatches a command as if the control or menu entry with this id had sent it.
    void sendCommand(int id) { onCommand(id & 0xFFFF); }

protected:
    virtual void onInit() {}
    virtual void onCommand(int id) { (void)id; }
    virtual void onClose() { endDialog(); }
    virtual void onPaint(QPainter& painter) { (void)painter; }

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    void build();
    QWidget* makeControl(const ControlTemplate& c);

    const DialogTemplate& template_;
    BaseUnits units_;
    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    std::map<int, QWidget*> items_;
    std::map<int, const ControlTemplate*> itemTemplates_;
    bool ending_ = false;
};

} // namespace qm::ui
