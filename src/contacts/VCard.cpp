// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/VCard.h"

#include "contacts/Charset.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

namespace {

using std::string;
using std::string_view;

constexpr std::size_t kNone = string_view::npos;
// A damaged file could make a message of every line: a card, and the file, tell this many and count the rest.
constexpr std::size_t kMostTold = 20;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameNoCase(string_view a, string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool startsNoCase(string_view s, string_view prefix) {
    return s.size() >= prefix.size() && sameNoCase(s.substr(0, prefix.size()), prefix);
}

string lowered(string_view s) {
    string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

string_view trimmed(string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

string joined(const std::vector<string>& parts, string_view separator) {
    string out;
    for (const string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// Bytes of the file quoted in a message: UTF-8 whatever they were, on one line, and short.
string shown(string_view bytes) {
    constexpr std::size_t kLongest = 60;
    const bool cut = bytes.size() > kLongest;
    string out = oneLine(displayUtf8(bytes.substr(0, utf8SafeCut(bytes, kLongest))));
    if (cut) out += "...";
    return out;
}

enum class Version { v21, v30, v40 };

// ---- The file's lines -----------------------------------------------------------------------------------------

// The physical lines, ended by CR LF, LF or a lone CR.
class PhysicalLines {
public:
    explicit PhysicalLines(string_view bytes) : bytes_(bytes) {}

    bool next(string_view& line) {
        if (at_ >= bytes_.size()) return false;
        // A plain loop: find_first_of looks each byte up in its set by a call, and a photograph's lines are most
        // of a large file.
        std::size_t end = at_;
        while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n')
            ++end;
        line = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        if (end < bytes_.size() && bytes_[end] == '\r' && at_ < bytes_.size() && bytes_[at_] == '\n') ++at_;
        ++number_;
        return true;
    }
    std::size_t number() const { return number_; }

private:
    string_view bytes_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

// What comes before a property's colon: its group, name and parameters.
struct Head {
    string group;              // lower case; "item1" of item1.ADR
    string name;               // upper case
    std::vector<string> types; // TYPE's values and 2.1's bare parameters, lower case, in order
    string encoding;           // lower case
    string charset;            // as written
    string valueType;          // VALUE's, lower case
    string omitYear;           // X-APPLE-OMIT-YEAR's: the year that stands for none

    bool quotedPrintable() const { return encoding == "quoted-printable"; }
    bool base64() const { return encoding == "b" || encoding == "base64"; }
};

// Splits at `separator` outside double quotes.
std::vector<string_view> splitOutsideQuotes(string_view s, char separator) {
    std::vector<string_view> parts;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else if (s[i] == separator && !quoted) {
            parts.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(s.substr(from));
    return parts;
}

// A parameter's value without its quotes, with the circumflex escapes of 4.0 (^n, ^^, ^') read.
string parameterValue(string_view v) {
    v = trimmed(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '"') continue;
        if (v[i] == '^' && i + 1 < v.size() && (v[i + 1] == 'n' || v[i + 1] == '^' || v[i + 1] == '\'')) {
            ++i;
            out += v[i] == 'n' ? ' ' : v[i] == '\'' ? '"' : '^';
        } else {
            out += v[i];
        }
    }
    return out;
}

Head parseHead(string_view text) {
    Head head;
    const std::vector<string_view> pieces = splitOutsideQuotes(text, ';');
    string_view name = trimmed(pieces.front());
    if (const std::size_t dot = name.rfind('.'); dot != kNone) {
        head.group = lowered(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    head.name.reserve(name.size());
    for (char c : name)
        head.name += upperAscii(c);
    auto addType = [&head](string_view type) {
        string t = lowered(trimmed(type));
        if (!t.empty()) head.types.push_back(std::move(t));
    };
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const string_view piece = trimmed(pieces[i]);
        const std::size_t eq = piece.find('=');
        if (eq == kNone) {
            // 2.1's bare parameters: an encoding, or a type.
            const string bare = lowered(piece);
            if (bare == "quoted-printable" || bare == "base64" || bare == "8bit" || bare == "7bit")
                head.encoding = bare;
            else
                addType(bare);
            continue;
        }
        const string key = lowered(trimmed(piece.substr(0, eq)));
        const string_view value = piece.substr(eq + 1);
        if (key == "type" || key == "x-service-type") {
            // 4.0 quotes a list whole: TYPE="home,voice".
            const string list = parameterValue(value);
            for (string_view v : splitOutsideQuotes(list, ','))
                addType(v);
        } else if (key == "encoding") {
            head.encoding = lowered(parameterValue(value));
        } else if (key == "charset") {
            head.charset = parameterValue(value);
        } else if (key == "value") {
            head.valueType = lowered(parameterValue(value));
        } else if (key == "x-apple-omit-year") {
            head.omitYear = parameterValue(value);
        } else if (key == "pref") {
            addType("pref");
        }
    }
    return head;
}

// One property as its lines give it: the physical lines joined (folded lines, quoted-printable soft line breaks,
// 2.1's base64 lines), its head read once the colon is found.
class LogicalLine {
public:
    void start(string_view physical, std::size_t line) {
        text_.assign(physical);
        line_ = line;
        open_ = true;
        scanned_ = 0;
        quoted_ = false;
        colon_ = kNone;
        anyColon_ = kNone;
        head_ = Head();
        findColon();
    }
    bool open() const { return open_; }
    void close() { open_ = false; }
    std::size_t line() const { return line_; }

    // Takes the next physical line when it continues this one.
    bool takes(string_view physical, Version version) {
        if (!open_ || physical.empty()) return false;
        findColon();
        const bool headed = colon_ != kNone;
        if (headed && head_.quotedPrintable() && text_.size() > colon_ + 1 && text_.back() == '=' &&
            !sameNoCase(trimmed(physical), "END:VCARD")) {
            text_.pop_back();
            text_.append(physical);
            return true;
        }
        if (isBlank(physical.front())) {
            // 2.1 reads the line break and the blank after it as that blank; 3.0 and 4.0 drop both.
            text_.append(version == Version::v21 ? physical : physical.substr(1));
            return true;
        }
        if (headed && head_.base64() && isBase64Line(physical)) {
            text_.append(physical);
            return true;
        }
        return false;
    }

    // The colon that ends the head: the first outside quotes, else (a quote left open) the first at all.
    bool hasProperty() {
        findColon();
        if (colon_ == kNone && anyColon_ != kNone) {
            colon_ = anyColon_;
            head_ = parseHead(string_view(text_).substr(0, colon_));
        }
        return colon_ != kNone;
    }
    const Head& head() const { return head_; }
    string_view value() const { return string_view(text_).substr(colon_ + 1); }
    string_view text() const { return text_; }

private:
    // 2.1's base64 runs on over lines that need not start with a blank, up to an empty line: a line of base64
    // characters alone is one of them (a property always has a colon).
    static bool isBase64Line(string_view s) {
        for (char c : s) {
            const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '/' || c == '=' || isBlank(c);
            if (!base64) return false;
        }
        return true;
    }

    // Scans only what was added since the last call, so that a line folded a million times is read once.
    void findColon() {
        if (colon_ != kNone) return;
        for (; scanned_ < text_.size(); ++scanned_) {
            scanned_ = std::min(text_.find_first_of(":\"", scanned_), text_.size());
            if (scanned_ == text_.size()) return;
            const char c = text_[scanned_];
            if (c == '"') quoted_ = !quoted_;
            if (c != ':') continue;
            if (anyColon_ == kNone) anyColon_ = scanned_;
            if (!quoted_) {
                colon_ = scanned_;
                head_ = parseHead(string_view(text_).substr(0, colon_));
                return;
            }
        }
    }

    string text_;
    std::size_t line_ = 0;
    bool open_ = false;
    std::size_t scanned_ = 0;
    bool quoted_ = false;
    std::size_t colon_ = kNone;
    std::size_t anyColon_ = kNone;
    Head head_;
};

// ---- Decoding values --------------------------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

string decodeQuotedPrintable(string_view s) {
    string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '=' && i + 1 == s.size()) {
            // A soft line break at the very end: nothing follows.
        } else {
            out += s[i];
        }
    }
    return out;
}

// Each byte's value in base64 (either alphabet, + / or - _), -1 for none: a photograph is most of a large file.
constexpr std::array<std::int8_t, 256> kBase64 = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (std::size_t i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::int8_t>(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}();

int base64Value(char c) {
    return kBase64[static_cast<unsigned char>(c)];
}

// Base64 with blanks and line breaks anywhere; it ends at the padding. Anything else is skipped and counted.
string decodeBase64(string_view s, bool& damaged) {
    string out(s.size() / 4 * 3 + 3, '\0');
    char* to = out.data();
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < s.size();) {
        // Between groups, four characters of base64 in a row are three bytes at once.
        if (count == 0 && i + 4 <= s.size()) {
            const int a = base64Value(s[i]), b = base64Value(s[i + 1]), c = base64Value(s[i + 2]),
                      d = base64Value(s[i + 3]);
            if ((a | b | c | d) >= 0) {
                const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
                *to++ = static_cast<char>(group >> 16);
                *to++ = static_cast<char>(group >> 8 & 0xFFu);
                *to++ = static_cast<char>(group & 0xFFu);
                i += 4;
                continue;
            }
        }
        const char c = s[i++];
        if (c == '=') break;
        const int v = base64Value(c);
        if (v < 0) {
            if (!isBlank(c) && c != '\r' && c != '\n') damaged = true;
            continue;
        }
        bits = ((bits << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFFu;
        count += 6;
        if (count >= 8) {
            count -= 8;
            *to++ = static_cast<char>((bits >> count) & 0xFFu);
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

string decodePercent(string_view s) {
    string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits at `separator` where no backslash escapes it (in 2.1, only \; is an escape).
std::vector<string_view> splitUnescaped(string_view s, char separator, Version version) {
    std::vector<string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (version != Version::v21 || s[i + 1] == ';')) {
            ++i;
        } else if (s[i] == separator) {
            parts.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(s.substr(from));
    return parts;
}

string unescaped(string_view s, Version version) {
    if (s.find('\\') == kNone) return string(s);
    string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char next = s[i + 1];
        if (version == Version::v21) {
            if (next == ';') ++i;
            out += s[i];
        } else if (next == 'n' || next == 'N') {
            out += '\n';
            ++i;
        } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
            out += next;
            ++i;
        } else {
            out += '\\';
        }
    }
    return out;
}

// A value as one line: its lines joined by commas (an address's street), control characters as blanks.
string oneLineValue(string_view text) {
    std::vector<string> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == kNone) end = text.size();
        lines.emplace_back(trimmed(oneLine(string(text.substr(from, end - from)))));
        from = end + 1;
    }
    return joined(lines, ", ");
}

// A value that keeps its lines (a note): control characters other than the line break as blanks.
string manyLinesValue(string_view text) {
    string out;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == kNone) end = text.size();
        if (from != 0) out += '\n';
        out += oneLine(string(text.substr(from, end - from)));
        from = end + 1;
    }
    const string_view kept = trimmed(out);
    return string(kept);
}

// "_$!<HomeFAX>!$_", Apple's word for a label it knows, as "home fax"; anything else as typed.
string readableLabel(string_view label) {
    label = trimmed(label);
    if (label.size() < 8 || label.substr(0, 4) != "_$!<" || label.substr(label.size() - 4) != ">!$_")
        return oneLineValue(label);
    label = label.substr(4, label.size() - 8);
    string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (i > 0 && c >= 'A' && c <= 'Z' && label[i - 1] >= 'a' && label[i - 1] <= 'z') out += ' ';
        out += lowerAscii(c);
    }
    return oneLineValue(out);
}

struct Date {
    int day = 0, month = 0, year = 0;
};

std::optional<int> number(string_view s, std::size_t digits) {
    if (s.size() != digits) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A date as vCards write one: 1990-05-04, 19900504, with a time after it or not, and 4.0's reduced forms
// (--0504, --05-04, --05, ---04, 1990-05, 1990).
std::optional<Date> parseDate(string_view s) {
    s = trimmed(s);
    if (const std::size_t t = s.find_first_of("Tt"); t != kNone && t >= 4) s = s.substr(0, t);
    Date date;
    std::optional<int> y, m, d;
    if (s.substr(0, 3) == "---") {
        d = number(s.substr(3), 2);
        if (!d) return std::nullopt;
    } else if (s.substr(0, 2) == "--") {
        s.remove_prefix(2);
        m = number(s.substr(0, 2), 2);
        if (s.size() == 4) d = number(s.substr(2), 2);
        if (s.size() == 5 && s[2] == '-') d = number(s.substr(3), 2);
        if (!m || (s.size() != 2 && !d)) return std::nullopt;
    } else {
        y = number(s.substr(0, 4), 4);
        if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
            m = number(s.substr(5, 2), 2);
            d = number(s.substr(8, 2), 2);
        } else if (s.size() == 8) {
            m = number(s.substr(4, 2), 2);
            d = number(s.substr(6, 2), 2);
        } else if (s.size() == 7 && s[4] == '-') {
            m = number(s.substr(5, 2), 2);
        } else if (s.size() != 4) {
            return std::nullopt;
        }
        if (!y || (s.size() >= 7 && !m) || (s.size() >= 8 && !d)) return std::nullopt;
    }
    date.year = y.value_or(0);
    date.month = m.value_or(0);
    date.day = d.value_or(0);
    if (m && (date.month < 1 || date.month > 12)) return std::nullopt;
    if (d) {
        constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = date.year == 0 || (date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0));
        int longest = date.month == 0 ? 31 : kDays[static_cast<std::size_t>(date.month - 1)];
        if (date.month == 2 && !leap) longest = 28;
        if (date.day < 1 || date.day > longest) return std::nullopt;
    }
    return date;
}

// Whether a value is a link (http:, geo:, data:, tel:...): a scheme of letters, then a colon and no blank.
bool isLink(string_view s) {
    s = trimmed(s);
    std::size_t i = 0;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') ||
                            (i > 0 && ((s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))))
        ++i;
    if (i < 2 || i >= s.size()) return false;
    if (s[i] == '\\') ++i; // 3.0's escaped colon, http\://
    return i + 1 < s.size() && s[i] == ':' && !isBlank(s[i + 1]);
}

// The labels of the lines of `rest`; a property not here is labelled with its name.
struct Label {
    string_view name, label;
};
constexpr std::array kLabels = {
    Label{"TEL", "Telephone"},
    Label{"EMAIL", "E-mail"},
    Label{"ADR", "Address"},
    Label{"LABEL", "Address label"},
    Label{"URL", "Web"},
    Label{"NICKNAME", "Nickname"},
    Label{"NOTE", "Note"},
    Label{"ANNIVERSARY", "Anniversary"},
    Label{"X-ANNIVERSARY", "Anniversary"},
    Label{"X-MS-ANNIVERSARY", "Anniversary"},
    Label{"X-EVOLUTION-ANNIVERSARY", "Anniversary"},
    Label{"BDAY", "Birthday"},
    Label{"GENDER", "Gender"},
    Label{"X-GENDER", "Gender"},
    Label{"X-WAB-GENDER", "Gender"},
    Label{"BIRTHPLACE", "Birthplace"},
    Label{"DEATHDATE", "Date of death"},
    Label{"DEATHPLACE", "Place of death"},
    Label{"FN", "Full name"},
    Label{"N", "Name"},
    Label{"ORG", "Organisation"},
    Label{"TITLE", "Title"},
    Label{"ROLE", "Role"},
    Label{"PHOTO", "Photo"},
    Label{"LOGO", "Logo"},
    Label{"SOUND", "Sound"},
    Label{"KEY", "Key"},
    Label{"IMPP", "Instant messaging"},
    Label{"X-AIM", "AIM"},
    Label{"X-ICQ", "ICQ"},
    Label{"X-JABBER", "Jabber"},
    Label{"X-MSN", "MSN"},
    Label{"X-YAHOO", "Yahoo"},
    Label{"X-SKYPE", "Skype"},
    Label{"X-SKYPE-USERNAME", "Skype"},
    Label{"X-GOOGLE-TALK", "Google Talk"},
    Label{"X-TWITTER", "Twitter"},
    Label{"CATEGORIES", "Categories"},
    Label{"TZ", "Time zone"},
    Label{"GEO", "Position"},
    Label{"LANG", "Language"},
    Label{"KIND", "Kind"},
    Label{"RELATED", "Related"},
    Label{"X-ABRELATEDNAMES", "Related name"},
    Label{"X-ABDATE", "Date"},
    Label{"X-SPOUSE", "Spouse"},
    Label{"X-MS-SPOUSE", "Spouse"},
    Label{"X-ASSISTANT", "Assistant"},
    Label{"X-MANAGER", "Manager"},
    Label{"X-MS-MANAGER", "Manager"},
    Label{"X-PHONETIC-FIRST-NAME", "Phonetic first name"},
    Label{"X-PHONETIC-MIDDLE-NAME", "Phonetic middle name"},
    Label{"X-PHONETIC-LAST-NAME", "Phonetic last name"},
    Label{"SORT-STRING", "Sort as"},
    Label{"MAILER", "Mail program"},
    Label{"SOURCE", "Source"},
    Label{"MEMBER", "Member"},
    Label{"FBURL", "Free/busy"},
    Label{"CALURI", "Calendar"},
    Label{"EXPERTISE", "Expertise"},
    Label{"HOBBY", "Hobby"},
    Label{"INTEREST", "Interest"},
    Label{"AGENT", "Agent"},
    Label{"X-ABLABEL", "Label"},
};

string labelOf(const string& name) {
    for (const Label& l : kLabels)
        if (l.name == name) return string(l.label);
    return shown(name);
}

// ---- One card -------------------------------------------------------------------------------------------------

class CardReader {
public:
    CardReader(std::size_t number, std::size_t line) : line_(line) {
        card_.where = "card " + std::to_string(number) + " (line " + std::to_string(line) + ")";
    }

    Version version() const { return version_; }
    std::size_t line() const { return line_; }

    void tell(string message) {
        if (std::find(card_.told.begin(), card_.told.end(), message) != card_.told.end()) return;
        if (card_.told.size() < kMostTold)
            card_.told.push_back(std::move(message));
        else
            ++untold_;
    }

    void take(const Head& head, string_view raw);

    // A line with no colon: no property, but its text is kept.
    void takeStray(string_view text, std::size_t line) {
        keep("", {}, "", manyLinesValue(displayUtf8(text)), Role::Stray);
        tell("line " + std::to_string(line) + " holds no property: it is kept in the note as it is");
    }

    // 2.1's AGENT given as a card of its own inside this one: its name (FN, else N) is kept.
    void takeAgent(string_view fullName, string_view structuredName) {
        string name = oneLineValue(unescaped(displayUtf8(fullName), version_));
        if (name.empty()) {
            const string n = displayUtf8(structuredName);
            std::vector<string_view> parts = splitUnescaped(n, ';', version_);
            parts.resize(std::max<std::size_t>(parts.size(), 2));
            name = joined({list(parts[1]), list(parts[0])}, " ");
        }
        keep("Agent", {}, "", name);
        if (name.empty()) tell("an agent's card without a name was left out");
    }

    ContactCard finish();

private:
    enum class Role { Plain, FullName, WholeName, GroupLabel, Stray };
    struct RestLine {
        string label;
        std::vector<string> types;
        string group;
        string value;
        Role role = Role::Plain;
    };

    void keep(string label, std::vector<string> types, string group, string value, Role role = Role::Plain) {
        if (value.empty()) return;
        rest_.push_back(RestLine{std::move(label), std::move(types), std::move(group), std::move(value), role});
    }
    void keep(const Head& head, string value) { keep(labelOf(head.name), head.types, head.group, std::move(value)); }

    string text(const Head& head, string_view raw);
    string list(string_view part) const;
    void photo(const Head& head, string_view raw);
    void gender(const Head& head, const string& value);
    void birthday(const Head& head, const string& value);
    void androidRow(const Head& head, const string& value);
    bool setGender(int code);

    ContactCard card_;
    std::size_t line_;
    Version version_ = Version::v30;
    std::size_t untold_ = 0;
    std::vector<RestLine> rest_;

    bool haveN_ = false, haveFn_ = false, haveBirthday_ = false, haveOrg_ = false, haveTitle_ = false;
    bool havePhoto_ = false, haveBirthPlace_ = false;
    string nFirst_, nLast_, fn_, org_, title_, homeCity_, firstCity_, appleUid_;
};

// A value's text as UTF-8, its encoding and charset read, its line breaks LF.
string CardReader::text(const Head& head, string_view raw) {
    string decoded;
    string_view bytes = raw;
    if (head.quotedPrintable()) {
        decoded = decodeQuotedPrintable(raw);
        bytes = decoded;
    } else if (head.base64()) {
        bool damaged = false;
        decoded = decodeBase64(raw, damaged);
        bytes = decoded;
        if (damaged) tell("a base64 value of " + shown(head.name) + " is damaged: what could be read is kept");
    }
    string out;
    switch (charsetNamed(head.charset)) {
    case NamedCharset::None:
        out = displayUtf8(bytes);
        break;
    case NamedCharset::Utf8:
        if (isValidUtf8(bytes)) {
            out = string(bytes);
        } else {
            out = utf8OfWindows1252(bytes);
            tell("a text said to be UTF-8 is not: it was read as Windows-1252");
        }
        break;
    case NamedCharset::Windows1252:
        out = utf8OfWindows1252(bytes);
        break;
    case NamedCharset::Other:
        out = displayUtf8(bytes);
        tell("an unknown charset " + shown(head.charset) + " was read as " +
             (isValidUtf8(bytes) ? "UTF-8" : "Windows-1252"));
        break;
    }
    // CR LF and lone CR (a quoted-printable =0D=0A) as LF.
    if (out.find('\r') == kNone) return out;
    string lf;
    lf.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\r')
            lf += out[i];
        else if (i + 1 == out.size() || out[i + 1] != '\n')
            lf += '\n';
    }
    return lf;
}

// A part of a structured value as one text: its list (3.0's "a,b"; 2.1 has none) joined by blanks, unescaped.
string CardReader::list(string_view part) const {
    if (version_ == Version::v21) return oneLineValue(unescaped(part, version_));
    std::vector<string> items;
    for (string_view item : splitUnescaped(part, ',', version_))
        items.emplace_back(trimmed(oneLineValue(unescaped(item, version_))));
    return joined(items, " ");
}

void CardReader::photo(const Head& head, string_view raw) {
    raw = trimmed(raw);
    if (raw.empty()) return;
    bool damaged = false;
    string image;
    if (!head.base64() && (startsNoCase(raw, "data:") || startsNoCase(raw, "data\\:"))) {
        const std::size_t comma = raw.find(',');
        const string_view meta = raw.substr(0, comma == kNone ? raw.size() : comma);
        const string_view data = comma == kNone ? string_view() : raw.substr(comma + 1);
        const bool base64 = meta.size() >= 7 && sameNoCase(meta.substr(meta.size() - 7), ";base64");
        image = base64 ? decodeBase64(data, damaged) : decodePercent(data);
    } else if (!head.base64() && (isLink(raw) || head.valueType == "uri" || head.valueType == "url")) {
        // Not fetched: the link is kept for a person to follow.
        keep(labelOf(head.name), {}, head.group, oneLineValue(unescaped(displayUtf8(raw), version_)));
        return;
    } else {
        // Base64, said so (ENCODING=b) or not.
        image = decodeBase64(raw, damaged);
    }
    if (head.name != "PHOTO") {
        tell("a " + lowered(labelOf(head.name)) + " (" + std::to_string(image.size()) + " bytes) was left out");
        return;
    }
    if (damaged) tell("the photograph's base64 is damaged: what could be read is kept");
    if (image.empty()) return;
    if (havePhoto_) {
        tell("a second photograph was left out");
        return;
    }
    havePhoto_ = true;
    card_.photo = std::move(image);
}

// Whether the card's gender is now `code`: the first one given counts, another is kept in the note.
bool CardReader::setGender(int code) {
    if (card_.gender == -1) card_.gender = code;
    return card_.gender == code;
}

void CardReader::gender(const Head& head, const string& value) {
    if (head.name == "GENDER") {
        const std::vector<string_view> parts = splitUnescaped(value, ';', version_);
        const string sex = lowered(trimmed(unescaped(parts[0], version_)));
        std::vector<string> words;
        if (sex == "o") words.emplace_back("other");
        if (sex == "n") words.emplace_back("none or not applicable");
        for (std::size_t i = 1; i < parts.size(); ++i)
            words.push_back(oneLineValue(unescaped(parts[i], version_)));
        const string said = joined(words, ", ");
        if (sex == "m" || sex == "f" || sex == "o" || sex == "n" || sex == "u") {
            const bool taken = setGender(sex == "m" ? 1 : sex == "f" ? 2 : 0);
            keep(head, taken || !said.empty() ? said : oneLineValue(unescaped(value, version_)));
        } else if (sex.empty()) {
            keep(head, said);
        } else {
            tell("an unknown gender " + shown(trimmed(parts[0])) + " is kept in the note");
            keep(head, oneLineValue(unescaped(value, version_)));
        }
        return;
    }
    const string said = oneLineValue(unescaped(value, version_));
    const string word = lowered(said);
    int code = -2;
    if (head.name == "X-WAB-GENDER") {
        // Outlook's numbers: 1 female, 2 male, 0 not given.
        if (word == "1") code = 2;
        if (word == "2") code = 1;
        if (word == "0") return;
    } else if (word == "male" || word == "m" || word == "man") {
        code = 1;
    } else if (word == "female" || word == "f" || word == "woman") {
        code = 2;
    } else if (word == "unknown" || word == "u") {
        code = 0;
    }
    if (code < 0 || !setGender(code)) keep(head, said);
}

void CardReader::birthday(const Head& head, const string& value) {
    const string said = oneLineValue(unescaped(value, version_));
    // A birthday said to be text (VALUE=text) is still read as a date where it is one.
    std::optional<Date> date = parseDate(said);
    if (!date) {
        tell("the birthday " + shown(said) + " is no date: it is kept in the note");
        keep(head, said);
        return;
    }
    // Apple writes a birthday without a year in the year 1604, and may name the year it used.
    if (date->year == 1604 || (!head.omitYear.empty() && std::to_string(date->year) == head.omitYear)) date->year = 0;
    if (haveBirthday_) {
        keep(head, said);
        return;
    }
    haveBirthday_ = true;
    card_.birthDay = date->day;
    card_.birthMonth = date->month;
    card_.birthYear = date->year;
}

// Android writes what vCard has no property for as a row of its own contacts database: the row's kind, then its
// columns (the value, then a number for its type).
void CardReader::androidRow(const Head& head, const string& value) {
    const std::vector<string_view> parts = splitUnescaped(value, ';', version_);
    const string_view kind = trimmed(parts[0]);
    const string data = parts.size() > 1 ? oneLineValue(unescaped(parts[1], version_)) : string();
    const int type = parts.size() > 2 ? parseStrictInt(trimmed(parts[2])).value_or(0) : 0;
    if (kind == "vnd.android.cursor.item/nickname") {
        keep("Nickname", {}, head.group, data);
    } else if (kind == "vnd.android.cursor.item/relation") {
        constexpr std::array<string_view, 15> kRelations = {
            "",       "assistant", "brother", "child",       "domestic partner", "father", "friend", "manager",
            "mother", "parent",    "partner", "referred by", "relative",         "sister", "spouse"};
        std::vector<string> types;
        if (type > 0 && type < static_cast<int>(kRelations.size()))
            types.emplace_back(kRelations[static_cast<std::size_t>(type)]);
        keep("Related name", std::move(types), head.group, data);
    } else if (kind == "vnd.android.cursor.item/contact_event") {
        constexpr std::array<string_view, 4> kEvents = {"", "anniversary", "other", "birthday"};
        std::vector<string> types;
        if (type > 0 && type < static_cast<int>(kEvents.size()))
            types.emplace_back(kEvents[static_cast<std::size_t>(type)]);
        keep("Date", std::move(types), head.group, data);
    } else {
        std::vector<string> columns;
        columns.reserve(parts.size());
        for (string_view part : parts)
            columns.push_back(oneLineValue(unescaped(part, version_)));
        keep(head, joined(columns, "; "));
    }
}

void CardReader::take(const Head& head, string_view raw) {
    const string& name = head.name;
    if (name == "VERSION") {
        const string_view v = trimmed(raw);
        if (v == "2.1" || v == "2.0")
            version_ = Version::v21;
        else if (v == "3.0")
            version_ = Version::v30;
        else if (v == "4.0")
            version_ = Version::v40;
        else
            tell("an unknown version " + shown(v) + " was read as 3.0");
        return;
    }
    // The file's own bookkeeping: which program wrote it, when, how an address is laid out, which client
    // numbered what.
    if (name == "PRODID" || name == "REV" || name == "X-ABADR" || name == "CLIENTPIDMAP") return;
    if (name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY") {
        if (name == "KEY" && !head.base64() && !startsNoCase(trimmed(raw), "data:")) {
            keep(head, oneLineValue(unescaped(text(head, raw), version_)));
            return;
        }
        photo(head, raw);
        return;
    }
    const string value = text(head, raw);
    if (name == "N") {
        std::vector<string_view> parts = splitUnescaped(value, ';', version_);
        parts.resize(std::max<std::size_t>(parts.size(), 5));
        const string family = list(parts[0]), given = list(parts[1]), additional = list(parts[2]);
        const string prefix = list(parts[3]), suffix = list(parts[4]);
        const string whole = joined({prefix, given, additional, family, suffix}, " ");
        if (haveN_) {
            keep(head, whole);
            return;
        }
        haveN_ = true;
        nFirst_ = joined({given, additional}, " ");
        nLast_ = family;
        // A prefix or suffix is kept unless the full name, kept where it says more, holds it.
        if (!prefix.empty() || !suffix.empty()) keep(labelOf(name), {}, "", whole, Role::WholeName);
    } else if (name == "FN") {
        const string full = oneLineValue(unescaped(value, version_));
        if (haveFn_) {
            keep(head, full);
            return;
        }
        haveFn_ = true;
        fn_ = full;
        keep(labelOf(name), {}, "", full, Role::FullName);
    } else if (name == "GENDER" || name == "X-GENDER" || name == "X-WAB-GENDER") {
        gender(head, value);
    } else if (name == "BDAY") {
        birthday(head, value);
    } else if (name == "ADR") {
        std::vector<string_view> parts = splitUnescaped(value, ';', version_);
        parts.resize(std::max<std::size_t>(parts.size(), 7));
        std::vector<string> fields;
        for (string_view part : parts) {
            std::vector<string> items;
            for (string_view item : splitUnescaped(part, ',', version_))
                items.push_back(oneLineValue(unescaped(item, version_)));
            fields.push_back(joined(items, ", "));
        }
        // The city of the home address, else of the first: an address without a city gives none.
        const string& city = fields[3];
        if (!city.empty()) {
            if (homeCity_.empty() && std::find(head.types.begin(), head.types.end(), "home") != head.types.end())
                homeCity_ = city;
            if (firstCity_.empty()) firstCity_ = city;
        }
        keep(head, joined(fields, ", "));
    } else if (name == "ORG") {
        std::vector<string> units;
        for (string_view part : splitUnescaped(value, ';', version_))
            units.push_back(oneLineValue(unescaped(part, version_)));
        const string org = joined(units, ", ");
        if (haveOrg_ || org.empty()) {
            keep(head, org);
            return;
        }
        haveOrg_ = true;
        org_ = org;
    } else if (name == "TITLE") {
        const string title = oneLineValue(unescaped(value, version_));
        if (haveTitle_ || title.empty()) {
            keep(head, title);
            return;
        }
        haveTitle_ = true;
        title_ = title;
    } else if (name == "BIRTHPLACE") {
        const string place = oneLineValue(unescaped(value, version_));
        // A place given as a link (geo:, a URI) is no name of a place: it is kept in the note.
        if (haveBirthPlace_ || place.empty() || head.valueType == "uri" || isLink(place)) {
            keep(head, place);
            return;
        }
        haveBirthPlace_ = true;
        card_.birthPlace = place;
    } else if (name == "UID") {
        if (card_.uid.empty()) card_.uid = oneLineValue(unescaped(value, version_));
    } else if (name == "X-ABUID") {
        // Apple's own identity of the card, which its exports give instead of UID.
        if (appleUid_.empty()) appleUid_ = oneLineValue(unescaped(value, version_));
    } else if (name == "X-ANDROID-CUSTOM") {
        androidRow(head, value);
    } else if (name == "X-ABLABEL") {
        keep(labelOf(name), {}, head.group, readableLabel(unescaped(value, version_)), Role::GroupLabel);
    } else if (name == "NOTE") {
        keep(head, manyLinesValue(unescaped(value, version_)));
    } else {
        string said = oneLineValue(unescaped(value, version_));
        if (name == "TEL" && startsNoCase(said, "tel:")) said.erase(0, 4);
        keep(head, said);
    }
}

ContactCard CardReader::finish() {
    // The names: N's where it gives any, else the full name's, split at its last blank.
    bool fnKept = false;
    if (!nFirst_.empty() || !nLast_.empty()) {
        card_.firstNames = nFirst_;
        card_.lastName = nLast_;
        fnKept = !fn_.empty() && fn_ != joined({nFirst_, nLast_}, " ");
    } else if (!fn_.empty()) {
        const std::size_t blank = fn_.rfind(' ');
        if (blank == kNone) {
            card_.firstNames = fn_;
        } else {
            card_.firstNames = string(trimmed(string_view(fn_).substr(0, blank)));
            card_.lastName = fn_.substr(blank + 1);
        }
    }
    card_.location = homeCity_.empty() ? firstCity_ : homeCity_;
    card_.work = joined({title_, org_}, ", ");
    if (card_.uid.empty()) card_.uid = appleUid_;

    // Apple names a value's label in an X-ABLabel of its group, which may come after it.
    std::map<string, std::pair<string, bool>> groupLabels; // group, (label, used)
    for (const RestLine& r : rest_)
        if (r.role == Role::GroupLabel && !r.group.empty())
            groupLabels.emplace(r.group, std::make_pair(r.value, false));
    for (const RestLine& r : rest_)
        if (r.role != Role::GroupLabel && !r.group.empty())
            if (auto it = groupLabels.find(r.group); it != groupLabels.end()) it->second.second = true;

    string& out = card_.rest;
    for (RestLine& r : rest_) {
        if (r.role == Role::FullName && !fnKept) continue;
        if (r.role == Role::WholeName && fnKept) continue;
        if (r.role == Role::GroupLabel && !r.group.empty() && groupLabels[r.group].second) continue;
        if (r.role != Role::GroupLabel && !r.group.empty())
            if (auto it = groupLabels.find(r.group); it != groupLabels.end()) r.types.push_back(it->second.first);
        // Types as a person reads them: once each, "pref" said in words, "internet" (every e-mail) left out.
        std::vector<string> types;
        for (string& t : r.types) {
            if (t == "pref") t = "preferred";
            if (t == "internet" || t.empty()) continue;
            const string readable = shown(t);
            if (std::find(types.begin(), types.end(), readable) == types.end()) types.push_back(readable);
        }
        if (!out.empty()) out += '\n';
        if (r.role == Role::Stray) {
            out += r.value;
            continue;
        }
        out += r.label;
        if (!types.empty() && r.role != Role::GroupLabel) out += " (" + joined(types, ", ") + ")";
        out += ": ";
        out += r.value;
    }
    if (untold_ != 0) card_.told.push_back("and " + std::to_string(untold_) + " more like these");
    return std::move(card_);
}

bool isCardLine(const Head& head, string_view value, string_view name) {
    return head.name == name && head.group.empty() && sameNoCase(trimmed(value), "VCARD");
}

// ---- The file -------------------------------------------------------------------------------------------------

class FileReader {
public:
    explicit FileReader(ContactFile& file) : file_(file) {}

    void take(LogicalLine& l) {
        if (!l.hasProperty()) {
            if (agentDepth_ > 0) return;
            if (card_)
                card_->takeStray(l.text(), l.line());
            else
                stray(l.line());
            return;
        }
        const Head& head = l.head();
        if (agentDepth_ > 0) {
            agent(head, l.value());
            return;
        }
        if (card_ && agentWaiting_ && isCardLine(head, l.value(), "BEGIN")) {
            agentWaiting_ = false;
            agentDepth_ = 1;
            return;
        }
        agentWaiting_ = card_ && head.name == "AGENT" && trimmed(l.value()).empty();
        if (isCardLine(head, l.value(), "BEGIN")) {
            flushStray();
            if (card_) endCard(false, l.line());
            card_.emplace(file_.cards.size() + 1, l.line());
        } else if (isCardLine(head, l.value(), "END") && card_) {
            endCard(true, l.line());
        } else if (card_) {
            card_->take(head, l.value());
        } else {
            stray(l.line());
        }
    }

    Version version() const { return card_ ? card_->version() : Version::v30; }

    void end(std::size_t lines) {
        flushStray();
        if (card_) endCard(false, lines + 1);
        if (file_.cards.empty()) tell(lines == 0 ? "the file is empty" : "the file holds no card");
        if (untold_ != 0) file_.told.push_back("and " + std::to_string(untold_) + " more like these");
    }

private:
    // A line of an agent's card: cards inside it are counted so that its own END ends it.
    void agent(const Head& head, string_view value) {
        if (isCardLine(head, value, "BEGIN")) {
            ++agentDepth_;
        } else if (isCardLine(head, value, "END")) {
            if (--agentDepth_ == 0) {
                card_->takeAgent(agentName_, agentN_);
                agentName_.clear();
                agentN_.clear();
            }
        } else if (agentDepth_ == 1 && head.name == "FN" && agentName_.empty()) {
            agentName_ = value;
        } else if (agentDepth_ == 1 && head.name == "N" && agentN_.empty()) {
            agentN_ = value;
        }
    }

    void tell(string message) {
        if (file_.told.size() < kMostTold)
            file_.told.push_back(std::move(message));
        else
            ++untold_;
    }

    void endCard(bool ended, std::size_t next) {
        if (!ended)
            tell("card " + std::to_string(file_.cards.size() + 1) + " (line " + std::to_string(card_->line()) +
                 ") has no END:VCARD: it was read up to line " + std::to_string(next - 1));
        file_.cards.push_back(card_->finish());
        card_.reset();
        agentWaiting_ = false;
        agentDepth_ = 0;
        agentName_.clear();
        agentN_.clear();
    }

    void stray(std::size_t line) {
        if (strayFrom_ == 0) strayFrom_ = line;
        strayTo_ = line;
    }

    void flushStray() {
        if (strayFrom_ == 0) return;
        if (strayFrom_ == strayTo_)
            tell("line " + std::to_string(strayFrom_) + " belongs to no card: it was left out");
        else
            tell("lines " + std::to_string(strayFrom_) + " to " + std::to_string(strayTo_) +
                 " belong to no card: they were left out");
        strayFrom_ = strayTo_ = 0;
    }

    ContactFile& file_;
    std::optional<CardReader> card_;
    bool agentWaiting_ = false;  // the card's last property was an AGENT with no value: a card may follow
    std::size_t agentDepth_ = 0; // within an agent's card, how deep
    string agentName_, agentN_;
    std::size_t strayFrom_ = 0, strayTo_ = 0;
    std::size_t untold_ = 0;
};

string_view withoutByteOrderMark(string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return bytes;
}

} // namespace

bool looksLikeVCard(std::string_view bytes) {
    PhysicalLines lines(withoutByteOrderMark(bytes));
    string_view line;
    while (lines.next(line)) {
        line = trimmed(line);
        if (line.empty()) continue;
        if (!startsNoCase(line, "BEGIN:")) return false;
        return sameNoCase(trimmed(line.substr(6)), "VCARD");
    }
    return false;
}

ContactFile readVCards(std::string_view bytes) {
    ContactFile file;
    FileReader reader(file);
    PhysicalLines lines(withoutByteOrderMark(bytes));
    LogicalLine logical;
    string_view physical;
    while (lines.next(physical)) {
        if (logical.takes(physical, reader.version())) continue;
        if (logical.open()) {
            reader.take(logical);
            logical.close();
        }
        if (!trimmed(physical).empty()) logical.start(physical, lines.number());
    }
    if (logical.open()) reader.take(logical);
    reader.end(lines.number());
    return file;
}

} // namespace qm
