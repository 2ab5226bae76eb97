#include "SettingsStore.h"

#include "TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <cctype>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace qm {

namespace {
constexpr std::size_t kTextLimit = 255;

#ifndef Q_OS_WIN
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
    QFile f(SettingsStore::location());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parseIni(f.readAll());
}
#endif

QString key(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

#ifdef Q_OS_WIN
std::unique_ptr<QSettings> openStore() {
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane"), QSettings::NativeFormat);
}
#endif

std::optional<QString> storedValue(std::string_view name) {
#ifdef Q_OS_WIN
    auto s = openStore();
    if (!s->contains(key(name))) return std::nullopt;
    return s->value(key(name)).toString();
#else
    Values values = readValues();
    auto it = values.constFind(key(name));
    if (it == values.constEnd()) return std::nullopt;
    return *it;
#endif
}

std::string rawText(std::string_view name) {
    return storedValue(name).value_or(QString()).toUtf8().toStdString();
}

bool store(const SettingsStore& settings, std::string_view name, std::optional<std::string_view> text) {
    // A settings file that cannot be read is never replaced: it may hold what the user needs.
    if (!settings.unreadableReason().empty()) return false;
    const std::optional<QString> value =
        text ? std::optional<QString>(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())))
             : std::nullopt;
#ifdef Q_OS_WIN
    auto s = openStore();
    if (value)
        s->setValue(key(name), *value);
    else
        s->remove(key(name));
    s->sync();
    return s->status() == QSettings::NoError;
#else
    const QString path = SettingsStore::location();
    // Folders made here are the owner's alone, whatever the umask: nobody else may replace the file.
    QStringList missing;
    for (QFileInfo f(QFileInfo(path).absolutePath()); !f.exists() && !f.isRoot(); f = QFileInfo(f.absolutePath()))
        missing.prepend(f.absoluteFilePath());
    for (const QString& m : missing)
        ::mkdir(QFile::encodeName(m).constData(), 0700);
    // One writer at a time, so that two writing different values both keep theirs.
    QLockFile lock(path + QStringLiteral(".lck"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(10000)) return false;
    Values values = readValues();
    if (value)
        values.insert(key(name), *value);
    else
        values.remove(key(name));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // readable by its owner only
    const QByteArray bytes = formatIni(values);
    return f.write(bytes) == bytes.size() && f.commit();
#endif
}
} // namespace

QString SettingsStore::location() {
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvane");
#else
    // Where Qt keeps a user's INI settings, worked out at every call, so a changed XDG_CONFIG_HOME counts.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Corvane/Quillmark.ini");
#endif
}

std::string SettingsStore::unreadableReason() const {
#ifdef Q_OS_WIN
    return {};
#else
    const QString path = location();
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    if (info.isDir()) return path.toStdString() + " is a folder";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return path.toStdString() + ": " + f.errorString().toStdString();
    return {};
#endif
}

bool SettingsStore::contains(std::string_view name) const {
    return storedValue(name).has_value();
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
    std::optional<QString> value = storedValue(name); // one read of the file
    if (!value) return std::nullopt;
    return value->toUtf8().toStdString();
}

bool SettingsStore::writeString(std::string_view name, std::string_view text) {
    return store(*this, name, text.substr(0, utf8SafeCut(text, kTextLimit)));
}

bool SettingsStore::remove(std::string_view name) {
    return store(*this, name, std::nullopt);
}

bool SettingsStore::writeInt(std::string_view name, std::int32_t value) {
    return store(*this, name, formatInt(value));
}

} // namespace qm
