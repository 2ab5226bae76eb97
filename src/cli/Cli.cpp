// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include "cli/Passphrase.h"
#include "io/InstanceGuard.h"
#include "model/TextUtil.h"
#include "settings/SettingsStore.h"
#include "workspace/DataFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#ifndef QM_VERSION
#define QM_VERSION "0.1"
#endif

namespace qm::cli {

namespace {

// clang-format off
const Command* const kCommands[] = {
    &kListCommand, &kShowCommand, &kExportCommand, &kImportCommand, &kAddCommand, &kDeleteCommand,
    &kConfigCommand, &kCheckCommand, &kSealCommand, &kUnsealCommand, &kJournalCommand, &kSearchCommand, &kNoteCommand,
    &kScoreCommand, &kBriefCommand, &kDueCommand,
    &kUndoCommand, &kDeletedCommand, &kRestoreCommand, &kSyncCommand,
#ifdef QM_CLI_PRINT
    &kPrintCommand, // only where the tool is built with the program's printout
#endif
};
// clang-format on

constexpr Option kGlobalOptions[] = {
    {"C", "DIR", "work in DIR instead of the current folder (and never in the desktop's folder)"},
    {"passphrase-fd", "N", "read a sealed database's passphrase from file descriptor N (one line)"},
    {"version", "", "print the version and exit (also -V)"},
    {"help", "", "print this help and exit (also -h); 'COMMAND --help' describes one command"},
};

// A negative number is a value ("config Crypt -1"), never an option.
bool isNegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           std::all_of(arg.begin() + 1, arg.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A command line read as bytes, so that a name that is not UTF-8 comes back exactly as it was typed: long
// options ("--name", "--name=value", "--name value"), short ones ("-C DIR", "-CDIR", "-hV"), "--" ending the
// options, and the rest positional. The messages are those the tool has always given.
struct ParsedLine {
    std::map<std::string, std::string, std::less<>> values; // every option given, by its long name
    std::vector<std::string> positional;
    std::string error;
    bool isSet(std::string_view name) const { return values.find(name) != values.end(); }
};

const Option* optionNamed(std::span<const Option> options, std::string_view name) {
    for (const Option& o : options)
        if (o.name == name || (name == "V" && o.name == "version") || (name == "h" && o.name == "help")) return &o;
    return nullptr;
}

// `positionalEnds`: the first positional argument ends the options (the global part, before the command).
ParsedLine parseLine(const std::vector<std::string>& args, std::span<const Option> options, bool positionalEnds) {
    ParsedLine line;
    std::vector<std::string> unknown;
    bool ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (ended || arg.size() < 2 || arg[0] != '-' || isNegativeNumber(arg)) {
            line.positional.push_back(arg);
            ended = ended || positionalEnds;
            continue;
        }
        if (arg == "--") {
            ended = true;
            continue;
        }
        auto valueAfter = [&](const std::string& shown, std::string& value) {
            if (i + 1 >= args.size()) {
                if (line.error.empty()) line.error = "Missing value after '" + shown + "'.";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const Option* o = optionNamed(options, name);
            if (!o) {
                unknown.push_back(name);
                continue;
            }
            std::string value;
            if (o->valueName.empty()) {
                if (equals != std::string::npos && line.error.empty())
                    line.error = "Unexpected value after '" + arg.substr(0, equals) + "'.";
            } else if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (!valueAfter(arg, value)) {
                continue;
            }
            line.values[std::string(o->name)] = value;
            continue;
        }
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const std::string name(1, arg[at]);
            const Option* o = optionNamed(options, name);
            if (!o) {
                unknown.push_back(name);
                continue;
            }
            std::string value;
            if (!o->valueName.empty()) {
                if (at + 1 < arg.size())
                    value = arg.substr(at + 1);
                else if (!valueAfter("-" + name, value))
                    break;
                line.values[std::string(o->name)] = value;
                break;
            }
            line.values[std::string(o->name)] = value;
        }
    }
    if (!unknown.empty()) {
        if (unknown.size() == 1) {
            line.error = "Unknown option '" + unknown.front() + "'.";
        } else {
            line.error = "Unknown options: ";
            for (std::size_t k = 0; k < unknown.size(); ++k)
                line.error += (k ? ", " : "") + unknown[k];
            line.error += ".";
        }
    }
    return line;
}

const Command* findCommand(std::string_view name) {
    for (const Command* c : kCommands)
        if (c->name == name) return c;
    return nullptr;
}

// The column where the help's descriptions start: of the commands and the tool's options, and of a command's
// options.
constexpr std::size_t kSummaryColumn = 33;
constexpr std::size_t kOptionColumn = 24;

// One line of a list in the help: the left part indented, its text from `column` on. A left part that leaves
// no room has its text on the next line, so that every text of the list starts at one column.
std::string listLine(std::string_view left, std::string_view text, std::size_t column) {
    std::string line = "  " + std::string(left);
    if (line.size() + 2 > column)
        line += "\n" + std::string(column, ' ');
    else
        line.resize(column, ' ');
    return line + std::string(text) + "\n";
}

std::string optionsText(std::span<const Option> options, std::size_t column) {
    std::string text;
    for (const Option& o : options) {
        std::string left = (o.name.size() == 1 ? "-" : "--") + std::string(o.name);
        if (!o.valueName.empty()) left += " " + std::string(o.valueName);
        text += listLine(left, o.help, column);
    }
    return text;
}

// The command line's global part: options, then the command and its own arguments.
struct GlobalLine {
    std::optional<std::string> folder;
    std::optional<int> passphraseFd;
    bool version = false, help = false;
    std::vector<std::string> rest; // the command and its arguments
};

// --passphrase-fd N as the parser found it (before or after the command): unset, or a descriptor number.
Status readPassphraseFd(const ParsedLine& parsed, std::optional<int>& fd) {
    const auto given = parsed.values.find(std::string_view("passphrase-fd"));
    if (given == parsed.values.end()) return {};
    std::optional<std::int32_t> number = parseStrictInt(given->second);
    if (!number || *number < 0)
        return Status::failure(Fault::Invalid, "--passphrase-fd needs a file descriptor number");
    fd = *number;
    return {};
}

Expected<GlobalLine> parseGlobal(const CommandLine& line) {
    const ParsedLine parsed = parseLine(std::vector<std::string>(line.begin(), line.end()), kGlobalOptions, true);
    if (!parsed.error.empty()) return Status::failure(Fault::Invalid, parsed.error);
    GlobalLine g;
    if (parsed.isSet("C")) g.folder = parsed.values.find(std::string_view("C"))->second;
    if (Status fd = readPassphraseFd(parsed, g.passphraseFd); !fd.ok()) return fd;
    g.version = parsed.isSet("version");
    g.help = parsed.isSet("help");
    g.rest = parsed.positional;
    return g;
}

struct CommandArgs {
    Args args;
    bool help = false;
    std::optional<int> passphraseFd;
};

Expected<CommandArgs> parseCommand(const Command& command, const std::vector<std::string>& rest) {
    std::vector<Option> options(command.options.begin(), command.options.end());
    options.push_back(kGlobalOptions[1]); // --passphrase-fd, wherever it stands
    options.push_back(kGlobalOptions[3]); // -h, --help
    const ParsedLine parsed = parseLine(std::vector<std::string>(rest.begin() + 1, rest.end()), options, false);
    if (!parsed.error.empty()) return Status::failure(Fault::Invalid, std::string(command.name) + ": " + parsed.error);
    CommandArgs c;
    c.help = parsed.isSet("help");
    if (Status fd = readPassphraseFd(parsed, c.passphraseFd); !fd.ok()) return fd;
    for (const Option& o : command.options)
        if (auto given = parsed.values.find(o.name); given != parsed.values.end())
            c.args.options[std::string(o.name)] = given->second;
    c.args.positional = parsed.positional;
    return c;
}

// What was printed must have reached its destination: a full disk or a closed pipe is a failure.
int checkOutput(const Streams& io, int code) {
    io.out.flush();
    const bool written = io.out.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written) return code;
    io.error("the output could not be written completely");
    return code == kDone ? kUnreadable : code;
}

} // namespace

// The database's lock for a command that writes. Held by the running program, it is refused at once; held
// by another quillmark-cli, it is waited for as long as such a command takes at most.
Status lockForWriting(Workspace& workspace) {
    if (Status now = workspace.lock(std::chrono::milliseconds(0)); now.kind() != Fault::Busy) return now;
    if (InstanceGuard::otherInstanceRunning())
        return Status::failure(Fault::Busy, "the database " + printable(workspace.databaseName()) +
                                                " is in use by Quillmark; close it first, or it would overwrite "
                                                "this change at its next save");
    Status waited = workspace.lock();
    if (waited.ok()) return waited;
    return Status::failure(Fault::Busy, printable(waited.message()) + "; try again when it has finished");
}

std::span<const Command* const> commands() {
    return kCommands;
}

std::span<const Option> globalOptions() {
    return kGlobalOptions;
}

std::string versionText() {
    return std::string("quillmark-cli ") + QM_VERSION;
}

std::string toolHelp() {
    std::string text = "usage: quillmark-cli [-C DIR] [--passphrase-fd N] COMMAND [ARGS]\n"
                       "       quillmark-cli help [COMMAND] | --version\n\n"
                       "Works on the Quillmark database with the program's own settings: in the folder QUILLMARK_DIR\n"
                       "names, else in the current folder; when that has no database and the desktop's folder\n"
                       "(~/.local/share/Quillmark) exists, in that one (and it says so).\n\ncommands:\n";
    for (const Command* c : kCommands)
        text += listLine(c->synopsis, c->summary, kSummaryColumn);
    return text + "\noptions:\n" + optionsText(kGlobalOptions, kSummaryColumn) +
           "\nNAME is a display name: first names, one blank, last name. '--' ends the options.\n"
           "exit codes: 0 done, 1 not found or refused, 2 usage error, 3 unreadable database, failed save or output.\n"
           "A sealed database asks for its passphrase on the terminal, or reads it with --passphrase-fd.\n";
}

std::string commandHelp(const Command& command) {
    std::string text = "usage: quillmark-cli " + std::string(command.synopsis) + "\n" + std::string(command.help);
    if (command.words) {
        const std::vector<ArgumentWord> words = command.words();
        std::size_t width = 0;
        for (const ArgumentWord& w : words)
            width = std::max(width, w.word.size());
        text += "\n" + std::string(command.wordsArgument) + " is one of:\n";
        for (const ArgumentWord& w : words)
            text += "  " + w.word + std::string(width - w.word.size() + 2, ' ') + w.meaning + "\n";
    }
    if (!command.options.empty()) text += "\noptions:\n" + optionsText(command.options, kOptionColumn);
    return text;
}

int run(const CommandLine& line, std::ostream& out, std::ostream& err, std::unique_ptr<WritableSettings> settings) {
    const Streams io{out, err};
    Expected<GlobalLine> global = parseGlobal(line);
    if (!global.ok()) return usage(io, printable(global.message()));
    if (global->version) {
        out << versionText() << "\n";
        return checkOutput(io, kDone);
    }
    std::vector<std::string>& rest = global->rest;
    if (global->help || (!rest.empty() && rest[0] == "help")) {
        const Command* about = rest.size() >= 2 ? findCommand(rest[1]) : nullptr;
        if (rest.size() >= 2 && !about) return usage(io, "unknown command \"" + printable(rest[1]) + "\"");
        out << (about ? commandHelp(*about) : toolHelp());
        return checkOutput(io, kDone);
    }
    if (rest.empty()) {
        err << toolHelp();
        return kUsage;
    }
    const Command* command = findCommand(rest[0]);
    if (!command) return usage(io, "unknown command \"" + printable(rest[0]) + "\"");
    Expected<CommandArgs> parsed = parseCommand(*command, rest);
    if (!parsed.ok()) return usage(io, printable(parsed.message()));
    if (parsed->help) {
        out << commandHelp(*command);
        return checkOutput(io, kDone);
    }
    const Args& args = parsed->args;
    if (int code = command->check(io, args); code != kDone) return code;
    if (!settings) settings = std::make_unique<SettingsStore>();

    // Where the database is: -C, else QUILLMARK_DIR, else here, else the desktop's folder when it exists.
    if (global->folder) {
        std::error_code ec;
        std::filesystem::current_path(pathOf(*global->folder), ec);
        if (ec) {
            io.error("cannot change to " + printable(*global->folder) + ": " + ec.message());
            return kUsage;
        }
    } else {
        Expected<std::optional<std::filesystem::path>> chosen = enterChosenFolder();
        if (!chosen.ok()) return usage(io, printable(chosen.message()));
        if (!*chosen) {
            const std::string name = databaseFileName(*settings);
            Expected<std::optional<std::filesystem::path>> desktop = enterDesktopFolderIfNoneHere(name);
            if (!desktop.ok()) {
                io.error(printable(desktop.message()) + " ('-C .' works here instead)");
                return exitCodeFor(desktop.kind());
            }
            if (*desktop)
                io.error("no " + printable(name) + " here: using the desktop's folder " +
                         printable((*desktop)->string()) + " ('-C .' works here instead)");
        }
    }

    const std::int32_t capacity = command->capacityFor ? command->capacityFor(*settings, args) : 0;
    Workspace workspace(std::move(settings), capacity);
    Context ctx{{out, err}, workspace, parsed->passphraseFd ? parsed->passphraseFd : global->passphraseFd};
    ctx.progress = &err == &std::cerr && standardErrorIsTerminal();
    ctx.terminal = &out == &std::cout && standardOutputIsTerminal();
    if (std::string reason = workspace.settings().unreadableReason(); !reason.empty()) {
        // They say which file the database is and how it is stored: without them nothing can be read right.
        ctx.error("the settings cannot be read: " + reason);
        return kUnreadable;
    }
    if (command->writes(args))
        if (Status locked = lockForWriting(workspace); !locked.ok()) return ctx.fail(locked);
    return checkOutput(ctx, command->run(ctx, args));
}

int run(const CommandLine& line) {
    return run(line, std::cout, std::cerr);
}

} // namespace qm::cli
