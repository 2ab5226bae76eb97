#include "Cli.h"

#include "TextUtil.h"

#include <iostream>

namespace qm::cli {

void error(const std::string& text) {
    std::cerr << "quillmark-cli: " << text << "\n";
}

int usage(const std::string& text) {
    error(text);
    std::cerr << "Try 'quillmark-cli --help'.\n";
    return kUsage;
}

std::string indent(std::string text) {
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 3)
        text.replace(p, 1, "\n  ");
    return text;
}

int noArguments(const Args& args) {
    return args.empty() ? kDone : usage("this command takes no arguments");
}

LoadReport Session::load() {
    LoadReport report = db_.loadDatabase();
    if (!report.complete()) {
        error("the database " + report.fileName + " could not be read completely:\n  " + indent(report.summary()));
        if (std::string backup = db_.pendingBackupName(); !backup.empty())
            error("the next save keeps the original as " + backup);
    }
    return report;
}

int Session::save() {
    SaveResult saved = db_.saveDatabase();
    if (!saved.backupPath.empty()) error("kept the original database as " + saved.backupPath);
    if (!saved.ok) {
        error("could not save " + saved.fileName + ": " + saved.error);
        return kUnreadable;
    }
    return kDone;
}

int checkProfileArgs(const Args& args) {
    if (args.size() == 2 && args[0] == "--slot") return isWholeNumber(args[1]) ? kDone : usage("--slot needs a number");
    if (args.size() != 1 || args[0] == "--slot") return usage("expected NAME or --slot N");
    return kDone;
}

std::optional<std::int32_t> findProfile(Session& s, const Args& args, int& code) {
    if (args[0] == "--slot") {
        std::int32_t slot = parseLeadingInt(args[1]);
        if (slot < 0 || slot >= s.table().capacity() || s.table().isFreeSlot(slot)) {
            error("no profile in slot " + args[1]);
            code = kRefused;
            return std::nullopt;
        }
        return slot;
    }
    for (const auto& entry : s.table().nameList())
        if (entry.name == args[0]) return entry.slot;
    error("no profile named \"" + args[0] + "\"");
    code = kRefused;
    return std::nullopt;
}

} // namespace qm::cli
