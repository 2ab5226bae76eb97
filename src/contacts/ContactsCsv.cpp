// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ContactsCsv.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How Google writes several values of one kind in one cell ("+1 555 ::: +1 666").
constexpr std::string_view kValueSeparator = " ::: ";

// ---- The rows -------------------------------------------------------------------------------------------------

// One record after another, as RFC 4180 has them, with what the programs write beyond it taken as they mean
// it: a lone CR or an LF ends a record as CR LF does; a quote inside an unquoted cell, or text after a closing
// quote, is kept as text. Line breaks inside a quoted cell become LF, the one line break of a card's texts.
class CsvRecords {
public:
    explicit CsvRecords(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }

    // The next record's cells; false when a quote opened in it is never closed (the rest of the text was read
    // as that one cell).
    bool next(std::vector<std::string>& cells) {
        cells.assign(1, std::string());
        bool quoted = false;
        bool cellStart = true;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (quoted) {
                if (c == '"') {
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        cells.back() += '"';
                        ++pos_;
                    } else {
                        quoted = false;
                    }
                } else if (c == '\r') {
                    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                    cells.back() += '\n';
                } else {
                    cells.back() += c;
                }
                continue;
            }
            if (c == ',') {
                cells.emplace_back();
                cellStart = true;
                continue;
            }
            if (c == '\n') return true;
            if (c == '\r') {
                if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                return true;
            }
            if (c == '"' && cellStart) {
                quoted = true;
            } else {
                cells.back() += c;
            }
            cellStart = false;
        }
        return !quoted;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// Equal but for the case of ASCII letters: column names and the programs' fixed words.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A Google label without the "* " that marks the value it holds as the primary one.
std::string_view withoutStar(std::string_view label) {
    if (!label.empty() && label.front() == '*') label.remove_prefix(1);
    return trimmed(label);
}

// ---- The programs and their columns ----------------------------------------------------------------------------

enum class Program { None, GoogleOlder, Google, Outlook };

enum class Role {
    Text,       // a value for the note under the column's own name
    Notes,      // the note, line breaks kept, never split
    GivenName,  // first names
    MiddleName, // also first names, after the given ones
    FamilyName,
    FullName, // the name as one text: names the card only when it has no parts
    FileAs,
    Gender,
    Birthday,
    Labels,
    Initials, // Outlook's, made from the names: noise unless a person typed other ones
    Company,
    JobTitle,
    Member, // a column of a group (an e-mail, a telephone, an address, an organisation)
};

// The columns that together give one value: Google's "E-mail 1 - Type" and "E-mail 1 - Value", Outlook's
// "Home Street", "Home City", ..., and "E-mail 2 Address", "E-mail 2 Type", "E-mail 2 Display Name".
struct Group {
    std::string kind;      // "E-mail", "Phone", "Address", "Organization", ...: the note's label
    std::string fixedType; // Outlook's, from the column's name ("Home"); Google's is in a cell
    int first = -1;        // its first column: where in the note it comes
    int type = -1, value = -1, city = -1, name = -1, title = -1, display = -1;
    std::vector<int> addressParts;                 // street to country, in the header's order
    std::vector<std::pair<int, std::string>> more; // any other of its columns, with a label
    bool isAddress() const { return kind == "Address"; }
    bool isOrganization() const { return kind == "Organization"; }
};

struct Column {
    Role role = Role::Text;
    std::string label;
    int group = -1;
};

struct Layout {
    Program program = Program::None;
    std::vector<Column> columns;
    std::vector<Group> groups;
    int given = -1, middle = -1, family = -1, fullName = -1, fileAs = -1;
};

using HeaderIndex = std::unordered_map<std::string, int>; // lower-case name to its first column

Program programOf(const HeaderIndex& index) {
    const auto has = [&](std::string_view name) { return index.contains(lower(name)); };
    if (has("Given Name") && has("Family Name") && (has("Group Membership") || has("E-mail 1 - Value")))
        return Program::GoogleOlder;
    if (has("First Name") && has("Last Name")) {
        if (has("Labels") || has("File As")) return Program::Google;
        if (has("E-mail Address") && (has("Company") || has("Job Title"))) return Program::Outlook;
    }
    return Program::None;
}

HeaderIndex indexOf(const std::vector<std::string>& header) {
    HeaderIndex index;
    for (std::size_t i = 0; i < header.size(); ++i)
        index.emplace(lower(trimmed(header[i])), static_cast<int>(i));
    return index;
}

// Google's "Kind N - Field": the group's key ("Kind N"), its kind and the field; false for another name.
bool splitGoogleMember(std::string_view name, std::string_view& key, std::string_view& kind, std::string_view& field) {
    const std::size_t dash = name.find(" - ");
    if (dash == std::string_view::npos) return false;
    key = name.substr(0, dash);
    field = name.substr(dash + 3);
    const std::size_t blank = key.rfind(' ');
    if (blank == std::string_view::npos || blank + 1 == key.size()) return false;
    for (char c : key.substr(blank + 1))
        if (c < '0' || c > '9') return false;
    kind = key.substr(0, blank);
    return !kind.empty() && !field.empty();
}

void addGoogleMember(Group& g, int column, std::string_view kind, std::string_view field) {
    const std::string f = lower(field);
    // A column named twice is kept as a value of its own.
    const auto take = [&](int& slot) {
        if (slot >= 0) return false;
        slot = column;
        return true;
    };
    if (f == "type" || f == "label") {
        if (take(g.type)) return;
    } else if (f == "value" || f == "formatted") {
        if (take(g.value)) return;
    } else if (kind == "Organization" && (f == "name" || f == "title")) {
        if (take(f == "name" ? g.name : g.title)) return;
    } else if (kind == "Address" && (f == "street" || f == "city" || f == "po box" || f == "region" ||
                                     f == "postal code" || f == "country" || f == "extended address")) {
        if (f == "city" && g.city < 0) g.city = column;
        g.addressParts.push_back(column);
        return;
    } else if (f == "department") {
        g.more.emplace_back(column, "Department");
        return;
    }
    g.more.emplace_back(column, std::string(kind) + " " + std::string(field));
}

// Outlook's address columns ("Home Street 2", "Business Postal Code", "Other Address PO Box") and e-mail
// columns ("E-mail Address", "E-mail 2 Type", "E-mail 3 Display Name"): the group's key and the part.
bool splitOutlookMember(std::string_view name, std::string& key, std::string& fixedType, std::string_view& part) {
    for (std::string_view place : {"Home", "Business", "Other"}) {
        if (!startsWith(name, place) || name.size() <= place.size() + 1 || name[place.size()] != ' ') continue;
        const std::string_view rest = name.substr(place.size() + 1);
        for (std::string_view p : {"Street", "Street 2", "Street 3", "City", "State", "Postal Code", "Country/Region",
                                   "Country", "Address PO Box"})
            if (rest == p) {
                key = std::string(place) + " address";
                fixedType = std::string(place);
                part = p;
                return true;
            }
    }
    if (!startsWith(name, "E-mail ")) return false;
    std::string_view rest = name.substr(7);
    std::string number = "1";
    if (!rest.empty() && rest[0] >= '2' && rest[0] <= '9' && rest.size() > 2 && rest[1] == ' ') {
        number = std::string(1, rest[0]);
        rest.remove_prefix(2);
    }
    if (rest != "Address" && rest != "Type" && rest != "Display Name") return false;
    key = "E-mail " + number;
    part = rest;
    return true;
}

void addOutlookMember(Group& g, int column, std::string_view part) {
    if (g.kind == "E-mail") {
        if (part == "Address") g.value = column;
        if (part == "Type") g.type = column;
        if (part == "Display Name") g.display = column;
        return;
    }
    if (part == "City") g.city = column;
    g.addressParts.push_back(column);
}

// The note's label for one of Outlook's other columns: its telephones and faxes as Google's read.
std::string outlookLabel(std::string_view name) {
    for (std::string_view kind : {" Phone", " Phone 2", " Fax"}) {
        if (name.size() > kind.size() && name.substr(name.size() - kind.size()) == kind)
            return std::string(kind == " Fax" ? "Fax" : "Phone") + " (" +
                   std::string(name.substr(0, name.size() - kind.size())) + ")";
    }
    if (name == "Title") return "Name prefix";
    if (name == "Web Page") return "Website";
    return std::string(name);
}

Role roleOf(Program program, std::string_view name) {
    struct Named {
        std::string_view name;
        Role role;
    };
    static constexpr Named kGoogleOlder[] = {{"Given Name", Role::GivenName},
                                             {"Additional Name", Role::MiddleName},
                                             {"Family Name", Role::FamilyName},
                                             {"Name", Role::FullName},
                                             {"Group Membership", Role::Labels}};
    static constexpr Named kGoogle[] = {{"First Name", Role::GivenName},
                                        {"Middle Name", Role::MiddleName},
                                        {"Last Name", Role::FamilyName},
                                        {"File As", Role::FileAs},
                                        {"Labels", Role::Labels},
                                        {"Organization Name", Role::Company},
                                        {"Organization Title", Role::JobTitle},
                                        {"Name", Role::FullName}};
    static constexpr Named kOutlook[] = {{"First Name", Role::GivenName}, {"Middle Name", Role::MiddleName},
                                         {"Last Name", Role::FamilyName}, {"Initials", Role::Initials},
                                         {"Company", Role::Company},      {"Job Title", Role::JobTitle}};
    static constexpr Named kAll[] = {{"Gender", Role::Gender}, {"Birthday", Role::Birthday}, {"Notes", Role::Notes}};
    const auto find = [&](const auto& table) {
        for (const Named& n : table)
            if (sameWord(n.name, name)) return n.role;
        return Role::Text;
    };
    Role role = find(kAll);
    if (role != Role::Text) return role;
    return find(program == Program::GoogleOlder ? std::span<const Named>(kGoogleOlder)
                : program == Program::Google    ? std::span<const Named>(kGoogle)
                                                : std::span<const Named>(kOutlook));
}

Layout layoutOf(const std::vector<std::string>& header, Program program) {
    Layout layout;
    layout.program = program;
    std::unordered_map<std::string, int> groupOf;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const int column = static_cast<int>(i);
        const std::string_view name = trimmed(header[i]);
        Column c;
        c.label = name.empty()                        ? "Column " + std::to_string(i + 1)
                  : program == Program::Outlook       ? outlookLabel(name)
                  : name == "Organization Department" ? std::string("Department")
                                                      : std::string(name);
        const auto groupFor = [&](const std::string& key, std::string_view kind) {
            auto [it, added] = groupOf.emplace(lower(key), static_cast<int>(layout.groups.size()));
            if (added) {
                layout.groups.emplace_back();
                layout.groups.back().kind = std::string(kind);
                layout.groups.back().first = column;
            }
            return it->second;
        };
        std::string_view key, kind, field;
        std::string outlookKey, fixedType;
        if (program != Program::Outlook && splitGoogleMember(name, key, kind, field)) {
            c.role = Role::Member;
            c.group = groupFor(std::string(key), kind);
            addGoogleMember(layout.groups[c.group], column, kind, field);
        } else if (program == Program::Outlook && splitOutlookMember(name, outlookKey, fixedType, field)) {
            c.role = Role::Member;
            c.group = groupFor(outlookKey, fixedType.empty() ? "E-mail" : "Address");
            layout.groups[c.group].fixedType = fixedType;
            addOutlookMember(layout.groups[c.group], column, field);
        } else {
            c.role = roleOf(program, name);
            int* slot = c.role == Role::GivenName    ? &layout.given
                        : c.role == Role::MiddleName ? &layout.middle
                        : c.role == Role::FamilyName ? &layout.family
                        : c.role == Role::FullName   ? &layout.fullName
                        : c.role == Role::FileAs     ? &layout.fileAs
                                                     : nullptr;
            // A second column of the same name is a value like any other.
            if (slot != nullptr && *slot >= 0) c.role = Role::Text;
            if (slot != nullptr && *slot < 0) *slot = column;
        }
        layout.columns.push_back(std::move(c));
    }
    return layout;
}

// ---- One row -------------------------------------------------------------------------------------------------

struct Birthday {
    std::int32_t day = 0, month = 0, year = 0;
};

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int32_t numberOf(std::string_view s) {
    std::int32_t n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

bool isDate(const Birthday& b) {
    static constexpr std::int32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (b.month < 1 || b.month > 12 || b.day < 1 || b.day > kDays[b.month - 1]) return false;
    const bool leap = b.year == 0 || (b.year % 4 == 0 && (b.year % 100 != 0 || b.year % 400 == 0));
    return b.month != 2 || b.day != 29 || leap;
}

// Google's "1990-05-04" and "--05-04" (no year); Outlook's "5/4/1990" (month first) and "0/0/00" (none, read
// as an empty birthday). Nothing for any other text.
std::optional<Birthday> birthdayOf(std::string_view text, bool& none) {
    none = text == "0/0/00" || text == "0/0/0000";
    if (none) return std::nullopt;
    std::vector<std::string_view> parts;
    char separator = text.find('/') != std::string_view::npos ? '/' : '-';
    std::string_view rest = text;
    bool noYear = false;
    if (separator == '-' && startsWith(rest, "--")) {
        noYear = true;
        rest.remove_prefix(2);
    }
    while (parts.size() < 4) {
        const std::size_t at = rest.find(separator);
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    for (std::string_view p : parts)
        if (!allDigits(p) || p.size() > 4) return std::nullopt;
    Birthday b;
    if (noYear && parts.size() == 2 && parts[0].size() == 2 && parts[1].size() == 2) {
        b.month = numberOf(parts[0]);
        b.day = numberOf(parts[1]);
    } else if (separator == '-' && parts.size() == 3 && parts[0].size() == 4 && parts[1].size() == 2 &&
               parts[2].size() == 2) {
        b.year = numberOf(parts[0]);
        b.month = numberOf(parts[1]);
        b.day = numberOf(parts[2]);
    } else if (separator == '/' && parts.size() == 3 && parts[0].size() <= 2 && parts[1].size() <= 2 &&
               parts[2].size() == 4) {
        b.month = numberOf(parts[0]);
        b.day = numberOf(parts[1]);
        b.year = numberOf(parts[2]);
    } else {
        return std::nullopt;
    }
    if (!noYear && b.year < 1) return std::nullopt;
    if (!isDate(b)) return std::nullopt;
    return b;
}

class RowReader {
public:
    RowReader(const Layout& layout, const std::vector<std::string>& cells) : layout_(layout), cells_(cells) {}

    ContactCard read(int row) {
        card_.where = "row " + std::to_string(row);
        const std::size_t width = layout_.columns.size();
        if (cells_.size() < width)
            card_.told.push_back("the row has " + std::to_string(cells_.size()) + " cells where the header has " +
                                 std::to_string(width) + ": the others were read as empty");
        readNames();
        readPlaces();
        for (std::size_t i = 0; i < width && i < cells_.size(); ++i)
            readColumn(static_cast<int>(i));
        if (cells_.size() > width) {
            card_.told.push_back("the row has " + std::to_string(cells_.size()) + " cells where the header has " +
                                 std::to_string(width) + ": those beyond it are kept in the note");
            for (std::size_t i = width; i < cells_.size(); ++i)
                note("Unnamed column " + std::to_string(i + 1), cell(static_cast<int>(i)));
        }
        return std::move(card_);
    }

private:
    std::string_view cell(int column) const {
        if (column < 0 || static_cast<std::size_t>(column) >= cells_.size()) return {};
        return trimmed(cells_[static_cast<std::size_t>(column)]);
    }

    bool splits() const { return layout_.program != Program::Outlook; }

    // The cell's values: Google's several, each whole; Outlook's one.
    std::vector<std::string_view> values(int column) const {
        std::vector<std::string_view> out;
        std::string_view text = cell(column);
        if (!splits()) {
            if (!text.empty()) out.push_back(text);
            return out;
        }
        for (;;) {
            const std::size_t at = text.find(kValueSeparator);
            const std::string_view one = trimmed(text.substr(0, at));
            if (!one.empty()) out.push_back(one);
            if (at == std::string_view::npos) break;
            text.remove_prefix(at + kValueSeparator.size());
        }
        return out;
    }

    static std::string_view at(const std::vector<std::string_view>& list, std::size_t i) {
        if (list.empty()) return {};
        return list[std::min(i, list.size() - 1)];
    }

    void note(std::string_view label, std::string_view value) {
        if (value.empty()) return;
        if (!card_.rest.empty()) card_.rest += '\n';
        card_.rest.append(label).append(": ").append(value);
    }

    static std::string joined(std::string_view a, std::string_view between, std::string_view b) {
        std::string out(a);
        appendJoined(out, between, b);
        return out;
    }

    // In place, so that a cell of many lines or a header of many parts costs their length and no more.
    static void appendJoined(std::string& out, std::string_view between, std::string_view piece) {
        if (piece.empty()) return;
        if (!out.empty()) out.append(between);
        out.append(piece);
    }

    // Whether a one-text name says no more than the parts do: it holds each of them.
    bool madeOfParts(std::string_view name) const {
        if (card_.lastName.empty() && card_.firstNames.empty()) return false;
        return name.find(card_.firstNames) != std::string_view::npos &&
               name.find(card_.lastName) != std::string_view::npos;
    }

    void readNames() {
        card_.firstNames = joined(cell(layout_.given), " ", cell(layout_.middle));
        card_.lastName = std::string(cell(layout_.family));
        if (!card_.firstNames.empty() || !card_.lastName.empty()) return;
        for (int column : {layout_.fullName, layout_.fileAs}) {
            const std::string_view name = cell(column);
            if (name.empty()) continue;
            const std::size_t blank = name.find_last_of(' ');
            if (blank == std::string_view::npos) {
                card_.lastName = std::string(name);
            } else {
                card_.firstNames = std::string(trimmed(name.substr(0, blank)));
                card_.lastName = std::string(name.substr(blank + 1));
            }
            nameFrom_ = column;
            return;
        }
    }

    // The profile's place and work, from the groups and columns that give them, before the note is written.
    void readPlaces() {
        std::string_view home, any;
        for (const Group& g : layout_.groups) {
            if (!g.isAddress() || g.city < 0) continue;
            const std::vector<std::string_view> cities = values(g.city);
            const std::vector<std::string_view> types = values(g.type);
            for (std::size_t i = 0; i < cities.size(); ++i) {
                const std::string_view type = g.fixedType.empty() ? withoutStar(at(types, i)) : g.fixedType;
                if (any.empty()) any = cities[i];
                if (home.empty() && sameWord(type, "Home")) home = cities[i];
            }
        }
        card_.location = std::string(home.empty() ? any : home);

        std::string_view title, company;
        for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
            const Role role = layout_.columns[i].role;
            if (role == Role::JobTitle && title.empty()) title = at(values(static_cast<int>(i)), 0);
            if (role == Role::Company && company.empty()) company = at(values(static_cast<int>(i)), 0);
        }
        for (std::size_t gi = 0; gi < layout_.groups.size() && title.empty() && company.empty(); ++gi) {
            const Group& g = layout_.groups[gi];
            if (!g.isOrganization()) continue;
            title = at(values(g.title), 0);
            company = at(values(g.name), 0);
            if (!title.empty() || !company.empty()) workGroup_ = static_cast<int>(gi);
        }
        card_.work = joined(title, ", ", company);
    }

    void readColumn(int column) {
        const Column& c = layout_.columns[static_cast<std::size_t>(column)];
        const std::string_view text = cell(column);
        if (c.role == Role::Member) {
            const Group& g = layout_.groups[static_cast<std::size_t>(c.group)];
            if (g.first == column) readGroup(c.group);
            return;
        }
        if (text.empty()) return;
        switch (c.role) {
        case Role::GivenName:
        case Role::MiddleName:
        case Role::FamilyName:
            return;
        case Role::FullName:
        case Role::FileAs:
            if (column != nameFrom_ && !madeOfParts(text)) note(c.label, text);
            return;
        case Role::Notes:
            note(c.label, text);
            return;
        case Role::Gender:
            readGender(c.label, text);
            return;
        case Role::Birthday:
            readBirthday(c.label, text);
            return;
        case Role::Labels:
            readLabels(column);
            return;
        case Role::Initials:
            if (text != initials()) note(c.label, text);
            return;
        case Role::Company:
        case Role::JobTitle: {
            // The first went to the work; any other is kept.
            const std::vector<std::string_view> all = values(column);
            for (std::size_t i = 1; i < all.size(); ++i)
                note(c.role == Role::Company ? "Organization" : "Job title", all[i]);
            return;
        }
        case Role::Text:
        case Role::Member:
            break;
        }
        if (layout_.program == Program::Outlook && isOutlookNoise(c.label, text)) return;
        for (std::string_view v : values(column))
            note(c.label, v);
    }

    // What Outlook writes for every contact whether a person gave it or not.
    static bool isOutlookNoise(std::string_view label, std::string_view text) {
        return text == "0/0/00" || (sameWord(label, "Priority") && sameWord(text, "Normal")) ||
               (sameWord(label, "Sensitivity") && sameWord(text, "Normal")) ||
               (sameWord(label, "Private") && sameWord(text, "False"));
    }

    // Outlook's initials of the names ("A.L." for Ann Lee).
    std::string initials() const {
        std::string out;
        for (int column : {layout_.given, layout_.middle, layout_.family}) {
            const std::string_view name = cell(column);
            if (name.empty()) continue;
            std::size_t length = 1;
            while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
                ++length;
            out.append(name.substr(0, length)).append(".");
        }
        return out;
    }

    void readGender(std::string_view label, std::string_view text) {
        if (sameWord(text, "male") || sameWord(text, "m")) {
            card_.gender = 1;
        } else if (sameWord(text, "female") || sameWord(text, "f")) {
            card_.gender = 2;
        } else {
            card_.gender = 0;
            if (sameWord(text, "unspecified")) return;
            card_.told.push_back("a gender \"" + std::string(text) + "\" is not known: it is kept in the note");
            note(label, text);
        }
    }

    void readBirthday(std::string_view label, std::string_view text) {
        bool none = false;
        const std::optional<Birthday> b = birthdayOf(text, none);
        if (none) return;
        if (!b) {
            card_.told.push_back("a birthday \"" + std::string(text) + "\" is no date: it is kept in the note");
            note(label, text);
            return;
        }
        card_.birthDay = b->day;
        card_.birthMonth = b->month;
        card_.birthYear = b->year;
    }

    // Google's groups, older ("Group Membership") and current ("Labels"), on one line.
    void readLabels(int column) {
        std::string kept;
        for (std::string_view v : values(column)) {
            const std::string_view name = withoutStar(v);
            // Google's own group of every contact says nothing of the person.
            if (name.empty() || sameWord(name, "myContacts") || sameWord(name, "My Contacts")) continue;
            if (!kept.empty()) kept += ", ";
            kept += name;
        }
        note("Labels", kept);
    }

    void readGroup(int index) {
        const Group& g = layout_.groups[static_cast<std::size_t>(index)];
        const std::vector<std::string_view> types = values(g.type);
        const auto labelAt = [&](std::size_t i) {
            const std::string_view type = withoutStar(at(types, i));
            if (g.kind == "Custom Field") return type.empty() ? std::string("Custom field") : std::string(type);
            if (layout_.program == Program::Outlook && g.kind == "E-mail")
                return sameWord(type, "SMTP") || type.empty() ? g.kind : g.kind + " (" + std::string(type) + ")";
            const std::string_view shown = g.fixedType.empty() ? type : std::string_view(g.fixedType);
            return shown.empty() ? g.kind : g.kind + " (" + std::string(shown) + ")";
        };
        if (g.isOrganization()) {
            const std::vector<std::string_view> names = values(g.name), titles = values(g.title);
            const std::size_t from = index == workGroup_ ? 1 : 0;
            for (std::size_t i = from; i < std::max(names.size(), titles.size()); ++i)
                note(labelAt(i), joined(i < titles.size() ? titles[i] : "", ", ", i < names.size() ? names[i] : ""));
        } else if (g.isAddress()) {
            std::vector<std::string_view> formatted = values(g.value);
            std::string composed;
            if (formatted.empty()) {
                for (int part : g.addressParts)
                    appendJoined(composed, ", ", cell(part));
                if (!composed.empty()) formatted.push_back(composed);
            }
            for (std::size_t i = 0; i < formatted.size(); ++i)
                note(labelAt(i), oneLineAddress(formatted[i]));
        } else {
            const std::vector<std::string_view> all = values(g.value);
            for (std::size_t i = 0; i < all.size(); ++i)
                note(labelAt(i), all[i]);
            const std::string_view display = cell(g.display);
            if (!display.empty() && (all.empty() || display.find(all[0]) == std::string_view::npos))
                note(g.kind + " display name", display);
        }
        for (const auto& [column, label] : g.more)
            for (std::string_view v : values(column))
                note(label, v);
    }

    // An address's lines on one line of the note.
    static std::string oneLineAddress(std::string_view text) {
        std::string out;
        for (;;) {
            const std::size_t at = text.find('\n');
            appendJoined(out, ", ", trimmed(text.substr(0, at)));
            if (at == std::string_view::npos) return out;
            text.remove_prefix(at + 1);
        }
    }

    const Layout& layout_;
    const std::vector<std::string>& cells_;
    ContactCard card_;
    int nameFrom_ = -1;  // the one-text name column the names came from
    int workGroup_ = -1; // Google's organisation whose first values are the work
};

bool blankRow(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return trimmed(c).empty(); });
}

// UTF-16 by its byte order mark (some versions of Google's older export wrote it), each unpaired surrogate or
// odd last byte as U+FFFD.
std::optional<std::string> fromUtf16(std::string_view bytes) {
    const bool little = startsWith(bytes, "\xFF\xFE");
    if (!little && !startsWith(bytes, "\xFE\xFF")) return std::nullopt;
    bytes.remove_prefix(2);
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? static_cast<char32_t>(b << 8 | a) : static_cast<char32_t>(a << 8 | b);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u < 0xE000 ? char32_t{0xFFFD} : u);
    }
    if (i < bytes.size()) appendUtf8(out, 0xFFFD);
    return out;
}

// The file as UTF-8, in `converted` when it was not. One charset for the whole file: UTF-16 by its byte order
// mark; else UTF-8 when it is UTF-8 throughout; else Outlook's default, Windows-1252 (where a cell that happens
// to be valid UTF-8 is still Windows-1252).
std::string_view utf8Of(std::string_view bytes, std::string& converted, std::vector<std::string>& told) {
    if (std::optional<std::string> text = fromUtf16(bytes)) {
        converted = std::move(*text);
        return converted;
    }
    if (startsWith(bytes, kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    if (isValidUtf8(bytes)) return bytes;
    converted = displayUtf8(bytes);
    told.emplace_back("the file is not UTF-8: it was read as Windows-1252");
    return converted;
}

// The program whose header the text's first record is (its names are ASCII in every charset we read).
Program headerProgram(std::string_view text, std::vector<std::string>& header) {
    CsvRecords records(text);
    if (!records.next(header)) return Program::None;
    return programOf(indexOf(header));
}

const char kNotContacts[] =
    "not a contacts file of Google Contacts or Outlook: its first row is neither program's header";

} // namespace

bool looksLikeContactsCsv(std::string_view bytes) {
    std::string converted;
    std::vector<std::string> told, header;
    return headerProgram(utf8Of(bytes, converted, told), header) != Program::None;
}

Expected<ContactFile> readContactsCsv(std::string_view bytes) {
    ContactFile file;
    std::string converted;
    const std::string_view text = utf8Of(bytes, converted, file.told);
    std::vector<std::string> cells;
    const Program program = headerProgram(text, cells);
    if (program == Program::None) return Status::failure(Fault::Invalid, kNotContacts);
    const Layout layout = layoutOf(cells, program);

    CsvRecords records(text);
    (void)records.next(cells);
    int row = 1;
    while (!records.atEnd()) {
        ++row;
        if (!records.next(cells))
            return Status::failure(Fault::Invalid,
                                   "row " + std::to_string(row) + " opens a quoted cell that is never closed");
        // An empty line, or a row of empty cells, is no contact.
        if (blankRow(cells)) continue;
        file.cards.push_back(RowReader(layout, cells).read(row));
    }
    return file;
}

} // namespace qm
