// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "io/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qm {

namespace {

// The value's name as the file keys it.
QString settingKey(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Where Qt keeps a user's INI settings, worked out at every call, so a changed XDG_CONFIG_HOME counts.
QString settingsPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Corvane/Quillmark.ini");
}

// The INI file read and written as plain text: Qt's INI format reads a value with a comma as a list of
// texts (a password "se,same" would come back empty) and one with a semicolon as cut at it. Here every value
// is the text it is; only a backslash, a quote and control characters are escaped, and a value with
// surrounding blanks or a comma or semicolon is quoted, so Qt's reader would also see it right.
QString unescape(const QString& raw) {
    QString v = raw;
    bool quoted = v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'));
    if (quoted)
        v = v.mid(1, v.size() - 2);
    else if (v.startsWith(QLatin1String("@@")))
        v.remove(0, 1); // how Qt writes a text that starts with @
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        QChar c = v[i];
        if (c != QLatin1Char('\\') || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        QChar e = v[++i];
        switch (e.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'x': {
            qsizetype n = 0;
            uint code = 0;
            while (n < 4 && i + 1 < v.size() && isxdigit(v[i + 1].toLatin1())) {
                code = code * 16 + static_cast<uint>(QString(v[++i]).toUInt(nullptr, 16));
                ++n;
            }
            out += n > 0 ? QChar(static_cast<char16_t>(code)) : QLatin1Char('x');
            break;
        }
        default:
            out += e; // \\, \" and anything else: the character itself
        }
    }
    return out;
}

QString escape(const QString& value) {
    QString out;
    bool quote = value != value.trimmed() || value.contains(QLatin1Char(',')) || value.contains(QLatin1Char(';')) ||
                 value.startsWith(QLatin1Char('@'));
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

using Values = QMap<QString, QString>;

Values parseIni(const QByteArray& bytes) {
    Values values;
    QString section;
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString name = line.left(eq).trimmed();
        const bool general = section.isEmpty() || section == QLatin1String("General");
        values.insert(general ? name : section + QLatin1Char('/') + name, unescape(line.mid(eq + 1).trimmed()));
    }
    return values;
}

QByteArray formatIni(const Values& values) {
    QByteArray out = "[General]\n";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!it.key().contains(QLatin1Char('/')))
            out += (it.key() + QLatin1Char('=') + escape(it.value()) + QLatin1Char('\n')).toUtf8();
    return out;
}

// Read afresh at every call: no cache can hide a change made by another process or by hand.
Values readValues() {
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parseIni(f.readAll());
}

} // namespace

std::optional<std::string> SettingsStore::storedValue(std::string_view name) {
    Values values = readValues();
    auto it = values.constFind(settingKey(name));
    if (it == values.constEnd()) return std::nullopt;
    return it->toUtf8().toStdString();
}

Status SettingsStore::store(std::string_view name, std::optional<std::string_view> text) {
    const QString path = settingsPath();
    const std::string where = path.toStdString();
    // Folders made here are the owner's alone, whatever the umask: nobody else may replace the file.
    QStringList missing;
    for (QFileInfo f(QFileInfo(path).absolutePath()); !f.exists() && !f.isRoot(); f = QFileInfo(f.absolutePath()))
        missing.prepend(f.absoluteFilePath());
    for (const QString& m : missing)
        if (::mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST)
            return Status::failure(Fault::WriteFailed, "the settings' folder " + m.toStdString() +
                                                           " could not be made: " + std::strerror(errno));
    // One writer at a time, so that two writing different values both keep theirs.
    QLockFile lock(path + QStringLiteral(".lck"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(10000))
        return Status::failure(Fault::WriteFailed,
                               "the settings file " + where + " is being written by another program");
    Values values = readValues();
    if (name.empty())
        ; // written back as they are
    else if (text)
        values.insert(settingKey(name), QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    else
        values.remove(settingKey(name));
    // Whole or not at all, flushed to disk before it replaces the old file: on a full disk the old file stays.
    const QByteArray bytes = formatIni(values);
    return writeFileAtomically(QFile::encodeName(path).toStdString(),
                               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string SettingsStore::location() {
    return settingsPath().toStdString();
}

std::string SettingsStore::unreadableReason() const {
    const QString path = settingsPath();
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    if (info.isDir()) return path.toStdString() + " is a folder";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return path.toStdString() + ": " + f.errorString().toStdString();
    return {};
}

} // namespace qm
