// The sealed stored form: round trips of every unsealed form inside it, and every way it must refuse.
#include "Seal.h"
#include "Codec.h"
#include "DatabaseFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qm;
using test::named;
using test::readFile;

namespace {

std::shared_ptr<SealKey> newKey(std::string_view passphrase) {
    std::string error;
    std::shared_ptr<SealKey> key = SealKey::create(passphrase, fastestSealCost(), error);
    EXPECT_TRUE(key) << error;
    return key;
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
        ASSERT_TRUE(db.saveDatabase().ok);
        const std::string unsealed = readFile("profiles-db.psf");

        db.setSealKey(newKey("correct horse"));
        ASSERT_TRUE(db.saveDatabase().ok);
        const std::string sealed = readFile("profiles-db.psf");
        ASSERT_TRUE(isSealed(sealed));
        std::string error;
        EXPECT_EQ(unseal(sealed, *db.sealKey(), error), unsealed) << error;

        // A fresh start: locked until the passphrase opens it; then the same profiles, saved sealed again.
        ProfileTable again(0);
        ProfileDatabase reopened(again, settings);
        LoadReport locked = reopened.loadDatabase();
        EXPECT_TRUE(locked.sealed && locked.locked);
        EXPECT_EQ(again.usedCount(), 0);
        EXPECT_FALSE(reopened.unlock("wrong horse", error));
        EXPECT_FALSE(reopened.saveDatabase().ok); // never over a file it could not open
        EXPECT_EQ(readFile("profiles-db.psf"), sealed);
        ASSERT_TRUE(reopened.unlock("correct horse", error)) << error;
        LoadReport opened = reopened.loadDatabase();
        EXPECT_TRUE(opened.complete()) << opened.summary();
        EXPECT_EQ(formatDatabase(again), formatDatabase(table));
        ASSERT_TRUE(reopened.saveDatabase().ok);
        const std::string resealed = readFile("profiles-db.psf");
        EXPECT_TRUE(isSealed(resealed));
        EXPECT_NE(resealed, sealed); // a new nonce every save
        EXPECT_EQ(unseal(resealed, *reopened.sealKey(), error), unsealed);
    }
}

TEST(Seal, AnyChangedOrMissingByteIsRefused) {
    auto key = newKey("pw");
    const std::string sealed = seal("0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A \r\n", *key);
    std::string error;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string flipped = sealed;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
        EXPECT_FALSE(unseal(flipped, *key, error)) << "byte " << i;
    }
    for (std::size_t length = 0; length < sealed.size(); ++length)
        EXPECT_FALSE(unseal(sealed.substr(0, length), *key, error)) << "cut to " << length;
    std::string newer = sealed;
    newer[8] = 2; // a later format version
    EXPECT_FALSE(readSealHeader(newer, error));
    EXPECT_NE(error.find("does not know"), std::string::npos) << error;
    std::string costly = sealed;
    costly[12] = static_cast<char>(0xFF); // 255 passes: refused before any key is derived
    EXPECT_FALSE(SealKey::forFile(costly, "pw", error));
    EXPECT_TRUE(readSealHeader(sealed, error));
}

TEST(Seal, AFileNotSealedStaysSoAndBackupsKeepTheSealedBytes) {
    test::TempDir dir;
    test::MapSettings settings;
    ProfileTable table(0);
    ProfileDatabase db(table, settings);
    db.setSealKey(newKey("pw"));
    table.addProfile(named("Ann", "Lee"));
    ASSERT_TRUE(db.saveDatabase().ok);
    // A sealed file whose inside is damaged: the backup taken before the first save holds the sealed bytes.
    std::string error;
    const std::string damaged = seal("1 2 3 N/A Cut", *db.sealKey());
    test::writeFile("profiles-db.psf", damaged);
    LoadReport report = db.loadDatabase();
    EXPECT_FALSE(report.complete());
    EXPECT_FALSE(report.locked);
    SaveResult saved = db.saveDatabase();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(readFile(saved.backupPath), damaged);
    // A plain file loaded drops the key: it is saved plain, as it was.
    test::writeFile("profiles-db.psf", "");
    db.loadDatabase();
    ASSERT_TRUE(db.saveDatabase().ok);
    EXPECT_FALSE(isSealed(readFile("profiles-db.psf")));
}
