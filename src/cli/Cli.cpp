// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include "cli/Passphrase.h"
#include "io/InstanceGuard.h"
#include "model/TextUtil.h"
#include "settings/SettingsStore.h"
#include "workspace/DataFolder.h"

#include <QCommandLineParser>
#include <algorithm>
#include <csignal>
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
    &kConfigCommand, &kCheckCommand, &kSealCommand, &kUnsealCommand, &kJournalCommand, &kNoteCommand, &kScoreCommand,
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

// Arguments are bytes; Qt's parser works on text. Each byte is carried as the character of the same
// number, so that a name that is not UTF-8 comes back exactly as it was typed.
QString carried(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string bytesOf(const QString& text) {
    return text.toLatin1().toStdString();
}
// A negative number is a value ("config Crypt -1"), never an option: marked so that the parser leaves it.
constexpr char16_t kNumberMark = 0xE000;
bool isNegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           std::all_of(arg.begin() + 1, arg.end(), [](char c) { return c >= '0' && c <= '9'; });
}
QStringList toParse(const CommandLine& line) {
    QStringList list{QStringLiteral("quillmark-cli")};
    bool ended = false;
    for (const std::string& arg : line) {
        list << (!ended && isNegativeNumber(arg) ? QString(QChar(kNumberMark)) + carried(arg) : carried(arg));
        ended = ended || arg == "--";
    }
    return list;
}
std::string unmarked(const QString& arg) {
    return bytesOf(arg.startsWith(QChar(kNumberMark)) ? arg.mid(1) : arg);
}

QCommandLineOption qtOption(const Option& o) {
    QStringList names{QString::fromLatin1(o.name.data(), static_cast<qsizetype>(o.name.size()))};
    if (o.name == "version") names.prepend(QStringLiteral("V"));
    if (o.name == "help") names.prepend(QStringLiteral("h"));
    QCommandLineOption option(names);
    if (!o.valueName.empty())
        option.setValueName(QString::fromLatin1(o.valueName.data(), static_cast<qsizetype>(o.valueName.size())));
    return option;
}

const Command* findCommand(std::string_view name) {
    for (const Command* c : kCommands)
        if (c->name == name) return c;
    return nullptr;
}

std::string optionsText(std::span<const Option> options) {
    std::string text;
    for (const Option& o : options) {
        std::string left = (o.name.size() == 1 ? "-" : "--") + std::string(o.name);
        if (!o.valueName.empty()) left += " " + std::string(o.valueName);
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        text += "  " + left + std::string(o.help) + "\n";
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
Status readPassphraseFd(const QCommandLineParser& parser, std::optional<int>& fd) {
    if (!parser.isSet(QStringLiteral("passphrase-fd"))) return {};
    std::optional<std::int32_t> number = parseStrictInt(bytesOf(parser.value(QStringLiteral("passphrase-fd"))));
    if (!number || *number < 0) return Status::failure(Fault::Invalid, "--passphrase-fd needs a file descriptor number");
    fd = *number;
    return {};
}

Expected<GlobalLine> parseGlobal(const CommandLine& line) {
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    for (const Option& o : kGlobalOptions)
        parser.addOption(qtOption(o));
    if (!parser.parse(toParse(line))) return Status::failure(Fault::Invalid, bytesOf(parser.errorText()));
    GlobalLine g;
    if (parser.isSet(QStringLiteral("C"))) g.folder = bytesOf(parser.value(QStringLiteral("C")));
    if (Status fd = readPassphraseFd(parser, g.passphraseFd); !fd.ok()) return fd;
    g.version = parser.isSet(QStringLiteral("version"));
    g.help = parser.isSet(QStringLiteral("help"));
    for (const QString& arg : parser.positionalArguments())
        g.rest.push_back(unmarked(arg));
    return g;
}

struct CommandArgs {
    Args args;
    bool help = false;
    std::optional<int> passphraseFd;
};

Expected<CommandArgs> parseCommand(const Command& command, const std::vector<std::string>& rest) {
    QCommandLineParser parser;
    for (const Option& o : command.options)
        parser.addOption(qtOption(o));
    parser.addOption(qtOption(kGlobalOptions[1])); // --passphrase-fd, wherever it stands
    parser.addOption(qtOption(kGlobalOptions[3])); // -h, --help
    if (!parser.parse(toParse(std::vector<std::string>(rest.begin() + 1, rest.end()))))
        return Status::failure(Fault::Invalid, std::string(command.name) + ": " + bytesOf(parser.errorText()));
    CommandArgs c;
    c.help = parser.isSet(QStringLiteral("help"));
    if (Status fd = readPassphraseFd(parser, c.passphraseFd); !fd.ok()) return fd;
    for (const Option& o : command.options) {
        const QString name = QString::fromLatin1(o.name.data(), static_cast<qsizetype>(o.name.size()));
        if (parser.isSet(name)) c.args.options[std::string(o.name)] = unmarked(parser.value(name));
    }
    for (const QString& arg : parser.positionalArguments())
        c.args.positional.push_back(unmarked(arg));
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

} // namespace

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
                       "names, else in the current folder; when that has no database but the desktop's folder\n"
                       "(~/.local/share/Quillmark) has one, in that one (and it says so).\n\ncommands:\n";
    for (const Command* c : kCommands) {
        std::string synopsis(c->synopsis);
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 2, 31), ' ');
        text += "  " + synopsis + std::string(c->summary) + "\n";
    }
    return text + "\noptions:\n" + optionsText(kGlobalOptions) +
           "\nNAME is a display name: first names, one blank, last name. '--' ends the options.\n"
           "exit codes: 0 done, 1 not found or refused, 2 usage error, 3 unreadable database, failed save or output.\n"
           "A sealed database asks for its passphrase on the terminal, or reads it with --passphrase-fd.\n";
}

std::string commandHelp(const Command& command) {
    std::string text = "usage: quillmark-cli " + std::string(command.synopsis) + "\n" + std::string(command.help);
    if (!command.options.empty()) text += "\noptions:\n" + optionsText(command.options);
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

    // Where the database is: -C, else QUILLMARK_DIR, else here, else the desktop's folder when only it has one.
    if (global->folder) {
        std::error_code ec;
        std::filesystem::current_path(*global->folder, ec);
        if (ec) {
            io.error("cannot change to " + printable(*global->folder) + ": " + ec.message());
            return kUsage;
        }
    } else {
        Expected<std::optional<std::filesystem::path>> chosen = enterChosenFolder();
        if (!chosen.ok()) return usage(io, printable(chosen.message()));
        if (!*chosen) {
            const std::string name = databaseFileName(*settings);
            if (auto desktop = enterDesktopFolderIfOnlyThere(name))
                io.error("no " + printable(name) + " here: using the desktop's database in " +
                         printable(desktop->string()) + " ('-C .' works here instead)");
        }
    }

    const std::int32_t capacity = command->capacityFor ? command->capacityFor(*settings, args) : 0;
    Workspace workspace(std::move(settings), capacity);
    Context ctx{{out, err}, workspace, parsed->passphraseFd ? parsed->passphraseFd : global->passphraseFd};
    ctx.progress = &err == &std::cerr && standardErrorIsTerminal();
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
    // A save cut off by the file-size limit then fails with a message and leaves no temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    return run(line, std::cout, std::cerr);
}

} // namespace qm::cli
