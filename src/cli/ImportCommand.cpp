#include "cli/Cli.h"
#include "cli/ExportFields.h"
#include "model/TextUtil.h"
#include "workspace/Messages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>

namespace qm::cli {

namespace {

int check(const Streams& io, const Args& args) {
    return args.positional.size() == 1 ? kDone : usage(io, "import needs one FILE (- for standard input)");
}

QString qtKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// The record, and what had to change to fit it: one line per field.
ProfileRecord recordOf(const QJsonObject& o, std::vector<std::string>& changes) {
    ProfileRecord r = resetRecord();
    for (const ExportField& f : exportFields()) {
        QJsonValue v =
            f.object.empty() ? o.value(qtKey(f.key)) : o.value(qtKey(f.object)).toObject().value(qtKey(f.key));
        const std::string name(f.column);
        if (f.field->kind == FieldKind::Number) {
            std::int32_t& stored = numberAt(r, *f.field);
            const double number = v.toDouble();
            const bool fits = v.isDouble() && number == static_cast<double>(static_cast<long long>(number)) &&
                              number >= -2147483648.0 && number <= 2147483647.0;
            stored = fits ? static_cast<std::int32_t>(number) : 0;
            if (!fits && !v.isUndefined() && !v.isNull())
                changes.push_back(name + " is not a 32-bit whole number; stored as 0");
            continue;
        }
        std::string text = v.toString().toUtf8().toStdString();
        if (std::size_t nul = text.find('\0'); nul != std::string::npos) {
            changes.push_back(name + " holds a NUL character; the text after it was left out");
            text.resize(nul);
        }
        if (!copyText(textAt(r, *f.field), f.field->width, text))
            changes.push_back(name + " of " + std::to_string(text.size()) + " bytes was cut to " +
                              std::to_string(textView(r, *f.field).size()));
    }
    return r;
}

int run(Context& ctx, const Args& args) {
    const std::string& name = args.positional[0];
    QFile file;
    const bool opened = name == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                    : (file.setFileName(QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())))),
                                       file.open(QIODevice::ReadOnly));
    if (!opened) {
        ctx.error("cannot read " + printable(name) + ": " + file.errorString().toStdString());
        return kRefused;
    }
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        ctx.error(printable(name == "-" ? "standard input" : name) + " is not a JSON array of profiles" +
              (parseError.error != QJsonParseError::NoError
                   ? ": " + parseError.errorString().toStdString() + " at offset " + std::to_string(parseError.offset)
                   : std::string()));
        return kUsage;
    }
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    int code = kDone;
    int added = 0, changed = 0;
    const QJsonArray items = doc.array();
    Progress progress(ctx, "imported", static_cast<std::size_t>(items.size()));
    std::size_t done = 0;
    for (const QJsonValue& item : items) {
        progress.step(++done);
        std::vector<std::string> changes;
        ProfileRecord r = recordOf(item.toObject(), changes);
        Expected<std::int32_t> result = ctx.workspace.addProfile(r);
        if (result.ok()) {
            ++added;
            for (const std::string& change : changes)
                ctx.error(printable(displayNameOf(r)) + ": " + change);
            if (!changes.empty()) {
                ++changed;
                code = kRefused; // imported, but not exactly as given
            }
            continue;
        }
        code = kRefused;
        if (result.kind() == Fault::Duplicate)
            ctx.error(printable(displayNameOf(r)) + ": " + std::string(kDuplicateNameMessage));
        else if (result.kind() == Fault::Invalid)
            ctx.error("a profile without first names was not imported");
        else
            ctx.error(printable(displayNameOf(r)) + ": " + std::string(kTableFullMessage));
    }
    progress.finish();
    int saved = ctx.save();
    ctx.err << "imported " << added << " of " << items.size() << " profiles";
    if (changed > 0) ctx.err << "; " << changed << " of them with values changed to fit (see above)";
    ctx.err << "\n";
    return saved != kDone ? saved : code;
}

} // namespace

extern const Command kImportCommand = {
    "import",
    "import FILE | import -",
    "adds the profiles of a JSON export (names already present are refused), then saves",
    "Reads a JSON array in the export form (slot ignored) and adds each profile as the Add Profile dialog does, "
    "refusing names already present; then saves once. FILE - reads standard input.\n",
    {},
    alwaysWrites,
    check,
    run};

} // namespace qm::cli
