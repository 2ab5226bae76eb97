#include "Cli.h"

#include "Passphrase.h"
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

bool Session::lock() {
    DatabaseLock::Result locked = db_.lockDatabase();
    if (locked.busy) {
        error(locked.error + "; try again when it has finished");
        return false;
    }
    return true; // a folder where no lock can be made: the save will say whether it can write there
}

int Session::loadForReading() {
    return load().complete() ? kDone : kUnreadable;
}

LoadReport Session::load() {
    LoadReport report = db_.loadDatabase();
    if (report.locked && !db_.sealKey()) {
        // Sealed: opened with the passphrase, then read again.
        std::string error;
        std::optional<std::string> passphrase =
            readPassphrase("Passphrase for " + report.fileName + ": ", passphraseFd_, false, error);
        if (passphrase && db_.unlock(*passphrase, error)) {
            report = db_.loadDatabase();
        } else {
            report.problems = {"the database could not be opened: " + error};
        }
    }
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
    if (args.size() == 2 && args[0] == "--slot") {
        std::optional<std::int32_t> slot = parseStrictInt(args[1]);
        return slot && *slot >= 0 ? kDone : usage("--slot needs a slot number from 0 to 2147483647");
    }
    if (args.size() != 1 || args[0] == "--slot") return usage("expected NAME or --slot N");
    return kDone;
}

std::optional<std::int32_t> findProfile(Session& s, const Args& args, int& code) {
    if (args[0] == "--slot") {
        std::int32_t slot = *parseStrictInt(args[1]);
        if (slot < 0 || slot >= s.table().capacity() || s.table().isFreeSlot(slot)) {
            error("no profile in slot " + args[1]);
            code = kRefused;
            return std::nullopt;
        }
        return slot;
    }
    for (const auto& entry : s.table().nameList())
        if (entry.name == args[0]) return entry.slot;
    error("no profile named \"" + printable(args[0]) + "\"");
    code = kRefused;
    return std::nullopt;
}

} // namespace qm::cli
