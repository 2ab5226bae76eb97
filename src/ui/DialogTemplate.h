// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog and menu templates as data, in dialog units, loaded from the program's resources.
#include "base/Status.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qm::ui {

enum class ControlKind {
    GroupBox,
    Static,   // static text; style "sunken" draws a sunken edge
    Picture,  // static picture, sized by its image
    Icon,     // static icon
    Edit,     // styles: "number", "autohscroll", "multiline", "wantreturn", "vscroll", "password", "readonly"
    ListBox,  // styles "notify", "columns" (tab-separated fields, Dialog::listColumns); never sorted by itself
    DropDown, // drop-down list without an edit
    ComboBox, // editable combo box
    CheckBox,
    PushButton,
};

// "static", "edit", ...: as the templates spell the kind.
const char* kindName(ControlKind kind);

struct ControlTemplate {
    int id = -1;  // -1: a control nobody addresses
    QString name; // the name its id has in C++ (qm::ids), empty for a control nobody addresses
    ControlKind kind = ControlKind::Static;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    QString text;
    QStringList style;
    QString accessibleName; // what a screen reader calls it, where no label before it says (the date's parts)
    bool has(const char* s) const { return style.contains(QLatin1String(s)); }
};

struct DialogTemplate {
    int id = 0;
    QString name; // the namespace of its ids in C++ (qm::ids)
    QString caption;
    QString fontFamily;
    int pointSize = 8;
    int width = 0, height = 0; // dialog units
    QStringList style;         // "centered", "minimizebox", "sysmenu"
    int menu = 0;              // menu template id, 0 for none
    // The base units the layout was drawn for, where it holds pictures of a fixed pixel size: a substituted
    // font with smaller metrics must not make the dialog too small for them. 0 when not given.
    int minBaseX = 0, minBaseY = 0;
    std::vector<ControlTemplate> controls;
    bool has(const char* s) const { return style.contains(QLatin1String(s)); }
};

struct MenuItem {
    QString text;
    int command = 0;
    QString name;
    QString shortcut; // "Ctrl+F": a key that sends the command while the menu's window is active; empty for none
};
struct MenuPopup {
    QString text;
    std::vector<MenuItem> items;
};
struct MenuTemplate {
    int id = 0;
    std::vector<MenuPopup> popups;
};

struct TemplateSet {
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
};

// Parses a template document; used by the loader below and by tests. Fault::Invalid with the reason (where
// the JSON is malformed, which dialog or control is not as a template must be) when it is not a template set.
Expected<TemplateSet> parseTemplates(const QByteArray& json);

// The templates compiled into the program (resources/templates.json), read and parsed once; why not, when
// they are missing or damaged. The program asks this first and tells a failure before any window opens.
Expected<const TemplateSet*> builtInTemplates();
// The built-in template of an id; Fault::NotFound naming the id when there is none (or why there are none).
Expected<const DialogTemplate*> findDialogTemplate(int id);
Expected<const MenuTemplate*> findMenuTemplate(int id);
// The same for an id the build named from the templates themselves (qm::ids): one that is missing is a
// programming error (ui::programmingError, with the reason), and an empty template stands in.
const DialogTemplate& dialogTemplate(int id);
const MenuTemplate& menuTemplate(int id);

} // namespace qm::ui
