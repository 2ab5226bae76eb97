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

std::string jsonString(std::string_view bytes) {
    std::string text = displayUtf8(bytes);
    std::string out = "\"";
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
    return out + "\"";
}

std::string csvField(std::string_view bytes) {
    std::string text = displayUtf8(bytes);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace qm::cli
