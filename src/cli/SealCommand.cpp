// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "cli/Passphrase.h"

#include "model/TextUtil.h"

#include <ostream>

namespace qm::cli {

namespace {

// This machine's feed in the sync folder, written again in the new form: a failure is told and fails the command
// (the folder may still show what is sealed now); a feed kept sealed among sealed ones is told only.
int tellFeed(Context& ctx) {
    const Status& feed = ctx.workspace.syncStatus();
    if (feed.ok()) return kDone;
    ctx.error(printable(feed.message()));
    return feed.kind() == Fault::Refused ? kDone : exitCodeFor(feed.kind());
}

int run(Context& ctx, const Args&) {
    LoadReport report = ctx.load();
    if (report.locked) return kUnreadable; // the load said why
    if (report.sealed) {
        ctx.error("the database " + printable(report.fileName) + " is sealed already");
        return kRefused;
    }
    if (!report.complete()) return kUnreadable; // sealing must not hide what could not be read
    Expected<std::string> passphrase =
        readPassphrase("New passphrase for " + report.fileName + ": ", ctx.passphraseFd, true);
    if (!passphrase.ok()) return ctx.fail(passphrase.status());
    SaveResult saved = ctx.workspace.seal(*passphrase, defaultSealCost());
    if (!saved.ok()) return ctx.fail(saved.status);
    if (!saved.journal.ok()) {
        ctx.error(printable(saved.journal.message()));
        return kUnreadable;
    }
    ctx.err << "sealed " << printable(report.fileName)
            << ": it opens only with this passphrase, which is kept nowhere\n";
    return tellFeed(ctx);
}

int runUnseal(Context& ctx, const Args&) {
    LoadReport report = ctx.load();
    if (!report.sealed) {
        ctx.error("the database " + printable(report.fileName) + " is not sealed");
        return kRefused;
    }
    if (report.locked || !report.complete()) return kUnreadable;
    SaveResult saved = ctx.workspace.unseal();
    if (!saved.ok()) return ctx.fail(saved.status);
    if (!saved.journal.ok()) {
        ctx.error(printable(saved.journal.message()));
        return kUnreadable;
    }
    ctx.err << "unsealed " << printable(report.fileName) << "\n";
    return tellFeed(ctx);
}

} // namespace

extern const Command kSealCommand = {
    "seal",
    "seal",
    "encrypts the database under a passphrase (asked twice), then saves",
    "Seals the database: its stored form (plain or scrambled, gzipped as the settings say) encrypted and "
    "authenticated under a key derived from a passphrase (Argon2id, XChaCha20-Poly1305). The passphrase is asked "
    "twice on the terminal without echo, or read once from --passphrase-fd N; it is kept nowhere.\n",
    {},
    alwaysWrites,
    noArguments,
    run};

extern const Command kUnsealCommand = {
    "unseal",
    "unseal",
    "takes the seal off the database again, then saves",
    "Opens the sealed database with its passphrase and saves it in its unsealed stored form again.\n",
    {},
    alwaysWrites,
    noArguments,
    runUnseal};

} // namespace qm::cli
