// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ExportFields.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace qm::cli {

const std::vector<ExportField>& exportFields() {
    static const std::vector<ExportField> fields = [] {
        std::vector<ExportField> out;
        for (const FieldInfo& f : kFileFields) {
            std::size_t dot = f.name.find('.');
            if (dot == std::string_view::npos)
                out.push_back({&f, {}, f.name, f.name});
            else
                out.push_back({&f, f.name.substr(0, dot), f.name.substr(dot + 1), f.name});
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const ExportField& a, const ExportField& b) { return a.field->offset < b.field->offset; });
        return out;
    }();
    return fields;
}

namespace {
// Bytes that need nothing: printable ASCII without a quote or a backslash (most stored texts are).
bool plainAscii(std::string_view bytes) {
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}
} // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    if (plainAscii(bytes)) {
        out.append(bytes);
        out += '"';
        return;
    }
    const std::string text = displayUtf8(bytes);
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string jsonString(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes);
    return out;
}

void appendCsvField(std::string& out, std::string_view bytes) {
    if (plainAscii(bytes) && bytes.find_first_of(',') == std::string_view::npos) {
        out.append(bytes);
        return;
    }
    const std::string text = displayUtf8(bytes);
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace qm::cli
