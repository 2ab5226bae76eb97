#include "SettingsStore.h"

#include "TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace qm {

namespace {
constexpr std::size_t kTextLimit = 255;

std::unique_ptr<QSettings> openStore() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane"), QSettings::NativeFormat);
#else
    auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvane"),
                                         QStringLiteral("Quillmark"));
    s->sync(); // pick up changes other processes made since this process last looked
    return s;
#endif
}

QString key(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

std::string rawText(std::string_view name) {
    QByteArray bytes = openStore()->value(key(name)).toString().toUtf8();
    return bytes.toStdString();
}

bool store(std::string_view name, std::optional<std::string_view> text) {
#ifndef Q_OS_WIN
    // The file is created readable by its owner only; QSettings keeps the mode of an existing file.
    const QString path = SettingsStore::location();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.close();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    auto s = openStore();
    if (text)
        s->setValue(key(name), QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    else
        s->remove(key(name));
    s->sync();
    return s->status() == QSettings::NoError;
}
} // namespace

QString SettingsStore::location() {
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane");
#else
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvane"), QStringLiteral("Quillmark"))
        .fileName();
#endif
}

bool SettingsStore::contains(std::string_view name) const {
    return openStore()->contains(key(name));
}

std::string SettingsStore::readString(std::string_view name) const {
    std::string text = rawText(name);
    text.resize(utf8SafeCut(text, kTextLimit));
    return text;
}

std::int32_t SettingsStore::readInt(std::string_view name) const {
    return parseLeadingInt(rawText(name));
}

std::optional<std::string> SettingsStore::storedText(std::string_view name) const {
    if (!contains(name)) return std::nullopt;
    return rawText(name);
}

bool SettingsStore::writeString(std::string_view name, std::string_view text) {
    return store(name, text.substr(0, utf8SafeCut(text, kTextLimit)));
}

bool SettingsStore::remove(std::string_view name) {
    return store(name, std::nullopt);
}

bool SettingsStore::writeInt(std::string_view name, std::int32_t value) {
    return store(name, formatInt(value));
}

} // namespace qm
