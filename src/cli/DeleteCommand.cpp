// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

namespace qm::cli {

namespace {
int run(Context& ctx, const Args& args) {
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    Expected<std::int32_t> slot = findProfile(ctx.workspace, args);
    if (!slot.ok()) return ctx.fail(slot.status());
    ctx.workspace.deleteProfile(*slot);
    return ctx.save();
}
// The option carries a value, so the slot number is the word after --slot.
const Option kOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"}};

} // namespace

// The same option table feeds the usage text, the manual page and the bash completion.
extern const Command kDeleteCommand = {"delete",
                                       "delete NAME | delete --slot N",
                                       "deletes a profile, then saves",
                                       "Deletes the profile and saves.\n",
                                       kOptions,
                                       alwaysWrites,
                                       checkProfileArgs,
                                       run};

} // namespace qm::cli
