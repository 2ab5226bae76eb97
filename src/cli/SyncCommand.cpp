// SPDX-License-Identifier: GPL-3.0-or-later
// sync: this machine's changes published to the sync folder, every other machine's merged.
#include "cli/Cli.h"

#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

int loadAndSync(Context& ctx, SyncReport& r) {
    ctx.load(); // not loadForChange: the merge is the command's own, and what it did is told
    if (ctx.workspace.needsPassphrase()) return kUnreadable;
    r = ctx.workspace.sync();
    for (const std::string& note : r.notes)
        ctx.error(printable(note));
    if (!r.status.ok()) return ctx.fail(r.status);
    return ctx.report(r.save);
}

namespace {

int run(Context& ctx, const Args&) {
    Workspace& w = ctx.workspace;
    if (w.syncFolder().empty())
        return ctx.fail(Status::failure(Fault::Refused, "no sync folder is set; quillmark-cli config SyncFolder PATH "
                                                        "sets one"));
    SyncReport r;
    if (int merged = loadAndSync(ctx, r); merged != kDone) return merged;
    ctx.out << syncSummaryOf(r) << '\n';
    for (const std::string& line : r.arrivedLines)
        ctx.out << "  " << printable(line) << '\n';
    if (r.lines > r.arrivedLines.size()) ctx.out << "  ... and " << r.lines - r.arrivedLines.size() << " more\n";
    // What was read is merged; a feed, or changes of one, that could not be (named in the notes) is no success.
    return r.feedsNotRead > 0 ? kRefused : kDone;
}

} // namespace

extern const Command kSyncCommand = {
    "sync",
    "sync",
    "merge the sync folder's changes and publish this machine's",
    "Publishes the changes of this machine that its feed in the sync folder (the setting SyncFolder) does not\n"
    "hold yet, merges every change of the other machines' feeds that is not merged yet, saves, and says what\n"
    "arrived. Every command that reads profiles merges first, every command that changes one publishes after;\n"
    "this one does both at once. Nothing is ever resolved by hand: scores made on two machines all count, a\n"
    "fact takes its latest value, and the journal keeps every change of every machine. A feed that cannot be\n"
    "read, or a change of one that is not taken (a value no one could have typed here, a time or number out of\n"
    "range), is named on standard error with why; the rest is merged, and the exit status is 1.\n",
    {},
    alwaysWrites,
    noArguments,
    run};

} // namespace qm::cli
