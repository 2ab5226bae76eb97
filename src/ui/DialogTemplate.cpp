// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DialogTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <stdexcept>

namespace qm::ui {

namespace {

const std::map<QString, ControlKind> kKinds = {
    {"groupbox", ControlKind::GroupBox}, {"static", ControlKind::Static},     {"picture", ControlKind::Picture},
    {"icon", ControlKind::Icon},         {"edit", ControlKind::Edit},         {"listbox", ControlKind::ListBox},
    {"dropdown", ControlKind::DropDown}, {"combobox", ControlKind::ComboBox}, {"checkbox", ControlKind::CheckBox},
    {"button", ControlKind::PushButton},
};

} // namespace

const char* kindName(ControlKind kind) {
    static const std::map<ControlKind, std::string> names = [] {
        std::map<ControlKind, std::string> out;
        for (const auto& [name, k] : kKinds)
            out[k] = name.toStdString();
        return out;
    }();
    return names.at(kind).c_str();
}

namespace {

QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& s : v.toArray())
        out << s.toString();
    return out;
}

const TemplateSet& builtIn() {
    static const TemplateSet set = [] {
        QFile f(QStringLiteral(":/quillmark/templates.json"));
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the dialog templates are missing from the program");
        Expected<TemplateSet> parsed = parseTemplates(f.readAll());
        if (!parsed.ok()) throw std::runtime_error("the dialog templates are damaged: " + parsed.message());
        return *parsed;
    }();
    return set;
}

} // namespace

Expected<TemplateSet> parseTemplates(const QByteArray& json) {
    QJsonParseError pe{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) return Status::failure(Fault::Invalid, pe.errorString().toStdString());
    TemplateSet set;
    for (const QJsonValue& dv : doc.object().value("dialogs").toArray()) {
        QJsonObject d = dv.toObject();
        DialogTemplate t;
        t.id = d.value("id").toInt();
        t.name = d.value("name").toString();
        t.caption = d.value("caption").toString();
        t.fontFamily = d.value("font").toString();
        t.pointSize = d.value("pointSize").toInt(8);
        QJsonArray size = d.value("size").toArray();
        t.width = size.at(0).toInt();
        t.height = size.at(1).toInt();
        t.style = strings(d.value("style"));
        t.menu = d.value("menu").toInt();
        QJsonArray minimum = d.value("minBaseUnits").toArray();
        t.minBaseX = minimum.at(0).toInt();
        t.minBaseY = minimum.at(1).toInt();
        for (const QJsonValue& cv : d.value("controls").toArray()) {
            QJsonObject c = cv.toObject();
            ControlTemplate ct;
            ct.id = c.value("id").toInt(-1);
            ct.name = c.value("name").toString();
            auto kind = kKinds.find(c.value("kind").toString());
            if (kind == kKinds.end())
                return Status::failure(Fault::Invalid, "dialog " + std::to_string(t.id) + ": unknown control kind " +
                                                           c.value("kind").toString().toStdString());
            ct.kind = kind->second;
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
    for (const QJsonValue& mv : doc.object().value("menus").toArray()) {
        QJsonObject m = mv.toObject();
        MenuTemplate mt;
        mt.id = m.value("id").toInt();
        for (const QJsonValue& pv : m.value("popups").toArray()) {
            MenuPopup popup;
            popup.text = pv.toObject().value("text").toString();
            for (const QJsonValue& iv : pv.toObject().value("items").toArray())
                popup.items.push_back({iv.toObject().value("text").toString(), iv.toObject().value("id").toInt(),
                                       iv.toObject().value("name").toString()});
            mt.popups.push_back(std::move(popup));
        }
        set.menus.push_back(std::move(mt));
    }
    return set;
}

const DialogTemplate& dialogTemplate(int id) {
    for (const DialogTemplate& t : builtIn().dialogs)
        if (t.id == id) return t;
    throw std::out_of_range("no dialog template " + std::to_string(id));
}

const MenuTemplate& menuTemplate(int id) {
    for (const MenuTemplate& m : builtIn().menus)
        if (m.id == id) return m;
    throw std::out_of_range("no menu template " + std::to_string(id));
}

} // namespace qm::ui
