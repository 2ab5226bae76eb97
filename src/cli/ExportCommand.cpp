#include "Cli.h"
#include "ExportFields.h"

#include "TextUtil.h"

#include <iostream>

namespace qm::cli {

namespace {

std::string formatOf(const Args& args) {
    if (args.size() == 2 && args[0] == "--format") return args[1];
    if (args.size() == 1 && args[0].starts_with("--format=")) return args[0].substr(9);
    return args.empty() ? "json" : "";
}

int check(const Args& args) {
    std::string format = formatOf(args);
    if (format.empty()) return usage("export takes only --format json|csv");
    if (format != "json" && format != "csv") return usage("unknown format \"" + format + "\" (json or csv)");
    return kDone;
}

std::string exportJson(const ProfileTable& table) {
    std::string out = "[";
    bool firstRecord = true;
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        out += firstRecord ? "\n  {" : ",\n  {";
        firstRecord = false;
        out += "\"slot\": " + formatInt(slot);
        std::string_view openObject;
        for (const ExportField& f : exportFields()) {
            std::string value = f.field->kind == FieldKind::Number ? formatInt(numberAt(r, *f.field))
                                                                   : jsonString(textView(r, *f.field));
            if (f.object != openObject) {
                if (!openObject.empty()) out += "}";
                if (!f.object.empty()) out += ", \"" + std::string(f.object) + "\": {";
                openObject = f.object;
            } else if (!f.object.empty()) {
                out += ", ";
            }
            if (f.object.empty()) out += ", ";
            out += "\"" + std::string(f.key) + "\": " + value;
        }
        if (!openObject.empty()) out += "}";
        out += "}";
    }
    return out + (firstRecord ? "]\n" : "\n]\n");
}

std::string exportCsv(const ProfileTable& table) {
    std::string out = "slot";
    for (const ExportField& f : exportFields())
        out += "," + std::string(f.column);
    out += "\r\n";
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        out += formatInt(slot);
        for (const ExportField& f : exportFields())
            out += "," + (f.field->kind == FieldKind::Number ? formatInt(numberAt(r, *f.field))
                                                             : csvField(textView(r, *f.field)));
        out += "\r\n";
    }
    return out;
}

int run(Session& s, const Args& args) {
    s.load();
    std::cout << (formatOf(args) == "json" ? exportJson(s.table()) : exportCsv(s.table()));
    return kDone;
}

} // namespace

extern const Command kExportCommand = {
    "export",
    "export [--format json|csv]",
    "every profile with every field",
    "Prints every used slot in slot order with every field. JSON is the default; CSV has a header row and dates as "
    "three columns each.\n",
    neverWrites,
    check,
    run};

} // namespace qm::cli
