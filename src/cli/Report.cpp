// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include "cli/Passphrase.h"
#include "model/ListOrder.h"
#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

Progress::Progress(const Context& ctx, std::string verb, std::size_t total)
    : ctx_(ctx), verb_(std::move(verb)), total_(total), started_(std::chrono::steady_clock::now()), shown_(started_) {}

void Progress::step(std::size_t done) {
    if (!ctx_.progress || (done & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    // Only work of more than a moment shows progress, and then four times a second.
    if (now - started_ < std::chrono::seconds(1) || (showing_ && now - shown_ < std::chrono::milliseconds(250))) return;
    ctx_.err << "\r" << verb_ << " " << done;
    if (total_ > 0) ctx_.err << " of " << total_;
    ctx_.err << std::flush;
    showing_ = true;
    shown_ = now;
}

void Progress::finish() {
    if (showing_) ctx_.err << "\r\x1b[K" << std::flush;
    showing_ = false;
}

int exitCodeFor(Fault kind) {
    switch (kind) {
    case Fault::None:
        return kDone;
    case Fault::NotFound:
    case Fault::Duplicate:
    case Fault::Full:
    case Fault::Busy:
    case Fault::Refused:
        return kRefused;
    case Fault::Invalid:
        return kUsage;
    case Fault::Unreadable:
    case Fault::WriteFailed:
        return kUnreadable;
    }
    return kUnreadable;
}

void Streams::error(const std::string& text) const {
    err << "quillmark-cli: " << text << "\n";
}

int Context::fail(const Status& status) const {
    error(status.message());
    return exitCodeFor(status.kind());
}

int usage(const Streams& io, const std::string& text) {
    io.error(text);
    io.err << "Try 'quillmark-cli --help'.\n";
    return kUsage;
}

std::string indent(std::string text) {
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 3)
        text.replace(p, 1, "\n  ");
    return text;
}

int noArguments(const Streams& io, const Args& args) {
    return args.positional.empty() ? kDone : usage(io, "this command takes no arguments");
}

LoadReport Context::load() {
    LoadReport report = workspace.open();
    if (workspace.needsPassphrase()) {
        // Sealed: opened with the passphrase, then read again.
        Expected<std::string> passphrase =
            readPassphrase("Passphrase for " + report.fileName + ": ", passphraseFd, false);
        Status opened = passphrase.ok() ? workspace.unlock(*passphrase) : passphrase.status();
        if (!opened.ok()) {
            // Nothing of it was read: one line with the reason, rather than a list of what could not be read.
            report.problems = {"the database could not be opened: " + opened.message()};
            error("the database " + printable(report.fileName) +
                  " could not be opened: " + printable(opened.message()));
            return report;
        }
        report = workspace.open();
    }
    if (!report.complete()) {
        error("the database " + printable(report.fileName) + " could not be read completely:\n  " +
              indent(report.summary()));
        if (std::string backup = workspace.database().pendingBackupName(); !backup.empty())
            error("the next save keeps the original as " + printable(backup));
    }
    return report;
}

void Context::mergeSyncFolder() {
    if (workspace.needsPassphrase() || workspace.syncFolder().empty() || !workspace.syncFolderChanged()) return;
    // A reader merges only when no one else writes: the program that holds the database merges it itself.
    if (!workspace.database().holdsLock() && !workspace.lock(std::chrono::milliseconds(0)).ok()) return;
    const SyncReport merged = workspace.sync();
    for (const std::string& note : merged.notes)
        error(printable(note));
    if (!merged.status.ok())
        error("the sync folder was not merged: " + printable(merged.status.message()));
    else if (!merged.save.ok())
        error("the sync folder's changes could not be saved: " + printable(merged.save.status.message()));
    // What the command does next is told on its own; this was the merge's.
}

int Context::loadForReading() {
    const bool complete = load().complete();
    if (complete) mergeSyncFolder();
    return complete ? kDone : kUnreadable;
}

int Context::loadForChange() {
    load();
    if (workspace.needsPassphrase()) return kUnreadable;
    mergeSyncFolder();
    return kDone;
}

int Context::save(bool* written) {
    return report(workspace.save(), written);
}

int Context::report(const SaveResult& saved, bool* written) {
    if (written) *written = saved.ok();
    if (!saved.backupPath.empty()) error("kept the original database as " + printable(saved.backupPath));
    if (!saved.ok()) {
        error("could not save " + printable(saved.fileName) + ": " + saved.status.message());
        return kUnreadable;
    }
    if (!saved.journal.ok()) {
        error(printable(saved.journal.message()));
        return kUnreadable;
    }
    // Saved here, but not given to the other machines: told, and not a success.
    if (!workspace.syncStatus().ok()) {
        error("saved, but not published to the sync folder: " + printable(workspace.syncStatus().message()));
        return kUnreadable;
    }
    return kDone;
}

int checkProfileArgs(const Streams& io, const Args& args) {
    if (args.has("slot")) {
        if (!args.positional.empty()) return usage(io, "expected NAME or --slot N, not both");
        std::optional<std::int32_t> slot = parseStrictInt(args.value("slot"));
        return slot && *slot >= 0 ? kDone : usage(io, "--slot needs a slot number from 0 to 2147483647");
    }
    if (args.positional.size() != 1) return usage(io, "expected NAME or --slot N");
    return kDone;
}

Expected<std::int32_t> findProfile(const Workspace& workspace, const Args& args) {
    const ProfileTable& table = workspace.table();
    if (args.has("slot")) {
        std::int32_t slot = *parseStrictInt(args.value("slot"));
        if (slot < 0 || slot >= table.capacity() || table.isFreeSlot(slot))
            return Status::failure(Fault::NotFound, "no profile in slot " + args.value("slot"));
        return slot;
    }
    const std::string& name = args.positional[0];
    const std::vector<ProfileTable::NameEntry> names = table.nameList();
    for (const auto& entry : names)
        if (entry.name == name) return entry.slot;
    // A name typed in another case is not taken (another profile may hold it so), but offered when it is one.
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const auto& entry : names)
        shown.push_back(entry.name);
    return Status::failure(Fault::NotFound, "no profile named \"" + printable(name) + "\"" + didYouMean(name, shown));
}

std::string didYouMean(std::string_view name, const std::vector<std::string>& names) {
    const std::string folded = caseSetAside(name);
    const std::string* alike = nullptr;
    for (const std::string& n : names) {
        if (caseSetAside(n) != folded || (alike && *alike == n)) continue;
        if (alike) return {}; // two names alike: neither is offered
        alike = &n;
    }
    return alike ? "; did you mean \"" + printable(*alike) + "\"?" : std::string();
}

} // namespace qm::cli
