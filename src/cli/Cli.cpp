#include "cli/Cli.h"

#include "io/InstanceGuard.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace qm::cli {

namespace {

// clang-format off
const Command* const kCommands[] = {
    &kListCommand, &kShowCommand, &kExportCommand, &kImportCommand, &kAddCommand, &kDeleteCommand,
    &kConfigCommand, &kCheckCommand, &kSealCommand, &kUnsealCommand,
#ifdef QM_CLI_PRINT
    &kPrintCommand, // only where the tool is built with the program's printout
#endif
};
// clang-format on

std::string toolHelp() {
    std::string text = "usage: quillmark-cli [-C DIR] COMMAND [ARGS]\n\n"
                       "Works on the Quillmark database in the current folder (or DIR) with the program's own "
                       "settings.\n\ncommands:\n";
    for (const Command* c : kCommands) {
        std::string synopsis(c->synopsis);
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 2, 31), ' ');
        text += "  " + synopsis + std::string(c->summary) + "\n";
    }
    return text + "\nNAME is a display name: first names, one blank, last name.\n"
                  "exit codes: 0 done, 1 not found or refused, 2 usage error, 3 unreadable database or failed save.\n"
                  "A sealed database asks for its passphrase on the terminal; --passphrase-fd N reads it from\n"
                  "file descriptor N instead.\n"
                  "'quillmark-cli COMMAND --help' describes one command.\n";
}

bool refuseWhileProgramRuns(const Streams& ctx) {
    // The program holds the database's lock while it runs; this tells it at once instead of after a wait.
    if (!InstanceGuard::otherInstanceRunning()) return false;
    ctx.error("Quillmark is running; close it first, or it would overwrite this change at its next save");
    return true;
}

// What was printed must have reached its destination: a full disk or a closed pipe is a failure.
int checkOutput(const Streams& ctx, int code) {
    ctx.out.flush();
    const bool written = ctx.out.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written) return code;
    ctx.error("the output could not be written completely");
    return code == kDone ? kUnreadable : code;
}

} // namespace

int run(const Args& all, std::ostream& out, std::ostream& err, std::unique_ptr<WritableSettings> settings) {
    Args args = all;
    const Streams early{out, err};
    // --passphrase-fd N, wherever it stands: where a sealed database's passphrase is read from.
    std::optional<int> passphraseFd;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it != "--passphrase-fd") continue;
        std::optional<std::int32_t> fd = it + 1 != args.end() ? parseStrictInt(*(it + 1)) : std::nullopt;
        if (!fd || *fd < 0) return usage(early, "--passphrase-fd needs a file descriptor number");
        passphraseFd = *fd;
        args.erase(it, it + 2);
        break;
    }
    if (args.size() >= 2 && args[0] == "-C") {
        std::error_code ec;
        std::filesystem::current_path(args[1], ec);
        if (ec) {
            early.error("cannot change to " + printable(args[1]) + ": " + ec.message());
            return kUsage;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        err << toolHelp();
        return kUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << toolHelp();
        return checkOutput(early, kDone);
    }
    auto found =
        std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command* c) { return c->name == args[0]; });
    if (found == std::end(kCommands)) return usage(early, "unknown command \"" + printable(args[0]) + "\"");
    const Command& command = **found;
    Args rest(args.begin() + 1, args.end());
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        out << "usage: quillmark-cli " << command.synopsis << "\n" << command.help;
        return checkOutput(early, kDone);
    }
    if (int code = command.check(early, rest); code != kDone) return code;
    if (command.writes(rest) && refuseWhileProgramRuns(early)) return kRefused;

    Workspace workspace(std::move(settings), command.capacityFor ? command.capacityFor(rest) : 0);
    Context ctx{{out, err}, workspace, passphraseFd};
    if (std::string reason = workspace.settings().unreadableReason(); !reason.empty()) {
        // They say which file the database is and how it is stored: without them nothing can be read right.
        ctx.error("the settings cannot be read: " + reason);
        return kUnreadable;
    }
    if (command.writes(rest)) {
        if (Status locked = workspace.lock(); !locked.ok()) {
            ctx.error(locked.message() + "; try again when it has finished");
            return kRefused;
        }
    }
    return checkOutput(ctx, command.run(ctx, rest));
}

int run(const Args& args) {
    // A save cut off by the file-size limit then fails with a message and leaves no temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    return run(args, std::cout, std::cerr);
}

} // namespace qm::cli
