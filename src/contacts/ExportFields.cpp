// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ExportFields.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace qm {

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

bool plainAscii(std::string_view bytes) {
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    if (plainAscii(bytes)) {
        out.append(bytes);
        out += '"';
        return;
    }
    const std::string text = displayUtf8(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
        default: {
            const auto u = static_cast<unsigned char>(c);
            // C0 and DEL; and C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8), which a terminal may run too.
            const bool c1 = u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (u < 0x20 || u == 0x7F || c1) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c1 ? static_cast<unsigned char>(text[++i]) : u);
                out += buf;
            } else {
                out += c;
            }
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

void appendCsvField(std::string& out, std::string_view bytes, bool shown) {
    if (plainAscii(bytes) && bytes.find_first_of(',') == std::string_view::npos) {
        out.append(bytes);
        return;
    }
    const std::string text = shown ? printable(bytes) : displayUtf8(bytes);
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

} // namespace qm
