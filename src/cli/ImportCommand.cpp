#include "Cli.h"
#include "ExportFields.h"
#include "Messages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>

namespace qm::cli {

namespace {

int check(const Args& args) {
    return args.size() == 1 ? kDone : usage("import needs one FILE");
}

QString qtKey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

ProfileRecord recordOf(const QJsonObject& o) {
    ProfileRecord r = resetRecord();
    for (const ExportField& f : exportFields()) {
        QJsonValue v =
            f.object.empty() ? o.value(qtKey(f.key)) : o.value(qtKey(f.object)).toObject().value(qtKey(f.key));
        if (f.field->kind == FieldKind::Number)
            numberAt(r, *f.field) = static_cast<std::int32_t>(v.toInteger());
        else
            copyText(textAt(r, *f.field), f.field->width, v.toString().toUtf8().toStdString());
    }
    return r;
}

int run(Session& s, const Args& args) {
    QFile file(QString::fromStdString(args[0]));
    if (!file.open(QIODevice::ReadOnly)) {
        error("cannot read " + args[0] + ": " + file.errorString().toStdString());
        return kRefused;
    }
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        error(args[0] + " is not a JSON array of profiles" +
              (parseError.error != QJsonParseError::NoError
                   ? ": " + parseError.errorString().toStdString() + " at offset " + std::to_string(parseError.offset)
                   : std::string()));
        return kUsage;
    }
    s.load();
    int code = kDone;
    int added = 0;
    for (const QJsonValue& item : doc.array()) {
        ProfileRecord r = recordOf(item.toObject());
        AddResult result = addNamedProfile(s.table(), r);
        if (result.outcome == AddOutcome::Added) {
            ++added;
            continue;
        }
        code = kRefused;
        if (result.outcome == AddOutcome::Duplicate)
            error(displayNameOf(r) + ": " + std::string(kDuplicateNameMessage));
        else if (result.outcome == AddOutcome::EmptyName)
            error("a profile without first names was not imported");
        else
            error(displayNameOf(r) + ": " + std::string(kTableFullMessage));
    }
    int saved = s.save();
    std::cerr << "imported " << added << " of " << doc.array().size() << " profiles\n";
    return saved != kDone ? saved : code;
}

} // namespace

extern const Command kImportCommand = {
    "import",
    "import FILE",
    "adds the profiles of a JSON export (names already present are refused), then saves",
    "Reads a JSON array in the export form (slot ignored) and adds each profile as the Add Profile dialog does, "
    "refusing names already present; then saves once.\n",
    alwaysWrites,
    check,
    run};

} // namespace qm::cli
