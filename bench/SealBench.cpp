// SPDX-License-Identifier: GPL-3.0-or-later
// A sealed save against an unsealed one of the same 100,000 profiles, the key derived beforehand; runs
// alternate and the medians are compared. Also the time to unlock a sealed file at the default cost.
#include "Median.h"
#include "format/DatabaseFile.h"
#include "io/FileIo.h"
#include "format/Seal.h"
#include "model/TextUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace qm;
using Clock = std::chrono::steady_clock;

namespace {
// The callable runs once, timed on the steady clock, in microseconds.
template <typename F> double microseconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
    const int profiles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 41;
    // mkdtemp fills in the X's and creates the folder. The process then works inside it, so the
    // saves land there and are removed with it.
    char folder[] = "/tmp/qm-seal-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::filesystem::current_path(folder);

    MemorySettings settings;
    settings.set(kMaxProfiles, std::to_string(profiles));
    ProfileTable table(profiles);
    std::mt19937 rng(3);
    for (int i = 0; i < profiles; ++i) {
        ProfileRecord r = resetRecord();
        copyText(r.firstNames, "Person" + std::to_string(rng() % 1000));
        copyText(r.lastName, "Name" + std::to_string(i));
        copyText(r.location, "London");
        // The goals text holds a CRLF line break.
        copyText(r.primaryGoals, "Run a marathon\r\nand travel");
        r.awayScore = static_cast<int>(rng() % 40);
        table.addProfile(r);
    }
    ProfileDatabase db(table, settings);
    // The key is derived once, before the runs, so the cost of derivation stays out of the sealed
    // save times. A failed derivation exits with 1.
    auto created = SealKey::create("a passphrase", defaultSealCost());
    if (!created.ok()) return 1;
    std::shared_ptr<SealKey> key = std::move(*created);

    std::vector<double> plain, sealed;
    for (int run = 0; run < runs; ++run) {
        // Each run does an unsealed save, then a sealed one, into the same file. The last save is
        // therefore sealed, and that sealed file is the one read below.
        db.setSealKey(nullptr);
        plain.push_back(microseconds([&] { db.saveDatabase(); }));
        db.setSealKey(key);
        sealed.push_back(microseconds([&] { db.saveDatabase(); }));
    }
    // Unlocking: the key derived from the passphrase and the header's cost, then the file opened.
    const std::string stored = *readWholeFile("profiles-db.psf");
    std::vector<double> unlock;
    for (int run = 0; run < 5; ++run)
        unlock.push_back(microseconds([&] {
            auto k = SealKey::forFile(stored, "a passphrase");
            if (!k.ok() || !unseal(stored, **k).ok()) std::abort();
        }));
    // The process leaves the folder before removing it.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    const SealCost cost = defaultSealCost();
    std::fprintf(stderr,
                 "seal: %d profiles (%zu bytes): sealed save %.0f us, unsealed save %.0f us (medians of %d); "
                 "unlock at %u passes over %llu MiB: %.0f us (median of 5)\n",
                 profiles, stored.size(), median(sealed), median(plain), runs, cost.passes,
                 static_cast<unsigned long long>(cost.memoryBytes >> 20), median(unlock));
    std::printf("ratio seal %.3f\n", median(sealed) / median(plain));
    return 0;
}
