// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include <QSettings>
#include <memory>

namespace qm {

namespace {
std::unique_ptr<QSettings> openStore() {
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane"), QSettings::NativeFormat);
}
} // namespace

std::optional<QString> SettingsStore::storedValue(std::string_view name) {
    auto s = openStore();
    if (!s->contains(settingKey(name))) return std::nullopt;
    return s->value(settingKey(name)).toString();
}

Status SettingsStore::store(std::string_view name, std::optional<std::string_view> text) {
    auto s = openStore();
    if (name.empty())
        ; // nothing to change: the sync below tells whether the key can be written
    else if (text)
        s->setValue(settingKey(name), QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    else
        s->remove(settingKey(name));
    s->sync();
    if (s->status() == QSettings::NoError) return {};
    return Status::failure(Fault::WriteFailed, "the registry key " + location().toStdString() + " could not be written");
}

QString SettingsStore::location() {
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane");
}

std::string SettingsStore::unreadableReason() const {
    return {};
}

} // namespace qm
