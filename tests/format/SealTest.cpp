// SPDX-License-Identifier: GPL-3.0-or-later
// The sealed stored form: round trips of every unsealed form inside it, and every way it must refuse.
#include "format/Seal.h"
#include "io/Cores.h"
#include "format/Codec.h"
#include "format/DatabaseFile.h"
#include "TestSupport.h"
#include "model/TextUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

using namespace qm;
using test::named;
using test::readFile;

namespace {

std::shared_ptr<SealKey> newKey(std::string_view passphrase) {
    Expected<std::unique_ptr<SealKey>> key = SealKey::create(passphrase, fastestSealCost());
    EXPECT_TRUE(key.ok()) << key.message();
    return key.ok() ? std::move(*key) : nullptr;
}

// The bytes inside, or the reason as text: for comparisons that show both.
std::string opened(std::string_view sealed, const SealKey& key) {
    Expected<std::string> inside = unseal(sealed, key);
    return inside.ok() ? *inside : "refused: " + inside.message();
}

} // namespace

TEST(Seal, EveryStoredFormRoundTripsInsideTheSeal) {
    struct Case {
        const char *crypt, *compress;
    } cases[] = {{"0", "0"}, {"1", "0"}, {"0", "1"}, {"1", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Crypt=") + c.crypt + " Compress=" + c.compress);
        test::TempDir dir;
        test::MapSettings settings;
        settings.set(kCrypt, c.crypt);
        settings.set(kCompress, c.compress);
        settings.set(kXorPass, "sesame");
        ProfileTable table(0);
        table.addProfile(named("Ann", "Lee"));
        table.addProfile(named("John", "van Dyke"));
        ProfileDatabase db(table, settings);
        ASSERT_TRUE(db.saveDatabase().ok());
        const std::string unsealed = readFile("profiles-db.psf");

        db.setSealKey(newKey("correct horse"));
        ASSERT_TRUE(db.saveDatabase().ok());
        const std::string sealed = readFile("profiles-db.psf");
        ASSERT_TRUE(isSealed(sealed));
        EXPECT_EQ(opened(sealed, *db.sealKey()), unsealed);

        // A fresh start: locked until the passphrase opens it; then the same profiles, saved sealed again.
        ProfileTable again(0);
        ProfileDatabase reopened(again, settings);
        LoadReport locked = reopened.loadDatabase();
        EXPECT_TRUE(locked.sealed && locked.locked);
        EXPECT_EQ(again.usedCount(), 0);
        EXPECT_FALSE(reopened.unlock("wrong horse").ok());
        EXPECT_FALSE(reopened.saveDatabase().ok()); // never over a file it could not open
        EXPECT_EQ(readFile("profiles-db.psf"), sealed);
        Status unlocked = reopened.unlock("correct horse");
        ASSERT_TRUE(unlocked.ok()) << unlocked.message();
        LoadReport report = reopened.loadDatabase();
        EXPECT_TRUE(report.complete()) << report.summary();
        EXPECT_EQ(formatDatabase(again), formatDatabase(table));
        ASSERT_TRUE(reopened.saveDatabase().ok());
        const std::string resealed = readFile("profiles-db.psf");
        EXPECT_TRUE(isSealed(resealed));
        EXPECT_NE(resealed, sealed); // a new nonce every save
        EXPECT_EQ(opened(resealed, *reopened.sealKey()), unsealed);
    }
}

// A database of several chunks is sealed while its text is still being made, on two cores where one is free,
// scrambled or not: it opens to the bytes the unsealed save writes.
TEST(Seal, ALargeDatabaseSealedAsItIsMadeOpensToItsStoredForm) {
    for (const char* crypt : {"0", "1"}) {
        SCOPED_TRACE(std::string("Crypt=") + crypt);
        test::TempDir dir;
        test::MapSettings settings;
        settings.set(kCrypt, crypt);
        settings.set(kXorPass, "sesame");
        settings.set(kMaxProfiles, "40000");
        ProfileTable table(40000);
        for (int i = 0; i < 30000; ++i)
            table.addProfile(named("Person" + std::to_string(i % 97), "Name" + std::to_string(i)));
        ProfileDatabase db(table, settings);
        ASSERT_TRUE(db.saveDatabase().ok());
        const std::string unsealed = readFile("profiles-db.psf");
        ASSERT_GT(unsealed.size(), std::size_t(3) << 20);
        db.setSealKey(newKey("correct horse"));
        ASSERT_TRUE(db.saveDatabase().ok());
        EXPECT_EQ(opened(readFile("profiles-db.psf"), *db.sealKey()), unsealed);
    }
}

// The text made piece by piece, told in steps that fall anywhere in a chunk: whatever its length (none, one
// byte, a chunk exactly, one past), the sealed file holds it. A text made short is refused, and one whose
// making fails stops the sealing without leaving a worker behind.
TEST(Seal, ATextSealedAsItIsMadeIsWholeOrRefused) {
    const std::shared_ptr<SealKey> key = newKey("pw");
    const std::size_t chunk = std::size_t(1) << 20;
    auto pattern = [](std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 3) % 26); };
    auto maker = [&](std::size_t makes) {
        return [=](char* room, std::size_t length, const MadeSoFar& made) {
            for (std::size_t i = 0; i < std::min(makes, length); ++i) {
                room[i] = pattern(i);
                if ((i + 1) % 300007 == 0) made(i + 1);
            }
            made(std::min(makes, length));
            return std::min(makes, length);
        };
    };
    for (std::size_t length : {std::size_t(0), std::size_t(1), chunk, chunk + 1, 3 * chunk - 5}) {
        SCOPED_TRACE(length);
        std::string sealed;
        ASSERT_TRUE(sealAsMade(length, maker(length), *key, [&](std::string_view piece) {
            sealed.append(piece);
            return true;
        }));
        std::string expected(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            expected[i] = pattern(i);
        EXPECT_EQ(opened(sealed, *key), expected);
    }
    std::string cut;
    EXPECT_FALSE(sealAsMade(3 * chunk, maker(2 * chunk + 10), *key, [&](std::string_view piece) {
        cut.append(piece);
        return true;
    }));
    EXPECT_NE(opened(cut, *key).rfind("refused", 0), std::string::npos);
    const MakeInto failing = [](char* room, std::size_t, const MadeSoFar& made) -> std::size_t {
        std::memset(room, 'x', chunk + 1);
        made(chunk + 1);
        throw std::runtime_error("no more");
    };
    EXPECT_THROW(sealAsMade(3 * chunk, failing, *key, [](std::string_view) { return true; }), std::runtime_error);
}

TEST(Seal, AnyChangedOrMissingByteIsRefused) {
    auto key = newKey("pw");
    const std::string sealed = seal("0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A \r\n", *key);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string flipped = sealed;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
        EXPECT_FALSE(unseal(flipped, *key).ok()) << "byte " << i;
    }
    for (std::size_t length = 0; length < sealed.size(); ++length)
        EXPECT_FALSE(unseal(sealed.substr(0, length), *key).ok()) << "cut to " << length;
    std::string newer = sealed;
    newer[8] = 2; // a later format version
    Expected<SealCost> unknown = readSealHeader(newer);
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.message().find("does not know"), std::string::npos) << unknown.message();
    EXPECT_TRUE(readSealHeader(sealed).ok());
}

TEST(Seal, AHeaderAskingForMoreThanQuillmarkWritesIsRefusedAtOnce) {
    auto key = newKey("pw");
    const std::string sealed = seal("x\r\n", *key);
    auto withCost = [&](std::uint32_t passes, std::uint64_t memory) {
        std::string s = sealed;
        for (int i = 0; i < 4; ++i)
            s[12 + i] = static_cast<char>((passes >> (8 * i)) & 0xFF);
        for (int i = 0; i < 8; ++i)
            s[16 + i] = static_cast<char>((memory >> (8 * i)) & 0xFF);
        return s;
    };
    // What this program writes, with its margin, is read; beyond it (64 passes over 4 GiB is within the
    // algorithm's bounds) the header is refused before any key is derived, so it costs no time or memory.
    EXPECT_TRUE(withinSealCostBound(defaultSealCost()));
    struct Case {
        std::uint32_t passes;
        std::uint64_t memory;
        bool read;
    } cases[] = {{4, 1ull << 30, true},
                 {5, 64ull << 20, false},
                 {64, 4ull << 30, false},
                 {2, (1ull << 30) + 1, false},
                 {255, 64ull << 20, false}};
    for (const Case& c : cases) {
        const std::string file = withCost(c.passes, c.memory);
        EXPECT_EQ(readSealHeader(file).ok(), c.read) << c.passes << " passes, " << c.memory << " bytes";
        if (!c.read) {
            EXPECT_EQ(SealKey::forFile(file, "pw").kind(), Fault::Unreadable);
        }
    }
}

TEST(Seal, OnePassphraseRuleForTheToolAndTheWindow) {
    EXPECT_TRUE(checkPassphrase("correct horse").ok());
    EXPECT_TRUE(checkPassphrase(std::string(kMaxPassphraseBytes, 'p')).ok());
    for (std::string bad :
         {std::string(), std::string(kMaxPassphraseBytes + 1, 'p'), std::string("a\0b", 3), std::string("caf\xe9")}) {
        SCOPED_TRACE(printable(bad.substr(0, 10)));
        Status rule = checkPassphrase(bad);
        EXPECT_EQ(rule.kind(), Fault::Invalid);
        EXPECT_FALSE(rule.message().empty());
    }
}

TEST(Seal, AFileNotSealedStaysSoAndBackupsKeepTheSealedBytes) {
    test::TempDir dir;
    test::MapSettings settings;
    ProfileTable table(0);
    ProfileDatabase db(table, settings);
    db.setSealKey(newKey("pw"));
    table.addProfile(named("Ann", "Lee"));
    ASSERT_TRUE(db.saveDatabase().ok());
    // A sealed file whose inside is damaged: the backup taken before the first save holds the sealed bytes.
    const std::string damaged = seal("1 2 3 N/A Cut", *db.sealKey());
    test::writeFile("profiles-db.psf", damaged);
    LoadReport report = db.loadDatabase();
    EXPECT_FALSE(report.complete());
    EXPECT_FALSE(report.locked);
    SaveResult saved = db.saveDatabase();
    ASSERT_TRUE(saved.ok()) << saved.status.message();
    EXPECT_EQ(readFile(saved.backupPath), damaged);
    // A plain file loaded drops the key: it is saved plain, as it was.
    test::writeFile("profiles-db.psf", "");
    db.loadDatabase();
    ASSERT_TRUE(db.saveDatabase().ok());
    EXPECT_FALSE(isSealed(readFile("profiles-db.psf")));
}

// A part given to a worker is done exactly once, whoever wins: the worker that starts it, or the caller that
// takes it back because the worker has not started (its core is busy). Raced from both sides many times.
TEST(Cores, AWorkersPartIsDoneByItOrTakenBackNeverBoth) {
    int byWorker = 0, takenBack = 0;
    for (int round = 0; round < 2000; ++round) {
        WorkerClaim claim;
        bool started = false;
        std::thread worker([&] { started = claim.start(); });
        const bool back = claim.takeBack();
        worker.join();
        ASSERT_NE(started, back) << "round " << round;
        byWorker += started ? 1 : 0;
        takenBack += back ? 1 : 0;
        // Once decided, neither side can win again.
        EXPECT_FALSE(claim.start());
        EXPECT_FALSE(claim.takeBack());
    }
    EXPECT_EQ(byWorker + takenBack, 2000);
}
