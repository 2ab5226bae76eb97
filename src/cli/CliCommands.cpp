/*
 * Runs one of eight commands (list, show, export, import, add, delete, config, check) on the
 * database through a Session, which builds a ProfileTable sized by the MaxProfiles setting and
 * loads and saves it with ProfileDatabase. run strips an optional leading -C DIR, answers the
 * tool's and each command's help from fixed texts, and only then builds one Session and dispatches
 * by name. Commands that change the database refuse while another instance runs, load, change the
 * table and save once. Results go to standard output, every message to standard error, and each
 * command returns kDone, kRefused, kUsage or kUnreadable.
 */
#include "CliCommands.h"

#include "DatabaseFile.h"
#include "InstanceGuard.h"
#include "SettingsStore.h"
#include "SheetText.h"
#include "TextUtil.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

namespace qm::cli {

namespace {

// Printed on standard output for a help request, and on standard error with kUsage when no command
// is given.
const char* const kToolHelp = R"(usage: quillmark-cli [-C DIR] COMMAND [ARGS]

Works on the Quillmark database in the current folder (or DIR) with the program's own settings.

commands:
  list                         one line per profile: slot, a tab, the display name
  show NAME | show --slot N    the four sheet texts of a profile as JSON
  export [--format json|csv]   every profile with every field
  import FILE                  adds the profiles of a JSON export, then saves
  add FIRST LAST               adds a profile as the Add Profile dialog does, then saves
  delete NAME | delete --slot N  deletes a profile, then saves
  config [NAME VALUE]          prints the five settings, or sets one and rewrites the database
  check                        loads the database and reports what could not be read; never writes

NAME is a display name: first names, one blank, last name.
exit codes: 0 done, 1 not found or refused, 2 usage error, 3 unreadable database or failed save.
'quillmark-cli COMMAND --help' describes one command.
)";

// Also the list of known commands: run rejects a name missing here before dispatching, and a name
// present here but absent from run's dispatch table makes commands.at throw, so both must list the
// same commands.
const std::map<std::string, std::string> kCommandHelp = {
    {"list", "usage: quillmark-cli list\nPrints one line per used slot, in slot order: the slot number, a tab and "
             "the display name.\n"},
    {"show", "usage: quillmark-cli show NAME | show --slot N\nPrints {\"slot\", \"general\", \"academic\", "
             "\"maintained\", \"psychology\"}: the sheet's four texts as the main window shows them.\n"},
    {"export", "usage: quillmark-cli export [--format json|csv]\nPrints every used slot in slot order with every "
               "field. JSON is the default; CSV has a header row and dates as three columns each.\n"},
    {"import", "usage: quillmark-cli import FILE\nReads a JSON array in the export form (slot ignored) and adds each "
               "profile as the Add Profile dialog does, refusing names already present; then saves once.\n"},
    {"add", "usage: quillmark-cli add FIRST LAST\nAdds an empty profile with these names and saves. Empty names and "
            "names already present are refused.\n"},
    {"delete", "usage: quillmark-cli delete NAME | delete --slot N\nDeletes the profile and saves.\n"},
    {"config", "usage: quillmark-cli config [NAME VALUE]\nWithout arguments, prints DatabaseName, XORPass, Crypt, "
               "Compress and MaxProfiles as stored, one NAME=VALUE a line, and the settings file.\nWith NAME and "
               "VALUE, stores the value as the Settings dialog's Save does and rewrites the database under the new "
               "settings.\n"},
    {"check", "usage: quillmark-cli check\nLoads the database and reports the profiles read, the capacity, the "
              "stored form and every problem. Exits with 3 when the file could not be read completely. Never "
              "writes.\n"},
};

// The settings config prints and accepts, in this order; config stores the first two as strings
// and the other three as integers.
constexpr std::array<std::string_view, 5> kSettingNames = {kDatabaseName, kXorPass, kCrypt, kCompress, kMaxProfiles};

// Every message of the tool goes through here to standard error, prefixed with the tool's name.
void error(const std::string& text) {
    std::cerr << "quillmark-cli: " << text << "\n";
}

// Tells the text with a pointer to --help and returns kUsage (2), so a caller can return it
// directly.
int usage(const std::string& text) {
    error(text);
    std::cerr << "Try 'quillmark-cli --help'.\n";
    return kUsage;
}

// ---- JSON and CSV output ----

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
    // Quoted only when the text holds a comma, quote, CR or LF; each quote is doubled inside, so
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The record's fields in record order: dates as objects in JSON and three columns in CSV.
std::vector<const FieldInfo*> recordOrder() {
    // The stable sort keeps fields at one offset in table order; exportJson relies on the parts of
    // a date coming next to each other with the year part last.
    std::vector<const FieldInfo*> fields;
    for (const FieldInfo& f : kFileFields)
        fields.push_back(&f);
    std::stable_sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
    return fields;
}

// One object per used slot in usedSlots order, "slot" first, then every field; an empty table
// gives "[]" and a newline.
std::string exportJson(const ProfileTable& table) {
    const auto fields = recordOrder();
    std::string out = "[";
    bool firstRecord = true;
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        out += firstRecord ? "\n  {" : ",\n  {";
        firstRecord = false;
        out += "\"slot\": " + formatInt(slot);
        std::string_view openDate;
        for (const FieldInfo* f : fields) {
            std::string_view name = f->name;
            std::size_t dot = name.find('.');
            // A field named D.P goes into object D: the first part of D opens it, later parts are
            // joined with ", ", and the part named year closes the brace.
            if (dot != std::string_view::npos) {
                std::string_view date = name.substr(0, dot);
                if (date != openDate) {
                    out += ", \"" + std::string(date) + "\": {";
                    openDate = date;
                } else {
                    out += ", ";
                }
                out += "\"" + std::string(name.substr(dot + 1)) + "\": " + formatInt(numberAt(r, *f));
                if (name.ends_with(".year")) out += "}";
                continue;
            }
            out += ", \"" + std::string(name) + "\": ";
            out += f->kind == FieldKind::Number ? formatInt(numberAt(r, *f)) : jsonString(textView(r, *f));
        }
        out += "}";
    }
    // firstRecord still true means no slot was written, so no line break goes before the closing
    // bracket.
    return out + (firstRecord ? "]\n" : "\n]\n");
}

// The header uses the field names as they are, so each date part is its own column; rows end with
// CRLF and the slot is the first column.
std::string exportCsv(const ProfileTable& table) {
    const auto fields = recordOrder();
    std::string out = "slot";
    for (const FieldInfo* f : fields)
        out += "," + std::string(f->name);
    out += "\r\n";
    for (std::int32_t slot : table.usedSlots()) {
        ProfileRecord r = table.getProfile(slot);
        out += formatInt(slot);
        for (const FieldInfo* f : fields)
            out += "," + (f->kind == FieldKind::Number ? formatInt(numberAt(r, *f)) : csvField(textView(r, *f)));
        out += "\r\n";
    }
    return out;
}

// ---- the database under the program's settings ----

class Session {
public:
    // The members are built in declaration order: settings_ first, so table_ can read MaxProfiles
    // from it, then db_ over both; reordering the members would read an unbuilt store. Messages of
    // the table come out as "caption: text".
    Session()
        : table_(settings_.readInt(kMaxProfiles),
                 [](const std::string& text, const std::string& caption) { error(caption + ": " + text); }),
          db_(table_, settings_) {}

    // Tells an incomplete read and the backup name the next save will keep, but always returns the
    // report, so a command goes on with whatever was read.
    LoadReport load() {
        LoadReport report = db_.loadDatabase();
        if (!report.complete()) {
            error("the database " + report.fileName + " could not be read completely:\n  " + indent(report.summary()));
            if (std::string backup = db_.pendingBackupName(); !backup.empty())
                error("the next save keeps the original as " + backup);
        }
        return report;
    }

    // A kept backup is told even when the save then fails; a failed save returns kUnreadable (3).
    int save() {
        SaveResult saved = db_.saveDatabase();
        if (!saved.backupPath.empty()) error("kept the original database as " + saved.backupPath);
        if (!saved.ok) {
            error("could not save " + saved.fileName + ": " + saved.error);
            return kUnreadable;
        }
        return kDone;
    }

    ProfileTable& table() { return table_; }
    SettingsStore& settings() { return settings_; }

    // The first used slot whose display name is exactly `name`.
    std::optional<std::int32_t> findExact(const std::string& name) const {
        // Returns the first entry of nameList whose name matches byte for byte, or nullopt when
        // none does.
        for (const auto& entry : table_.nameList())
            if (entry.name == name) return entry.slot;
        return std::nullopt;
    }

    static std::string indent(std::string text) {
        // Puts two spaces after every newline; p moves past the three inserted bytes so the same
        // newline is not found again ("a\nb" becomes "a\n  b").
        for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 3)
            text.replace(p, 1, "\n  ");
        return text;
    }

private:
    SettingsStore settings_;
    ProfileTable table_;
    ProfileDatabase db_;
};

// True means the user has been told; each caller then returns kRefused without loading.
bool refuseWhileProgramRuns() {
    if (!InstanceGuard::otherInstanceRunning()) return false;
    error("Quillmark is running; close it first, or it would overwrite this change at its next save");
    return true;
}

// `NAME` or `--slot N` to a used slot.
std::optional<std::int32_t> selectProfile(Session& s, const std::vector<std::string>& a, int& code) {
    // --slot is taken only as the first of exactly two arguments; any other shape must be a single
    // NAME. On failure code gets kUsage or kRefused and nullopt comes back, which the caller
    // returns.
    if (a.size() == 2 && a[0] == "--slot") {
        std::int32_t slot = parseLeadingInt(a[1]);
        if (!isWholeNumber(a[1])) {
            code = usage("--slot needs a number");
            return std::nullopt;
        }
        // A slot that is free or not below the table's capacity is refused with kRefused, as a
        // missing name is.
        if (s.table().isFreeSlot(slot) || slot >= s.table().capacity()) {
            error("no profile in slot " + a[1]);
            code = kRefused;
            return std::nullopt;
        }
        return slot;
    }
    if (a.size() != 1) {
        code = usage("expected NAME or --slot N");
        return std::nullopt;
    }
    auto slot = s.findExact(a[0]);
    if (!slot) {
        error("no profile named \"" + a[0] + "\"");
        code = kRefused;
    }
    return slot;
}

// ---- commands ----

int cmdList(Session& s, const std::vector<std::string>& a) {
    if (!a.empty()) return usage("list takes no arguments");
    // A load that is not complete is told but does not change the exit code; what was read is
    // listed.
    s.load();
    for (const auto& entry : s.table().nameList())
        std::cout << entry.slot << '\t' << entry.name << '\n';
    return kDone;
}

int cmdShow(Session& s, const std::vector<std::string>& a) {
    // Loads before selecting, since a name or slot can only be checked against the loaded table.
    s.load();
    int code = kDone;
    auto slot = selectProfile(s, a, code);
    if (!slot) return code;
    ProfileRecord r = s.table().getProfile(*slot);
    // The general text is made with today's date, so the same profile can print differently on
    // another day.
    std::cout << "{\"slot\": " << *slot << ", \"general\": " << jsonString(generalText(r, today()))
              << ", \"academic\": " << jsonString(academicText(r))
              << ", \"maintained\": " << jsonString(maintainedText(r))
              << ", \"psychology\": " << jsonString(psychologyText(r)) << "}\n";
    return kDone;
}

int cmdExport(Session& s, const std::vector<std::string>& a) {
    std::string format = "json";
    // The format is accepted as "--format X" or "--format=X" (substr(9) drops the nine bytes of
    // "--format="); both checks run before loading.
    if (a.size() == 2 && a[0] == "--format")
        format = a[1];
    else if (a.size() == 1 && a[0].starts_with("--format="))
        format = a[0].substr(9);
    else if (!a.empty())
        return usage("export takes only --format json|csv");
    if (format != "json" && format != "csv") return usage("unknown format \"" + format + "\" (json or csv)");
    s.load();
    std::cout << (format == "json" ? exportJson(s.table()) : exportCsv(s.table()));
    return kDone;
}

std::string utf8Of(const QJsonValue& v) {
    // A value that is not a JSON string yields an empty text.
    return v.toString().toUtf8().toStdString();
}

int cmdImport(Session& s, const std::vector<std::string>& a) {
    if (a.size() != 1) return usage("import needs one FILE");
    // The instance check and the whole read and parse of FILE come before loading, so a bad file
    // leaves the database untouched.
    if (refuseWhileProgramRuns()) return kRefused;
    QFile file(QString::fromStdString(a[0]));
    if (!file.open(QIODevice::ReadOnly)) {
        error("cannot read " + a[0] + ": " + file.errorString().toStdString());
        return kRefused;
    }
    QJsonParseError parseError{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Anything but a JSON array is a usage error; the parser's message and byte offset are added
    // when parsing itself failed.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        error(a[0] + " is not a JSON array of profiles" +
              (parseError.error != QJsonParseError::NoError
                   ? ": " + parseError.errorString().toStdString() + " at offset " + std::to_string(parseError.offset)
                   : std::string()));
        return kUsage;
    }
    s.load();
    int code = kDone;
    int added = 0;
    for (const QJsonValue& item : doc.array()) {
        // An item that is not an object gives an empty object, so the record keeps resetRecord's
        // values; a missing field reads as 0 or an empty text.
        QJsonObject o = item.toObject();
        ProfileRecord r = resetRecord();
        for (const FieldInfo& f : kFileFields) {
            std::string_view name = f.name;
            std::size_t dot = name.find('.');
            // A dotted field name is read from the nested object named by its first part, as
            // exportJson writes dates.
            QJsonValue v = dot == std::string_view::npos
                               ? o.value(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
                               : o.value(QString::fromUtf8(name.data(), static_cast<qsizetype>(dot)))
                                     .toObject()
                                     .value(QString::fromUtf8(name.data() + dot + 1,
                                                              static_cast<qsizetype>(name.size() - dot - 1)));
            if (f.kind == FieldKind::Number)
                numberAt(r, f) = static_cast<std::int32_t>(v.toInteger());
            else
                copyText(textAt(r, f), f.width, utf8Of(v));
        }
        AddResult result = addNamedProfile(s.table(), r);
        if (result.outcome == AddOutcome::Added) {
            ++added;
            continue;
        }
        // A refused item makes the command end with kRefused but the loop goes on; a full table
        // refuses without a message of its own.
        code = kRefused;
        if (result.outcome == AddOutcome::Duplicate)
            error(displayNameOf(r) + ": " + std::string(kDuplicateNameMessage));
        else if (result.outcome == AddOutcome::EmptyName)
            error("a profile without first names was not imported");
    }
    // Saves once even when nothing was added; a failed save's code outranks kRefused, and the
    // count goes to standard error after the save.
    int saved = s.save();
    std::cerr << "imported " << added << " of " << doc.array().size() << " profiles\n";
    return saved != kDone ? saved : code;
}

int cmdAdd(Session& s, const std::vector<std::string>& a) {
    if (a.size() != 2) return usage("add needs FIRST and LAST");
    if (refuseWhileProgramRuns()) return kRefused;
    // Empty names are refused before loading, so nothing is read or written for them.
    if (a[0].empty() || a[1].empty()) {
        error("first names and last name must not be empty");
        return kRefused;
    }
    s.load();
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, a[0]);
    copyText(r.lastName, a[1]);
    AddResult result = addNamedProfile(s.table(), r);
    // A duplicate returns before the save, so the database is not rewritten.
    if (result.outcome == AddOutcome::Duplicate) {
        error(std::string(kHaltCaption) + ": " + std::string(kDuplicateNameMessage));
        return kRefused;
    }
    // The dialog saves also when the table was full; so does the tool.
    int saved = s.save();
    if (saved != kDone) return saved;
    // A full table still saved above but ends with kRefused and prints no line; only a real add
    // prints its slot, a tab and the display name.
    if (result.outcome == AddOutcome::TableFull) return kRefused;
    std::cout << result.index << '\t' << displayNameOf(r) << '\n';
    return kDone;
}

int cmdDelete(Session& s, const std::vector<std::string>& a) {
    // The instance check comes first; the argument shape is checked only after loading, inside
    // selectProfile.
    if (refuseWhileProgramRuns()) return kRefused;
    s.load();
    int code = kDone;
    auto slot = selectProfile(s, a, code);
    if (!slot) return code;
    s.table().clearProfile(*slot);
    return s.save();
}

int cmdConfig(Session& s, const std::vector<std::string>& a) {
    // Without arguments, prints each setting as stored and where the settings file lives, and
    // never loads.
    if (a.empty()) {
        for (std::string_view name : kSettingNames)
            std::cout << name << '=' << s.settings().readString(name) << '\n';
        std::cout << "# settings file: " << SettingsStore::location().toStdString() << '\n';
        return kDone;
    }
    if (a.size() != 2) return usage("config takes no arguments, or NAME and VALUE");
    auto it = std::find(kSettingNames.begin(), kSettingNames.end(), a[0]);
    if (it == kSettingNames.end())
        return usage("unknown setting \"" + a[0] + "\" (DatabaseName, XORPass, Crypt, Compress, MaxProfiles)");
    if (refuseWhileProgramRuns()) return kRefused;
    // Loading must come before the new value is stored, so the file is read under the old name and
    // stored form and then written under the new ones.
    s.load(); // under the settings as they were
    if (*it == kDatabaseName || *it == kXorPass)
        s.settings().writeString(*it, a[1]);
    else
        s.settings().writeInt(*it, parseLeadingInt(a[1]));
    return s.save(); // under the new ones
}

int cmdCheck(Session& s, const std::vector<std::string>& a) {
    if (!a.empty()) return usage("check takes no arguments");
    // Same report as the table-driven check command, without the sealed case: kDone only when the
    // read was complete, otherwise kUnreadable.
    LoadReport report = s.load();
    std::cout << "database: " << report.fileName << (report.fileFound ? "" : " (absent)") << '\n';
    std::cout << "profiles read: " << report.recordsRead << '\n';
    std::cout << "capacity: " << s.table().capacity() << '\n';
    std::string form = report.gzip ? "gzip" : "plain";
    if (report.scrambled) form += report.gzip ? " of scrambled text" : " scrambled";
    std::cout << "stored form: " << form << '\n';
    if (report.complete()) {
        std::cout << "problems: none\n";
        return kDone;
    }
    std::cout << "problems:\n  " << Session::indent(report.summary()) << '\n';
    return kUnreadable;
}

} // namespace

int run(const std::vector<std::string>& all) {
    std::vector<std::string> args = all;
    // -C is recognised only as the very first argument with a value after it; the working folder
    // changes before any Session is built.
    if (args.size() >= 2 && args[0] == "-C") {
        std::error_code ec;
        std::filesystem::current_path(args[1], ec);
        if (ec) {
            error("cannot change to " + args[1] + ": " + ec.message());
            return kUsage;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << kToolHelp;
        return kUsage;
    }
    // Tool help is recognised only as the first argument left after -C.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kToolHelp;
        return kDone;
    }
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    auto help = kCommandHelp.find(command);
    if (help == kCommandHelp.end()) return usage("unknown command \"" + command + "\"");
    // --help anywhere after the command, even where a value would stand, shows that command's help
    // and exits with kDone.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        std::cout << help->second;
        return kDone;
    }
    static const std::map<std::string, int (*)(Session&, const std::vector<std::string>&)> commands = {
        {"list", cmdList}, {"show", cmdShow},     {"export", cmdExport}, {"import", cmdImport},
        {"add", cmdAdd},   {"delete", cmdDelete}, {"config", cmdConfig}, {"check", cmdCheck}};
    // The Session is built only here, after every help and usage path, so those paths never read
    // the settings.
    Session session;
    return commands.at(command)(session, rest);
}

} // namespace qm::cli
