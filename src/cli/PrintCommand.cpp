// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "cli/PdfModule.h"
#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {

const Option kOptions[] = {{"slot", "N", "the profile in slot N instead of one by NAME"},
                           {"pdf", "FILE", "the PDF file to write (required)"}};

int check(const Streams& io, const Args& args) {
    if (!args.has("pdf") || args.value("pdf").empty())
        return usage(io, "print needs NAME or --slot N, then --pdf FILE");
    return checkProfileArgs(io, args);
}

int run(Context& ctx, const Args& args) {
    const std::string& file = args.value("pdf");
    const int loaded = ctx.loadForReading();
    Expected<std::int32_t> slot = findProfile(ctx.workspace, args);
    if (!slot.ok()) {
        const int code = ctx.fail(slot.status());
        return loaded != kDone ? loaded : code;
    }
    Expected<PrintPdf> print = moduleEntry<PrintPdf>(kPrintPdfSymbol);
    if (!print.ok()) return ctx.fail(print.status());
    const ProfileRecord r = ctx.workspace.table().getProfile(*slot);
    PdfJob job{&r, file, ctx.workspace.databaseName(), {}};
    (*print)(&job);
    if (!job.result.ok()) {
        const int code = ctx.fail(job.result);
        return loaded != kDone ? loaded : code;
    }
    ctx.err << "printed " << printable(shownNameOf(r)) << " to " << printable(file) << "\n";
    return loaded;
}

} // namespace

extern const Command kPrintCommand = {
    "print",
    "print NAME|--slot N --pdf FILE",
    "the profile's printed page as a PDF file",
    "Makes the page that File > Print sends to the printer, as a PDF file at 600 dots per inch on the locale's "
    "paper. An existing FILE is replaced only once the new one is complete; the database, its lock, a folder, "
    "a device or a pipe is refused (exit code 1).\n",
    kOptions,
    neverWrites,
    check,
    run};

} // namespace qm::cli
