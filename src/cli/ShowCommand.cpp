// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "contacts/ExportFields.h"
#include "model/SheetText.h"

#include <ostream>

namespace qm::cli {

namespace {
int run(Context& ctx, const Args& args) {
    const int loaded = ctx.loadForReading();
    if (ctx.workspace.needsPassphrase()) return loaded; // sealed and not opened, as the load said: nothing to find
    Expected<std::int32_t> slot = findProfile(ctx.workspace, args);
    if (!slot.ok()) {
        const int code = ctx.fail(slot.status());
        return loaded != kDone ? loaded : code;
    }
    ProfileRecord r = ctx.workspace.table().getProfile(*slot);
    ctx.out << "{\"slot\": " << *slot << ", \"general\": " << jsonString(generalText(r, today()))
            << ", \"academic\": " << jsonString(academicText(r))
            << ", \"maintained\": " << jsonString(maintainedText(r))
            << ", \"psychology\": " << jsonString(psychologyText(r)) << "}\n";
    return loaded;
}
const Option kOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"}};

} // namespace

extern const Command kShowCommand = {
    "show",
    "show NAME | show --slot N",
    "the four sheet texts as JSON",
    "Prints {\"slot\", \"general\", \"academic\", \"maintained\", \"psychology\"}: the sheet's four texts as the main "
    "window shows them.\n",
    kOptions,
    neverWrites,
    checkProfileArgs,
    run};

} // namespace qm::cli
