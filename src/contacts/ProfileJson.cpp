// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ProfileJson.h"

#include "contacts/ExportFields.h"
#include "model/TextUtil.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace qm {

namespace {

// A value where a field's value stands. Anything but a number or a string is "other": a number field takes it
// as no number, a text field as an empty text, as the export's reader always did.
struct Scalar {
    enum Kind { Missing, Null, Number, String, Other } kind = Missing;
    double number = 0;
    std::string text;
    bool replaced = false; // the string held bytes that are not UTF-8, or a lone surrogate: U+FFFD stands for them
};

// Keys to what they name, tried first in the order an export writes them: a key read where the export puts
// it costs one comparison, and any other order a lookup.
class KeyTable {
public:
    void add(std::string_view key, std::size_t value) {
        byKey_.emplace(key, order_.size());
        order_.emplace_back(key, value);
    }
    // The value of `key`, or nullptr; `cursor` is where the next key is looked for first.
    const std::size_t* find(std::string_view key, std::size_t& cursor) const {
        std::size_t at = cursor;
        if (at >= order_.size() || order_[at].first != key) {
            auto it = byKey_.find(key);
            if (it == byKey_.end()) return nullptr;
            at = it->second;
        }
        cursor = at + 1;
        return &order_[at].second;
    }

private:
    std::vector<std::pair<std::string_view, std::size_t>> order_;
    std::unordered_map<std::string_view, std::size_t> byKey_; // key -> its place in order_
};

// The fields by key: "work" at the top, "maintained" -> "day" in a date object (`objects` gives the place of
// its table in `nested`).
struct FieldKeys {
    KeyTable top;
    KeyTable objects;
    std::vector<KeyTable> nested;
};
const FieldKeys& fieldKeys() {
    static const FieldKeys keys = [] {
        FieldKeys k;
        const auto& fields = exportFields();
        std::unordered_map<std::string_view, std::size_t> objectAt;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].object.empty()) {
                k.top.add(fields[i].key, i);
                continue;
            }
            auto [it, isNew] = objectAt.emplace(fields[i].object, k.nested.size());
            if (isNew) {
                k.objects.add(fields[i].object, k.nested.size());
                k.nested.emplace_back();
            }
            k.nested[it->second].add(fields[i].key, i);
        }
        return k;
    }();
    return keys;
}

// The bytes that end a plain run of a string: the quote, the backslash and the control characters.
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c)
        stops[static_cast<std::size_t>(c)] = true;
    stops['"'] = stops['\\'] = true;
    return stops;
}();

class Parser {
public:
    Parser(std::string_view json, std::size_t& pos) : s_(json), pos_(pos) {}

    Status fail(const std::string& what) const {
        return Status::failure(Fault::Invalid, what + " at offset " + std::to_string(pos_));
    }
    void space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool eat(char c) {
        space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() {
        space();
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }

    // A string's contents, escapes undone, as UTF-8. `replaced` (when given) says whether a part that is no
    // character (bytes that are not UTF-8, a lone surrogate escape) was replaced with U+FFFD.
    Status string(std::string& out, bool* replaced = nullptr) {
        out.clear();
        return string(&out, replaced);
    }

    // The same, checked but not kept when `out` is nullptr (a value skipped).
    Status string(std::string* out, bool* replaced) {
        if (replaced) *replaced = false;
        if (!eat('"')) return fail("a string was expected");
        bool ascii = true;
        for (;;) {
            const std::size_t start = pos_;
            unsigned char seen = 0; // every byte of the run or'ed: its high bit says whether any is not ASCII
            while (pos_ < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[pos_]);
                if (kStringStops[c]) break;
                seen |= c;
                ++pos_;
            }
            ascii = ascii && seen < 0x80;
            if (out) out->append(s_.substr(start, pos_ - start));
            if (pos_ >= s_.size()) return fail("a string does not end");
            const char c = s_[pos_++];
            if (c == '"') break;
            if (c != '\\') return fail("a control character stands unescaped in a string");
            if (pos_ >= s_.size()) return fail("a string does not end");
            const char escape = s_[pos_++];
            // The escapes of one character, and what each stands for.
            static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
            if (const std::size_t at = kEscaped.find(escape); at != std::string_view::npos) {
                if (out) *out += kMeant[at];
                continue;
            }
            switch (escape) {
            case 'u': {
                std::uint32_t code = 0;
                if (Status st = hex4(code); !st.ok()) return st;
                if (code >= 0xD800 && code <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                    const std::size_t back = pos_;
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (Status st = hex4(low); !st.ok()) return st;
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        pos_ = back;
                }
                if (code >= 0xD800 && code <= 0xDFFF) { // a lone surrogate is no character
                    code = 0xFFFD;
                    if (replaced) *replaced = true;
                }
                if (out) appendUtf8(*out, code);
                break;
            }
            default:
                return fail("an unknown escape stands in a string");
            }
        }
        // Bytes that are not UTF-8 are read as the characters they stand for in no encoding: replaced.
        if (out && !ascii && !isValidUtf8(*out)) {
            *out = utf8WithReplacements(*out);
            if (replaced) *replaced = true;
        }
        return {};
    }

    // `convert` false only checks the number's form.
    Status number(double& out, bool convert = true) {
        space();
        const std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
                ++pos_;
            return pos_ > from;
        };
        if (!digits()) return fail("a number was expected");
        const std::size_t integerEnd = pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digits()) return fail("a number has no digits after its point");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return fail("a number has no digits in its exponent");
        }
        if (!convert) return {};
        // A whole number of up to 15 digits is exact as a double: read it without the general conversion.
        const bool negative = s_[start] == '-';
        if (pos_ == integerEnd && integerEnd - start - (negative ? 1 : 0) <= 15) {
            long long value = 0;
            std::from_chars(s_.data() + start + (negative ? 1 : 0), s_.data() + integerEnd, value);
            out = static_cast<double>(negative ? -value : value);
            return {};
        }
        const std::string text(s_.substr(start, pos_ - start));
        out = std::strtod(text.c_str(), nullptr);
        return {};
    }

    // Any value, read and left.
    Status skip(int depth = 0) {
        if (depth > 512) return fail("values are nested too deeply");
        const char c = peek();
        if (c == '"') return string(nullptr, nullptr);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            if (eat(close)) return {};
            do {
                if (c == '{') {
                    if (Status st = string(nullptr, nullptr); !st.ok()) return st;
                    if (!eat(':')) return fail("a ':' was expected");
                }
                if (Status st = skip(depth + 1); !st.ok()) return st;
            } while (eat(','));
            return eat(close) ? Status() : fail(std::string("a '") + close + "' was expected");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            double ignored;
            return number(ignored, false);
        }
        for (std::string_view word : {"true", "false", "null"})
            if (s_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return {};
            }
        return fail("a value was expected");
    }

    // A value where a field's value stands, `depth` deep in the text.
    Status scalar(Scalar& out, int depth) {
        const char c = peek();
        if (c == '"') {
            out.kind = Scalar::String;
            return string(out.text, &out.replaced);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            out.kind = Scalar::Number;
            return number(out.number);
        }
        if (s_.substr(pos_, 4) == "null") {
            pos_ += 4;
            out.kind = Scalar::Null;
            return {};
        }
        out.kind = Scalar::Other;
        return skip(depth);
    }

    // A key: in place when it is plain ASCII without escapes (as every key an export writes is), else decoded
    // into `decoded`.
    Status key(std::string_view& out, std::string& decoded) {
        space();
        if (pos_ < s_.size() && s_[pos_] == '"') {
            std::size_t end = pos_ + 1;
            while (end < s_.size() && !kStringStops[static_cast<unsigned char>(s_[end])] &&
                   static_cast<unsigned char>(s_[end]) < 0x80)
                ++end;
            if (end < s_.size() && s_[end] == '"') {
                out = s_.substr(pos_ + 1, end - pos_ - 1);
                pos_ = end + 1;
                return {};
            }
        }
        if (Status st = string(decoded); !st.ok()) return st;
        out = decoded;
        return {};
    }

    // An object's members: each key the map knows gets its value, the rest are skipped.
    template <typename OnMember> Status object(OnMember onMember) {
        if (!eat('{')) return fail("an object was expected");
        if (eat('}')) return {};
        std::string decoded;
        std::string_view key;
        do {
            if (Status st = this->key(key, decoded); !st.ok()) return st;
            if (!eat(':')) return fail("a ':' was expected");
            if (Status st = onMember(key); !st.ok()) return st;
        } while (eat(','));
        return eat('}') ? Status() : fail("a '}' was expected");
    }

    bool atEnd() {
        space();
        return pos_ >= s_.size();
    }

private:
    Status hex4(std::uint32_t& out) {
        if (pos_ + 4 > s_.size()) return fail("a \\u escape is cut short");
        unsigned value = 0;
        auto [end, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, value, 16);
        if (ec != std::errc() || end != s_.data() + pos_ + 4) return fail("a \\u escape is not four hex digits");
        pos_ += 4;
        out = value;
        return {};
    }

    std::string_view s_;
    std::size_t& pos_;
};

// Stores the values found into the record, in field order, and tells what had to change.
void store(const std::vector<Scalar>& values, ProfileRecord& r, std::vector<std::string>& changes) {
    r = resetRecord();
    const auto& fields = exportFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ExportField& f = fields[i];
        const Scalar& v = values[i];
        const std::string_view name = f.column;
        if (f.field->kind == FieldKind::Number) {
            // The range first: converting a double beyond any integer type is undefined.
            const bool fits = v.kind == Scalar::Number && v.number >= -2147483648.0 && v.number <= 2147483647.0 &&
                              v.number == std::trunc(v.number);
            numberAt(r, *f.field) = fits ? static_cast<std::int32_t>(v.number) : 0;
            if (!fits && v.kind != Scalar::Missing && v.kind != Scalar::Null)
                changes.push_back(std::string(name) + " is not a 32-bit whole number; stored as 0");
            continue;
        }
        std::string_view text = v.kind == Scalar::String ? std::string_view(v.text) : std::string_view();
        if (v.kind == Scalar::Number || v.kind == Scalar::Other)
            changes.push_back(std::string(name) + " is not a text; stored empty");
        if (v.replaced)
            changes.push_back(std::string(name) +
                              " is not all UTF-8 (bytes that are not, or a lone surrogate \\uD800-\\uDFFF); each such "
                              "part was stored as U+FFFD");
        if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
            changes.push_back(std::string(name) + " holds a NUL character; the text after it was left out");
            text = text.substr(0, nul);
        }
        if (!copyText(textAt(r, *f.field), f.field->width, text))
            changes.push_back(std::string(name) + " of " + std::to_string(text.size()) + " bytes was cut to " +
                              std::to_string(textView(r, *f.field).size()));
    }
}

} // namespace

Status ProfileJsonReader::checkArray() const {
    std::size_t pos = 0;
    Parser p(json_, pos);
    if (p.peek() != '[') return p.fail("a JSON array was expected");
    if (Status st = p.skip(); !st.ok()) return st;
    return p.atEnd() ? Status() : p.fail("text follows the array");
}

bool ProfileJsonReader::startsAsArray() const {
    std::size_t pos = 0;
    return Parser(json_, pos).peek() == '[';
}

Expected<bool> ProfileJsonReader::next(ProfileRecord& record, std::vector<std::string>& changes) {
    Parser p(json_, pos_);
    if (!started_) {
        if (!p.eat('[')) return p.fail("a JSON array was expected");
        started_ = true;
        if (p.eat(']')) ended_ = true;
    } else if (!ended_) {
        if (p.eat(']')) {
            ended_ = true;
        } else if (!p.eat(',')) {
            return p.fail("a ',' or ']' was expected");
        }
    }
    if (ended_) {
        if (!p.atEnd()) return p.fail("text follows the array");
        return false;
    }
    static thread_local std::vector<Scalar> values;
    values.assign(exportFields().size(), Scalar{});
    const FieldKeys& keys = fieldKeys();
    // Values are skipped at the depth they stand at in the whole text, so that this reading and checkArray()
    // take the same texts.
    if (p.peek() != '{') {
        // Not an object: a profile of no values, which has no first names.
        if (Status st = p.skip(1); !st.ok()) return st;
    } else {
        std::size_t topCursor = 0, objectCursor = 0;
        Status read = p.object([&](std::string_view key) -> Status {
            if (const std::size_t* top = keys.top.find(key, topCursor)) return p.scalar(values[*top], 2);
            const std::size_t* nested = keys.objects.find(key, objectCursor);
            if (!nested || p.peek() != '{') return p.skip(2);
            const KeyTable& inside = keys.nested[*nested];
            std::size_t cursor = 0;
            return p.object([&](std::string_view inner) -> Status {
                const std::size_t* field = inside.find(inner, cursor);
                return field ? p.scalar(values[*field], 3) : p.skip(3);
            });
        });
        if (!read.ok()) return read;
    }
    store(values, record, changes);
    ++count_;
    return true;
}

} // namespace qm
