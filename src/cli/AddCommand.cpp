// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "model/TextUtil.h"
#include "workspace/Messages.h"

#include <ostream>

namespace qm::cli {

namespace {

// Both positionals must be present and non-empty, because run copies positional[0] and
// positional[1] without checking the count. A wrong count gives the usage code, while an empty
// name gives kRefused.
int check(const Streams& io, const Args& args) {
    if (args.positional.size() != 2) return usage(io, "add needs FIRST and LAST");
    if (args.positional[0].empty() || args.positional[1].empty()) {
        io.error("first names and last name must not be empty"); // refused, as the dialog refuses them
        return kRefused;
    }
    return kDone;
}

// A duplicate name returns before any save. A full table is reported, but the save still runs, and
// Full's exit code is returned only after it. On success the new slot and the shown name are
// printed, separated by a tab.
int run(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    ProfileRecord r = resetRecord();
    copyText(r.firstNames, args.positional[0]);
    copyText(r.lastName, args.positional[1]);
    Expected<std::int32_t> added = ctx.workspace.addProfile(r);
    if (added.kind() == Fault::Duplicate) {
        ctx.error(std::string(kHaltCaption) + ": " + std::string(kDuplicateNameMessage));
        return exitCodeFor(added.kind());
    }
    if (added.kind() == Fault::Full) ctx.error(std::string(kErrorCaption) + ": " + std::string(kTableFullMessage));
    // The dialog saves also when the table was full; so does the tool.
    if (int saved = ctx.save(); saved != kDone) return saved;
    // A failed save has already returned its own code, so it takes precedence over a Full outcome.
    if (!added.ok()) return exitCodeFor(added.kind());
    ctx.out << *added << '\t' << printable(shownNameOf(r)) << '\n';
    return kDone;
}

} // namespace

extern const Command kAddCommand = {
    "add",
    "add FIRST LAST",
    "adds a profile as the Add Profile dialog does, then saves",
    "Adds an empty profile with these names and saves. Empty names and names already present are refused.\n",
    {},
    alwaysWrites,
    check,
    run};

} // namespace qm::cli
