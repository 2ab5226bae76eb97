#include "Cli.h"
#include "Passphrase.h"

#include <iostream>

namespace qm::cli {

namespace {

int run(Session& s, const Args&) {
    LoadReport report = s.load();
    if (report.sealed) {
        error(report.locked ? report.summary() : "the database " + report.fileName + " is sealed already");
        return report.locked ? kUnreadable : kRefused;
    }
    if (!report.complete()) return kUnreadable; // sealing must not hide what could not be read
    std::string why;
    std::optional<std::string> passphrase =
        readPassphrase("New passphrase for " + report.fileName + ": ", s.passphraseFd(), true, why);
    if (!passphrase) {
        error(why);
        return kRefused;
    }
    std::unique_ptr<SealKey> key = SealKey::create(*passphrase, defaultSealCost(), why);
    if (!key) {
        error(why);
        return kUnreadable;
    }
    s.database().setSealKey(std::move(key));
    if (int saved = s.save(); saved != kDone) return saved;
    std::cerr << "sealed " << report.fileName << ": it opens only with this passphrase, which is kept nowhere\n";
    return kDone;
}

int runUnseal(Session& s, const Args&) {
    LoadReport report = s.load();
    if (!report.sealed) {
        error("the database " + report.fileName + " is not sealed");
        return kRefused;
    }
    if (report.locked || !report.complete()) return kUnreadable;
    s.database().setSealKey(nullptr);
    if (int saved = s.save(); saved != kDone) return saved;
    std::cerr << "unsealed " << report.fileName << "\n";
    return kDone;
}

} // namespace

extern const Command kSealCommand = {
    "seal",
    "seal",
    "encrypts the database under a passphrase (asked twice), then saves",
    "Seals the database: its stored form (plain or scrambled, gzipped as the settings say) encrypted and "
    "authenticated under a key derived from a passphrase (Argon2id, XChaCha20-Poly1305). The passphrase is asked "
    "twice on the terminal without echo, or read once from --passphrase-fd N; it is kept nowhere.\n",
    alwaysWrites,
    noArguments,
    run};

extern const Command kUnsealCommand = {
    "unseal",
    "unseal",
    "takes the seal off the database again, then saves",
    "Opens the sealed database with its passphrase and saves it in its unsealed stored form again.\n",
    alwaysWrites,
    noArguments,
    runUnseal};

} // namespace qm::cli
