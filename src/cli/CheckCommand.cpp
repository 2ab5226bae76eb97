// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {
// Loads through the context, prints one line per fact from the load report, and returns kDone only
// when the report is complete, otherwise kUnreadable (3).
int run(Context& ctx, const Args&) {
    LoadReport report = ctx.load();
    ctx.out << "database: " << printable(report.fileName) << (report.fileFound ? "" : " (absent)") << '\n';
    ctx.out << "profiles read: " << report.recordsRead << '\n';
    ctx.out << "capacity: " << ctx.workspace.table().capacity() << '\n';
    std::string form = report.gzip ? "gzip" : "plain";
    // A gzip file of scrambled text reads "gzip of scrambled text", a plain scrambled one "plain
    // scrambled".
    if (report.scrambled) form += report.gzip ? " of scrambled text" : " scrambled";
    // A sealed file that stayed locked replaces the whole form with "sealed (not opened)"; an
    // opened one keeps it after "sealed: ".
    if (report.sealed) form = report.locked ? "sealed (not opened)" : "sealed: " + form;
    ctx.out << "stored form: " << form << '\n';
    if (report.complete()) {
        ctx.out << "problems: none\n";
        return kDone;
    }
    ctx.out << "problems:\n  " << indent(report.summary()) << '\n';
    return kUnreadable;
}
} // namespace

// The command takes no options, never takes the lock, and rejects any positional argument before
// anything is loaded.
extern const Command kCheckCommand = {
    "check",
    "check",
    "reports profiles read, capacity, stored form and every problem; never writes",
    "Loads the database and reports the profiles read, the capacity, the stored form and every problem. Exits with 3 "
    "when the file could not be read completely. Never writes.\n",
    {},
    neverWrites,
    noArguments,
    run};

} // namespace qm::cli
