// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DialogTemplate.h"

#include "ui/Hooks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

namespace qm::ui {

namespace {

// Maps each kind as the templates spell it to its ControlKind. Parsing looks a control's "kind" up
// here, and an unknown spelling fails the whole set. It also feeds kindName's reverse map.
const std::map<QString, ControlKind> kKinds = {
    {"groupbox", ControlKind::GroupBox}, {"static", ControlKind::Static},     {"picture", ControlKind::Picture},
    {"icon", ControlKind::Icon},         {"edit", ControlKind::Edit},         {"listbox", ControlKind::ListBox},
    {"dropdown", ControlKind::DropDown}, {"combobox", ControlKind::ComboBox}, {"checkbox", ControlKind::CheckBox},
    {"button", ControlKind::PushButton},
};

} // namespace

const char* kindName(ControlKind kind) {
    // Built once, on the first call, by turning kKinds around. Each of the ten kinds has exactly
    // one spelling, so at() finds every kind. The returned pointer stays valid because the map is
    // static.
    static const std::map<ControlKind, std::string> names = [] {
        std::map<ControlKind, std::string> out;
        for (const auto& [name, k] : kKinds)
            out[k] = name.toStdString();
        return out;
    }();
    return names.at(kind).c_str();
}

namespace {

// A value that is not an array gives an empty list, and an element that is not a string gives an
// empty string.
QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue s : v.toArray())
        out << s.toString();
    return out;
}

// A whole number where one must stand: an id, a coordinate.
bool isWhole(const QJsonValue& v) {
    // toInt() gives 0 for a number that is not whole or not in int range. So 7 passes, 3.5 fails
    // (3.5 != 0), and 0 passes.
    return v.isDouble() && v.toDouble() == static_cast<double>(v.toInt());
}

// `count` whole numbers, as a rectangle or a size is given.
bool isWholeNumbers(const QJsonValue& v, qsizetype count) {
    // toArray() of a non-array is empty, so isArray is checked as well. That way a missing value
    // fails even when `count` is 0.
    const QJsonArray numbers = v.toArray();
    if (!v.isArray() || numbers.size() != count) return false;
    for (const QJsonValue n : numbers)
        if (!isWhole(n)) return false;
    return true;
}

Status malformed(const std::string& what) {
    return Status::failure(Fault::Invalid, what);
}

} // namespace

// Checks run in order: syntax, the top-level object, "dialogs" (required), then "menus"
// (optional), then each dialog and its controls, then each menu. The first fault found is returned
// and nothing is kept.
Expected<TemplateSet> parseTemplates(const QByteArray& json) {
    QJsonParseError pe{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return malformed(pe.errorString().toStdString() + " at offset " + std::to_string(pe.offset));
    if (!doc.isObject()) return malformed("the templates are not a JSON object");
    const QJsonValue dialogs = doc.object().value("dialogs"), menus = doc.object().value("menus");
    if (!dialogs.isArray()) return malformed("the templates have no \"dialogs\" array");
    if (!menus.isUndefined() && !menus.isArray()) return malformed("\"menus\" is not an array");
    TemplateSet set;
    std::set<int> ids;
    for (const QJsonValue dv : dialogs.toArray()) {
        // Each earlier dialog has been pushed, so size() + 1 is this dialog's 1-based position:
        // the third dialog reads "dialog 3".
        if (!dv.isObject()) return malformed("dialog " + std::to_string(set.dialogs.size() + 1) + " is not an object");
        QJsonObject d = dv.toObject();
        DialogTemplate t;
        if (!isWhole(d.value("id")))
            return malformed("dialog " + std::to_string(set.dialogs.size() + 1) + " has no whole-number \"id\"");
        t.id = d.value("id").toInt();
        // insert() reports false for an id already taken, so the second dialog with an id fails
        // the set.
        if (!ids.insert(t.id).second) return malformed("two dialogs have the id " + std::to_string(t.id));
        t.name = d.value("name").toString();
        t.caption = d.value("caption").toString();
        t.fontFamily = d.value("font").toString();
        // 8 when "pointSize" is absent or not a number, matching the struct's default.
        t.pointSize = d.value("pointSize").toInt(8);
        // Unlike a control's rect, the size is not checked: a missing or short array reads as 0
        // for each absent part.
        QJsonArray size = d.value("size").toArray();
        t.width = size.at(0).toInt();
        t.height = size.at(1).toInt();
        t.style = strings(d.value("style"));
        // 0, the value for no menu, when "menu" is absent.
        t.menu = d.value("menu").toInt();
        QJsonArray minimum = d.value("minBaseUnits").toArray();
        t.minBaseX = minimum.at(0).toInt();
        t.minBaseY = minimum.at(1).toInt();
        for (const QJsonValue cv : d.value("controls").toArray()) {
            if (!cv.isObject()) return malformed("dialog " + std::to_string(t.id) + ": a control is not an object");
            QJsonObject c = cv.toObject();
            ControlTemplate ct;
            // -1 when "id" is absent: a control nobody addresses.
            ct.id = c.value("id").toInt(-1);
            ct.name = c.value("name").toString();
            auto kind = kKinds.find(c.value("kind").toString());
            if (kind == kKinds.end())
                return Status::failure(Fault::Invalid, "dialog " + std::to_string(t.id) + ": unknown control kind " +
                                                           c.value("kind").toString().toStdString());
            ct.kind = kind->second;
            // The rect is checked before it is read, so every control carries four whole
            // coordinates.
            if (!isWholeNumbers(c.value("rect"), 4))
                return malformed("dialog " + std::to_string(t.id) + ": a " + c.value("kind").toString().toStdString() +
                                 " control has no \"rect\" of four whole numbers");
            QJsonArray r = c.value("rect").toArray();
            ct.x = r.at(0).toInt();
            ct.y = r.at(1).toInt();
            ct.width = r.at(2).toInt();
            ct.height = r.at(3).toInt();
            ct.text = c.value("text").toString();
            ct.accessibleName = c.value("accessibleName").toString();
            ct.style = strings(c.value("style"));
            t.controls.push_back(ct);
        }
        set.dialogs.push_back(std::move(t));
    }
    // An absent "menus" is undefined, and toArray() of it is empty, so the loop does not run. A
    // menu that is not an object has no id and fails on the next check.
    for (const QJsonValue mv : menus.toArray()) {
        QJsonObject m = mv.toObject();
        if (!isWhole(m.value("id")))
            return malformed("menu " + std::to_string(set.menus.size() + 1) + " has no whole-number \"id\"");
        MenuTemplate mt;
        mt.id = m.value("id").toInt();
        for (const QJsonValue pv : m.value("popups").toArray()) {
            MenuPopup popup;
            popup.text = pv.toObject().value("text").toString();
            for (const QJsonValue iv : pv.toObject().value("items").toArray())
                popup.items.push_back({iv.toObject().value("text").toString(), iv.toObject().value("id").toInt(),
                                       iv.toObject().value("name").toString(),
                                       iv.toObject().value("shortcut").toString()});
            mt.popups.push_back(std::move(popup));
        }
        set.menus.push_back(std::move(mt));
    }
    return set;
}

Expected<const TemplateSet*> builtInTemplates() {
    // Runs once, on the first call. A failure is kept as well, so later calls return the same
    // failure without reading the resource again.
    static const Expected<TemplateSet> loaded = []() -> Expected<TemplateSet> {
        QFile f(QStringLiteral(":/quillmark/templates.json"));
        if (!f.open(QIODevice::ReadOnly))
            return Status::failure(Fault::Unreadable, "the dialog templates are missing from the program");
        Expected<TemplateSet> parsed = parseTemplates(f.readAll());
        if (!parsed.ok())
            return Status::failure(parsed.kind(), "the dialog templates are damaged: " + parsed.message());
        return parsed;
    }();
    if (!loaded.ok()) return loaded.status();
    // Points into the static set, which lives until the program ends.
    return &*loaded;
}

Expected<const DialogTemplate*> findDialogTemplate(int id) {
    Expected<const TemplateSet*> set = builtInTemplates();
    if (!set.ok()) return set.status();
    // The first match wins. Dialog ids are unique after parsing; menu ids are searched the same
    // way.
    for (const DialogTemplate& t : (*set)->dialogs)
        if (t.id == id) return &t;
    return Status::failure(Fault::NotFound, "no dialog template " + std::to_string(id));
}

Expected<const MenuTemplate*> findMenuTemplate(int id) {
    Expected<const TemplateSet*> set = builtInTemplates();
    if (!set.ok()) return set.status();
    for (const MenuTemplate& m : (*set)->menus)
        if (m.id == id) return &m;
    return Status::failure(Fault::NotFound, "no menu template " + std::to_string(id));
}

const DialogTemplate& dialogTemplate(int id) {
    Expected<const DialogTemplate*> found = findDialogTemplate(id);
    if (found.ok()) return **found;
    // The failure is reported, then the static empty template is returned. It outlives the call,
    // so the reference stays usable.
    programmingError(found.message());
    static const DialogTemplate none;
    return none;
}

const MenuTemplate& menuTemplate(int id) {
    Expected<const MenuTemplate*> found = findMenuTemplate(id);
    if (found.ok()) return **found;
    programmingError(found.message());
    static const MenuTemplate none;
    return none;
}

} // namespace qm::ui
