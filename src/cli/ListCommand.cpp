// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {
int run(Context& ctx, const Args&) {
    int code = ctx.loadForReading(); // what could be read is listed; the exit code tells it was not all
    for (const auto& entry : ctx.workspace.table().nameList())
        ctx.out << entry.slot << '\t' << printable(entry.name) << '\n';
    return code;
}
} // namespace

extern const Command kListCommand = {
    "list",
    "list",
    "one line per profile: slot, a tab, the display name",
    "Prints one line per used slot, in slot order: the slot number, a tab and the display name.\n",
    {},
    neverWrites,
    noArguments,
    run};

} // namespace qm::cli
