// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "cli/ExportFields.h"

#include "model/TextUtil.h"

#include <charconv>
#include <cstdio>
#include <ostream>

namespace qm::cli {

namespace {

const Option kOptions[] = {{"format", "json|csv", "JSON (the default) or CSV"}};

std::string formatOf(const Args& args) {
    return args.has("format") ? args.value("format") : "json";
}

int check(const Streams& io, const Args& args) {
    if (!args.positional.empty()) return usage(io, "export takes only --format json|csv");
    std::string format = formatOf(args);
    if (format != "json" && format != "csv") return usage(io, "unknown format \"" + printable(format) + "\" (json or csv)");
    return kDone;
}

// Written a record at a time through one buffer, so that memory does not grow with the profiles exported.
class Output {
public:
    explicit Output(std::ostream& out) : out_(out) {}
    ~Output() { flush(); }
    std::string& buffer() { return buffer_; }
    void recordDone() {
        if (buffer_.size() >= (1u << 20)) flush();
    }

private:
    void flush() {
        if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
    std::ostream& out_;
    std::string buffer_;
};

// Appended in place: an export writes millions of small values, and temporaries would dominate its time.
void appendInt(std::string& out, std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void appendValue(std::string& out, const ProfileRecord& r, const ExportField& f, bool json) {
    if (f.field->kind == FieldKind::Number)
        appendInt(out, numberAt(r, *f.field));
    else if (json)
        appendJsonString(out, textView(r, *f.field));
    else
        appendCsvField(out, textView(r, *f.field));
}

void exportJson(const ProfileTable& table, Output& output, Progress& progress) {
    std::string& out = output.buffer();
    std::size_t done = 0;
    out += "[";
    bool firstRecord = true;
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        out += firstRecord ? "\n  {" : ",\n  {";
        firstRecord = false;
        out += "\"slot\": ";
        appendInt(out, slot);
        std::string_view openObject;
        for (const ExportField& f : exportFields()) {
            if (f.object != openObject) {
                if (!openObject.empty()) out += "}";
                if (!f.object.empty()) out.append(", \"").append(f.object).append("\": {");
                openObject = f.object;
            } else if (!f.object.empty()) {
                out += ", ";
            }
            if (f.object.empty()) out += ", ";
            out.append("\"").append(f.key).append("\": ");
            appendValue(out, r, f, true);
        }
        if (!openObject.empty()) out += "}";
        out += "}";
        output.recordDone();
        progress.step(++done);
    }
    out += firstRecord ? "]\n" : "\n]\n";
}

void exportCsv(const ProfileTable& table, Output& output, Progress& progress) {
    std::string& out = output.buffer();
    std::size_t done = 0;
    out += "slot";
    for (const ExportField& f : exportFields())
        out += "," + std::string(f.column);
    out += "\r\n";
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        appendInt(out, slot);
        for (const ExportField& f : exportFields()) {
            out += ",";
            appendValue(out, r, f, false);
        }
        out += "\r\n";
        output.recordDone();
        progress.step(++done);
    }
}

int run(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    Output output(ctx.out);
    Progress progress(ctx, "exported", static_cast<std::size_t>(ctx.workspace.table().usedCount()));
    if (formatOf(args) == "json")
        exportJson(ctx.workspace.table(), output, progress);
    else
        exportCsv(ctx.workspace.table(), output, progress);
    progress.finish();
    // The rest goes out as `output` ends; whether it all arrived is checked for every command in Cli.cpp.
    return loaded;
}

} // namespace

extern const Command kExportCommand = {
    "export",
    "export [--format json|csv]",
    "every profile with every field",
    "Prints every used slot in slot order with every field. JSON is the default; CSV has a header row and dates as "
    "three columns each. Exits with 3 when the database could not be read completely (what could be read is "
    "still printed).\n",
    kOptions,
    neverWrites,
    check,
    run};

} // namespace qm::cli
