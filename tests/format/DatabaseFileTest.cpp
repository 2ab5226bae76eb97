// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/DatabaseFile.h"
#include "format/Codec.h"
#include "io/FileIo.h"
#include "LockProbe.h"
#include "TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

using namespace qm;
using test::named;
using test::readFile;
using test::writeFile;

namespace {

// Folder of the golden files, given to the build as the macro QM_TEST_DATA; every read through
// kData gets fixed bytes that the tests compare against.
const std::filesystem::path kData = QM_TEST_DATA;
// Offset just past the first CR LF of the plain golden file, so substr(0, kLine1) is the first
// record with its line end and substr(kLine1) is everything after it.
const std::size_t kLine1 = readFile(kData / "two-profiles.psf").find("\r\n") + 2; // Ann Lee's line

// Each test builds its own Fixture, so its temporary folder, settings and table start empty; the
// tests name files by bare relative names such as "profiles-db.psf".
struct Fixture {
    test::TempDir dir;
    test::MapSettings settings;
    std::unique_ptr<ProfileTable> table;
    std::unique_ptr<ProfileDatabase> db;

    // Replaces the table first and then the database built on it, so a reload starts from an empty
    // table and reads the settings as they stand now; save() needs at least one load() before it,
    // since db is null until then.
    LoadReport load(std::int32_t maxProfiles = 0) {
        table = std::make_unique<ProfileTable>(maxProfiles);
        db = std::make_unique<ProfileDatabase>(*table, settings);
        return db->loadDatabase();
    }
    // Saves through the database of the last load(), hence from the table that load filled or that
    // the test has added to since.
    SaveResult save() { return db->saveDatabase(); }
};

// Checks the two records of the golden file; an ASSERT here returns only from this helper, so the
// calling test goes on and reports its own failures.
void expectGoldenRecords(const ProfileTable& t) {
    ASSERT_EQ(t.usedCount(), 2);
    ProfileRecord ann = t.getProfile(0);
    ProfileRecord expectedAnn = named("Ann", "Lee");
    // The expected Ann gets "N/A" in every optional text, since the stored file holds "N/A" where
    // named() leaves those texts empty.
    for (const FieldInfo& f : kFileFields)
        if (f.kind == FieldKind::OptionalText) copyText(textAt(expectedAnn, f), f.width, "N/A");
    EXPECT_TRUE(ann == expectedAnn);

    ProfileRecord bob = t.getProfile(1);
    EXPECT_EQ(bob.maintained.day, 12);
    EXPECT_EQ(bob.maintained.month, 11);
    EXPECT_EQ(bob.maintained.year, 2026);
    EXPECT_EQ(textOf(bob.photoPath), "images/Bob.bmp");
    EXPECT_EQ(textOf(bob.firstNames), "Bob");
    EXPECT_EQ(textOf(bob.lastName), "Stone");
    EXPECT_EQ(bob.gender, 1);
    EXPECT_EQ(bob.birthDate.day, 15);
    EXPECT_EQ(bob.birthDate.month, 6);
    EXPECT_EQ(bob.birthDate.year, 1980);
    EXPECT_EQ(textOf(bob.location), "London");
    EXPECT_EQ(textOf(bob.birthOrigin), "Leeds");
    EXPECT_EQ(textOf(bob.nationality), "British");
    EXPECT_EQ(textOf(bob.work), "Engineer");
    EXPECT_EQ(textOf(bob.education), "MSc");
    EXPECT_EQ(textOf(bob.primaryGoals), "Travel");
    EXPECT_EQ(textOf(bob.secondaryGoals), "Family");
    EXPECT_EQ(bob.optionsScore, 1);
    EXPECT_EQ(bob.awayScore, 4);
    EXPECT_EQ(bob.logicalScore, 8);
    EXPECT_EQ(bob.judgerScore, 9);
    EXPECT_EQ(bob.externalScore, 20);
    // A negative score checks that the sign is read back.
    EXPECT_EQ(bob.visualScore, -1);
    EXPECT_EQ(bob.auditoryScore, 22);
    // The largest 32-bit value checks that the top of the range is read exactly.
    EXPECT_EQ(bob.kinestheticScore, 2147483647);
}

} // namespace

// The same two records in three stored forms: plain, scrambled under password "A", and scrambled
// then gzipped; each must load whole and save back to the same stored form.
TEST(DatabaseFile, GoldenFilesLoadAndSaveByteForByte) {
    struct Case {
        const char* file;
        bool crypt, compress;
    } cases[] = {
        {"two-profiles.psf", false, false}, {"two-profiles-A.psf", true, false}, {"two-profiles-A.psf.gz", true, true}};
    const std::string plain = readFile(kData / "two-profiles.psf");
    const std::string scrambled = readFile(kData / "two-profiles-A.psf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The file written below is "profiles-db.psf", the name a load uses when the settings give
        // no kDatabaseName.
        Fixture f;
        f.settings.set(kXorPass, "A");
        f.settings.set(kCrypt, c.crypt ? "1" : "0");
        f.settings.set(kCompress, c.compress ? "1" : "0");
        writeFile("profiles-db.psf", readFile(kData / c.file));
        LoadReport report = f.load();
        EXPECT_TRUE(report.complete()) << report.summary();
        EXPECT_EQ(report.recordsRead, 2);
        expectGoldenRecords(*f.table);
        ASSERT_TRUE(f.save().ok());
        std::string saved = readFile("profiles-db.psf");
        // Uncompressed saves must match the golden bytes exactly; a compressed save is checked
        // only by its content after inflating.
        if (!c.compress) {
            EXPECT_EQ(saved, c.crypt ? scrambled : plain);
            continue;
        }
        // One member whose content is the scrambled text.
        ASSERT_TRUE(isGzip(saved));
        z_stream zs{};
        // Window bits 31 are zlib's 15 plus 16, which accepts a gzip wrapper only, so a raw
        // deflate or zlib stream would fail here.
        ASSERT_EQ(inflateInit2(&zs, 31), Z_OK);
        std::string out(4096, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(saved.data());
        zs.avail_in = static_cast<uInt>(saved.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        // One inflate call with Z_FINISH: the 4096-byte buffer must hold the whole content, and
        // Z_STREAM_END proves the gzip member ended.
        ASSERT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
        // No input left over means no second member and no trailing bytes after the first.
        EXPECT_EQ(zs.avail_in, 0u);
        out.resize(zs.total_out);
        inflateEnd(&zs);
        EXPECT_EQ(out, scrambled);
    }
}

// The key is the byte sum of the password kept to eight bits: "AB" gives 0x41 + 0x42 = 0x83,
// "\xFF\xFF" gives 510 = 0x1FE, kept as 0xFE, and the empty password gives 0.
TEST(DatabaseFile, KeyDerivationAndScrambling) {
    EXPECT_EQ(keyByte(""), 0);
    EXPECT_EQ(keyByte("A"), 0x41);
    EXPECT_EQ(keyByte("AB"), 0x83);
    EXPECT_EQ(keyByte("\x80\x80"), 0); // sums to 256
    EXPECT_EQ(keyByte("\xFF\xFF"), 0xFE);
    std::string bytes = "line\r\nend";
    std::string copy = bytes;
    // Scrambling twice with the same key must give back the input, so the same call both scrambles
    // and unscrambles.
    scramble(copy, 0x83);
    EXPECT_NE(copy, bytes);
    scramble(copy, 0x83);
    EXPECT_EQ(copy, bytes);
}

TEST(DatabaseFile, RandomRecordsSurviveEveryStoredForm) {
    std::mt19937 rng(1234);
    // Pieces chosen to stress the stored form: spaces, tabs, line ends, percent signs, control
    // bytes, the text "N/A", a leading minus and multibyte UTF-8.
    const std::vector<std::string> pieces = {"a",    "Zoë", " ",         "\t",  "\n",           "\r\n", "%",  "%20",
                                             "\x01", "N/A", "\xE9t\xE9", "-12", "longer words", "\v\f", "ünï"};
    // Joins up to six random pieces and cuts the result with utf8SafeCut at width - 1 bytes, so
    // multibyte characters are not split at the cut.
    auto randomText = [&](std::size_t width) {
        std::string s;
        int n = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % pieces.size()];
        s.resize(utf8SafeCut(s, width - 1));
        return s;
    };
    std::vector<ProfileRecord> records;
    for (int i = 0; i < 60; ++i) {
        ProfileRecord r = resetRecord();
        for (const FieldInfo& fi : kFileFields) {
            // The 32-bit generator output cast to int32_t covers the whole signed range, negatives
            // included.
            if (fi.kind == FieldKind::Number)
                numberAt(r, fi) = static_cast<std::int32_t>(rng());
            else
                copyText(textAt(r, fi), fi.width, randomText(fi.width));
        }
        // Gives first names to any record isFree judges free, so all 60 records count when the
        // file is read back below.
        if (isFree(r)) copyText(r.firstNames, "First " + std::to_string(i));
        records.push_back(r);
    }
    // All four combinations of scrambling and compression, each in a fresh folder.
    for (int crypt = 0; crypt < 2; ++crypt)
        for (int compress = 0; compress < 2; ++compress) {
            SCOPED_TRACE(testing::Message() << "crypt " << crypt << " compress " << compress);
            Fixture f;
            f.settings.set(kCrypt, std::to_string(crypt));
            f.settings.set(kCompress, std::to_string(compress));
            f.settings.set(kXorPass, "sesame");
            // A load in an empty folder gives an empty table to add the records into.
            f.load();
            for (const auto& r : records)
                f.table->addProfile(r);
            ASSERT_TRUE(f.save().ok());
            // The expectation is taken from the table after the save, not from records, because
            // the writer may change the table itself, as the "N/A" check in
            // EmptyTableAndNotAvailableTexts shows.
            std::vector<ProfileRecord> expected;
            for (std::int32_t i = 0; i < f.table->capacity() && i < 60; ++i)
                expected.push_back(f.table->getProfile(i));
            // Reloading replaces the table, so the comparison below is against what was read back
            // from the file.
            LoadReport report = f.load();
            EXPECT_TRUE(report.complete()) << report.summary();
            ASSERT_EQ(report.recordsRead, 60);
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(f.table->getProfile(static_cast<std::int32_t>(i)) == expected[i]) << "record " << i;
        }
}

// A text is stored as it stands when it has no space or line end and is not empty: "50%" and the
// backslash path pass unchanged. Otherwise the token gets a leading \x01 and percent codes, so
// "50% off" becomes "\x01" "50%25%20off". A text that itself starts with \x01 gets a second \x01
// in front. Each token ends in one space.
TEST(DatabaseFile, EncodingOnlyWhereNeeded) {
    struct Case {
        std::string_view text, token;
    } cases[] = {{"plain", "plain "},
                 {"N/A", "N/A "},
                 {"images\\x.bmp", "images\\x.bmp "},
                 {"a b", "\x01"
                         "a%20b "},
                 {"", "\x01 "},
                 {"50%", "50% "},
                 {"50% off", "\x01"
                             "50%25%20off "},
                 {"\x01x", "\x01\x01x "},
                 {"l1\r\nl2", "\x01l1%0D%0Al2 "}};
    for (const Case& c : cases) {
        std::string out;
        appendToken(out, c.text);
        EXPECT_EQ(out, c.token) << c.text;
        // decodeToken gets the token without its trailing space and must give back the original
        // text.
        EXPECT_EQ(decodeToken(out.substr(0, out.size() - 1)), c.text);
    }
}

// An empty table saves an empty file, and one record saves exactly the first golden line.
TEST(DatabaseFile, EmptyTableAndNotAvailableTexts) {
    Fixture f;
    f.load();
    ASSERT_TRUE(f.save().ok());
    EXPECT_EQ(readFile("profiles-db.psf"), "");

    f.table->addProfile(named("Ann", "Lee"));
    ASSERT_TRUE(f.save().ok());
    EXPECT_EQ(readFile("profiles-db.psf"), readFile(kData / "two-profiles.psf").substr(0, kLine1));
    EXPECT_EQ(textOf(f.table->getProfile(0).location), "N/A"); // the writer's change stays in the table
    EXPECT_EQ(textOf(f.table->getProfile(0).photoPath), "N/A");
    // After a reload the "N/A" comes from the file, not from the writer's change to the table.
    f.load();
    EXPECT_EQ(textOf(f.table->getProfile(0).secondaryGoals), "N/A");
}

// Three variants of the plain golden file: CR LF made a bare LF, the last line end removed, and
// each space widened to space, tab and vertical tab; all must load to the same two records.
TEST(DatabaseFile, LineEndsAndWhiteSpaceCarryNoMeaning) {
    std::string plain = readFile(kData / "two-profiles.psf");
    std::string lf = plain, noEnd = plain.substr(0, plain.size() - 2), spaced = plain;
    // Each find starts over at 0, but finds the next CR LF, since the earlier ones have lost their
    // CR.
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;)
        lf.erase(p, 1);
    // Steps over the three bytes just put in, so the new space is not found and widened again for
    // ever.
    for (std::size_t p = 0; (p = spaced.find(' ', p)) != std::string::npos; p += 3)
        spaced.replace(p, 1, " \t\v");
    for (const std::string& bytes : {lf, noEnd, spaced}) {
        Fixture f;
        writeFile("profiles-db.psf", bytes);
        LoadReport report = f.load();
        EXPECT_TRUE(report.complete()) << report.summary();
        expectGoldenRecords(*f.table);
    }
}

// The file holds Ann, Bob and Ann again, and the table holds two: the third record is dropped and
// the load counts as not complete.
TEST(DatabaseFile, CapacityTwoWithThreeStoredProfiles) {
    Fixture f;
    std::string plain = readFile(kData / "two-profiles.psf");
    writeFile("profiles-db.psf", plain + plain.substr(0, kLine1));
    LoadReport report = f.load(2);
    EXPECT_EQ(report.recordsRead, 2);
    EXPECT_EQ(report.recordsDropped, 1);
    EXPECT_FALSE(report.complete());
    // Because the load was not complete, the first save keeps the old file as a backup before
    // writing the two records that fit.
    SaveResult saved = f.save();
    ASSERT_TRUE(saved.ok()) << saved.status.message();
    EXPECT_EQ(readFile("profiles-db.psf"), plain);
    // The original, with all three records, was kept before the save replaced it.
    EXPECT_EQ(saved.backupPath, "profiles-db.psf.backup");
    EXPECT_EQ(readFile(saved.backupPath), plain + plain.substr(0, kLine1));
}

// Each damaged file must load as far as it can, name its problem in the summary and stay unchanged
// on disk until the first save moves it into a backup.
TEST(DatabaseFile, DamagedFilesAreReportedAndKept) {
    const std::string plain = readFile(kData / "two-profiles.psf");
    const std::string gz = readFile(kData / "two-profiles-A.psf.gz");
    // 300 bytes is longer than the 255 the summary reports as the cut.
    std::string longToken(300, 'x');
    std::string bobLine = plain.substr(kLine1);
    struct Case {
        const char* what;
        std::string bytes;
        std::string problem;
        std::int32_t read;
    } cases[] = {
        {"cut short", plain.substr(0, kLine1) + "1 2 3 images/p.bmp Cut Short 2 ", "cut short", 2},
        {"stray tokens", plain + "7 8 ", "cut short", 2},
        {"not a number", plain.substr(0, kLine1) + "x" + bobLine, "\"x12\" is not a number", 2},
        {"long token", plain.substr(0, kLine1) + "0 0 0 N/A " + longToken + bobLine.substr(bobLine.find(" Stone")),
         "was cut to 255", 2},
        {"truncated gzip", gz.substr(0, gz.size() - 30), "could not be decompressed", 0},
        {"corrupt gzip", gz.substr(0, 10) + std::string(40, '\x7f') + gz.substr(50), "could not be decompressed", 0},
        {"trailing junk", gz + "junk", "after the compressed data", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.settings.set(kXorPass, "A");
        // The gzip cases hold data scrambled under "A", so they run with Crypt=1; the plain ones
        // run with Crypt=0.
        f.settings.set(kCrypt, isGzip(c.bytes) ? "1" : "0");
        writeFile("profiles-db.psf", c.bytes);
        LoadReport report = f.load();
        ASSERT_FALSE(report.complete());
        EXPECT_NE(report.summary().find(c.problem), std::string::npos) << report.summary();
        // At least, not exactly: what a damaged record still yields may count as read.
        EXPECT_GE(report.recordsRead, c.read);
        EXPECT_EQ(readFile("profiles-db.psf"), c.bytes); // a load never writes
        SaveResult saved = f.save();
        ASSERT_TRUE(saved.ok()) << saved.status.message();
        EXPECT_EQ(readFile(saved.backupPath), c.bytes);
    }
}

// The second line is cut off after the gender, and its first names run to 300 bytes.
TEST(DatabaseFile, CutShortAndOverlongFieldsStayInTheirPlace) {
    Fixture f;
    std::string plain = readFile(kData / "two-profiles.psf");
    std::string longName(300, 'n');
    writeFile("profiles-db.psf", plain.substr(0, kLine1) + "5 6 7 N/A " + longName + " Lee 2 ");
    f.load();
    ProfileRecord r = f.table->getProfile(1);
    // The overlong token keeps only its first 255 bytes.
    EXPECT_EQ(textOf(r.firstNames), std::string(255, 'n'));
    EXPECT_EQ(textOf(r.lastName), "Lee"); // the rest of the long token did not spill into the last name
    EXPECT_EQ(r.gender, 2);
    EXPECT_EQ(r.birthDate.day, 0); // not reached: keeps the reset value, not the last number read
    EXPECT_EQ(r.kinestheticScore, 0);
    // An unread optional text stays empty: the "N/A" appears only where a text was written.
    EXPECT_EQ(textOf(r.location), "");
}

// An existing ".backup" is never replaced: the first free name with a number, here "-2", is chosen
// at load time.
TEST(DatabaseFile, BackupsNeverOverwriteEarlierOnes) {
    Fixture f;
    writeFile("profiles-db.psf", "broken");
    writeFile("profiles-db.psf.backup", "older backup");
    f.load();
    EXPECT_EQ(f.db->pendingBackupName(), "profiles-db.psf.backup-2");
    SaveResult first = f.save();
    EXPECT_EQ(first.backupPath, "profiles-db.psf.backup-2");
    EXPECT_EQ(readFile("profiles-db.psf.backup"), "older backup");
    EXPECT_EQ(readFile("profiles-db.psf.backup-2"), "broken");
    EXPECT_EQ(f.save().backupPath, ""); // only the first save keeps a copy
    // The backup and the new database are both expected to be readable and writable by the owner
    // only.
    struct stat st {};
    ASSERT_EQ(::stat("profiles-db.psf.backup-2", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat("profiles-db.psf", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseFile, ScramblingIsToldByTheTextsEndSoNoSettingCanHideTheProfiles) {
    // Every stored text ends in CR LF, so the file itself tells whether and with which key it was scrambled:
    // a file under another password, or plain under Crypt=1 (a settings change cut off between the rewrite
    // and the settings), loads whole, and the next save writes it as the settings say.
    struct Case {
        // Three mismatches: another password, Crypt=0 for a scrambled file, and Crypt=1 for a
        // plain file.
        const char *crypt, *password;
        const char* file;
    } cases[] = {{"1", "B", "two-profiles-A.psf.gz"}, {"0", "", "two-profiles-A.psf"}, {"1", "A", "two-profiles.psf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " under Crypt=" + c.crypt + " XORPass=" + c.password);
        Fixture f;
        f.settings.set(kCrypt, c.crypt);
        f.settings.set(kXorPass, c.password);
        writeFile("profiles-db.psf", readFile(kData / c.file));
        LoadReport report = f.load();
        EXPECT_TRUE(report.complete()) << report.summary();
        expectGoldenRecords(*f.table);
        ASSERT_TRUE(f.save().ok());
        // The saved file's key follows the settings: keyByte of the password under Crypt=1, 0
        // otherwise.
        EXPECT_EQ(scrambleKeyOf(readFile("profiles-db.psf")),
                  std::string(c.crypt) == "1" ? keyByte(c.password) : std::uint8_t(0));
    }
}

TEST(DatabaseFile, ATextThatDoesNotEndAsStoredFollowsTheSettings) {
    // The key is read from the last two bytes, which must be CR LF XORed with the same key:
    // "x\r\n" gives 0.
    EXPECT_EQ(scrambleKeyOf("x\r\n"), std::uint8_t(0));
    std::string scrambled = "x\r\n";
    scramble(scrambled, 0x41);
    EXPECT_EQ(scrambleKeyOf(scrambled), std::uint8_t(0x41));
    // "cut" gives no key: 't' XOR LF is 0x7E but 'u' XOR CR is 0x78, so the two bytes disagree;
    // fewer than two bytes give none either.
    EXPECT_EQ(scrambleKeyOf("cut"), std::nullopt);
    EXPECT_EQ(scrambleKeyOf(""), std::nullopt);
    // "70" ends like CR LF XORed with 0x3A, but does not begin with a record under that key: it stays what
    // the settings say, a cut record, kept in a backup before it is replaced.
    Fixture f;
    // '7' XOR 0x3A is CR and '0' XOR 0x3A is LF, so "70" yields the candidate key 0x3A.
    writeFile("profiles-db.psf", "70");
    EXPECT_FALSE(f.load().complete());
    EXPECT_FALSE(f.db->pendingBackupName().empty());
}

// Both gzip and plain bytes load under either Compress setting, so the setting does not choose how
// a file is read.
TEST(DatabaseFile, GzipIsRecognisedByContent) {
    for (const char* compress : {"0", "1"}) {
        Fixture f;
        f.settings.set(kCompress, compress);
        f.settings.set(kCrypt, "1");
        f.settings.set(kXorPass, "A");
        writeFile("profiles-db.psf", readFile(kData / "two-profiles-A.psf.gz"));
        EXPECT_TRUE(f.load().complete());
        expectGoldenRecords(*f.table);
        writeFile("profiles-db.psf", readFile(kData / "two-profiles-A.psf"));
        EXPECT_TRUE(f.load().complete());
        expectGoldenRecords(*f.table);
    }
}

// Fifty added records make the save larger than the file size limit set below, so the write fails
// part way.
TEST(DatabaseFile, FailedSaveKeepsTheOldFileAndSaysWhy) {
    Fixture f;
    const std::string old = readFile(kData / "two-profiles.psf");
    writeFile("profiles-db.psf", old);
    f.load();
    for (int i = 0; i < 50; ++i)
        f.table->addProfile(named("New", std::to_string(i)));
    // A file size limit makes the write fail part way, whoever runs the test (root included).
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    SaveResult saved = f.save();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.status.message().find("profiles-db.psf"), std::string::npos) << saved.status.message();
    EXPECT_EQ(readFile("profiles-db.psf"), old);
    EXPECT_EQ(textOf(f.table->getProfile(2).firstNames), "New"); // the table keeps the change
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u); // the database and its lock: no temporary file left
    EXPECT_NE(std::find(left.begin(), left.end(), "profiles-db.psf"), left.end());
}

TEST(DatabaseFile, FailedSaveIntoMissingFolder) {
    Fixture f;
    f.settings.set(kDatabaseName, "no-such-folder/db.psf");
    f.load();
    SaveResult saved = f.save();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.status.message().find("no-such-folder/db.psf"), std::string::npos) << saved.status.message();
}

// 20000 copies of Ann's line, each with a different last name, big enough that parsing in two
// halves and parsing while decompressing are both exercised.
TEST(DatabaseFile, LargeFilesReadInTwoHalvesOrWhileDecompressedGiveTheSameTable) {
    const std::string ann = readFile(kData / "two-profiles.psf").substr(0, kLine1);
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        std::string line = ann;
        line.replace(line.find("Lee"), 3, "Lee" + std::to_string(i));
        lines.push_back(line);
    }
    auto join = [](const std::vector<std::string>& ls) {
        std::string all;
        for (const auto& l : ls)
            all += l;
        return all;
    };
    auto edited = [&](std::initializer_list<std::pair<int, std::string>> changes) {
        auto ls = lines;
        for (const auto& [i, line] : changes)
            ls[static_cast<std::size_t>(i)] = line;
        return join(ls);
    };
    std::string lfMiddle = join(lines);
    // Turns CR LF into bare LF in the 4000 bytes around the middle, where a split into halves
    // falls; the bounds are recomputed as the string shrinks, and npos ends the loop.
    for (std::size_t p = lfMiddle.size() / 2 - 2000; (p = lfMiddle.find("\r\n", p)) < lfMiddle.size() / 2 + 2000;)
        lfMiddle.erase(p, 1);
    // A line whose gender token is "+5", followed by 46 spaces.
    const std::string plusFive =
        "0 0 0 N/A Odd One +5 0 0 0 N/A N/A N/A N/A N/A N/A N/A" + std::string(46, ' ') + "\r\n";
    std::string oddLine = plusFive;
    // Each double space becomes " 0", so the 46 spaces turn into 23 zero tokens that fill the
    // remaining numbers.
    for (std::size_t p; (p = oddLine.find("  ")) != std::string::npos;)
        oddLine.replace(p, 2, " 0");
    // The first names are the encoded empty text "\x01" and the last name is "Nobody", so the
    // record has no first names.
    const std::string freeLine =
        "0 0 0 N/A \x01 Nobody 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A" + std::string(46, ' ') + "\r\n";
    std::string noName = freeLine;
    for (std::size_t p; (p = noName.find("  ")) != std::string::npos;)
        noName.replace(p, 2, " 0");

    struct Case {
        const char* what;
        std::string text;
        std::int32_t capacity;
    } cases[] = {
        {"stored form throughout", join(lines), 0},
        {"odd records in both halves", edited({{5000, oddLine}, {10001, oddLine}, {15000, "x y z\r\n"}}), 0},
        {"bare line feeds around the middle", lfMiddle, 0},
        {"no first names in the first half", edited({{3000, noName}}), 0},
        {"no first names in the second half", edited({{16000, noName}}), 0},
        {"more than fit", join(lines), 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capacity 0 in a case means unbounded here, so 100000 is used and all 20000 records fit.
        ProfileTable one(c.capacity > 0 ? c.capacity : 100000), two(c.capacity > 0 ? c.capacity : 100000);
        ParseReport sequential = parseDatabase(c.text, one, false);
        // The third argument true parses in two halves; counts, problems and the formatted table
        // must equal the one-pass parse.
        ParseReport halves = parseDatabase(c.text, two, true);
        EXPECT_EQ(halves.recordsRead, sequential.recordsRead);
        EXPECT_EQ(halves.recordsDropped, sequential.recordsDropped);
        EXPECT_EQ(halves.problems, sequential.problems);
        EXPECT_EQ(formatDatabase(two), formatDatabase(one));
        EXPECT_GT(sequential.recordsRead, 2000);

        // Scanned on another core while it is decompressed (and unscrambled), whole or cut off in the middle.
        std::string scrambled = c.text;
        // Scrambled with 0x41, which is keyByte("A"), then gzipped, as a save under Crypt=1,
        // Compress=1 and password "A" would store it.
        scramble(scrambled, 0x41);
        const std::string gz = gzipCompress(scrambled);
        for (const std::string& stored : {gz, gz.substr(0, gz.size() / 2)}) {
            SCOPED_TRACE(stored.size() == gz.size() ? "whole" : "cut off");
            // The reference is what decompression yields, even when cut off, unscrambled by
            // scrambling again with the same key.
            std::string reference = gzipDecompress(stored).bytes;
            scramble(reference, 0x41);
            ProfileTable expected(c.capacity > 0 ? c.capacity : 100000);
            ParseReport plain = parseDatabase(reference, expected, false);
            // A whole scan, and one as a load makes it (only with a core to spare, stopped wherever it is when
            // the decompression ends): the table is the same either way.
            for (const bool whole : {true, false}) {
                SCOPED_TRACE(whole ? "whole scan" : "scan as a load makes it");
                ProfileTable followed(c.capacity > 0 ? c.capacity : 100000);
                // The scan is given the decompressed data as gzipDecompress produces it; finish()
                // is called after decompression returns and decides whether the parse gets the
                // scan or nullptr.
                StoredTextScan scan(0x41, whole);
                GunzipResult inflated = gzipDecompress(stored, &scan);
                const bool usable = scan.finish();
                if (whole) {
                    // A whole scan must be usable and must have found more than 1000 lines, whole
                    // or cut off.
                    ASSERT_TRUE(usable);
                    EXPECT_GT(scan.lines().size(), 1000u);
                }
                ParseReport whileInflated =
                    parseDatabase(std::move(inflated.bytes), followed, true, usable ? &scan : nullptr);
                EXPECT_EQ(whileInflated.recordsRead, plain.recordsRead);
                EXPECT_EQ(whileInflated.recordsDropped, plain.recordsDropped);
                EXPECT_EQ(whileInflated.problems, plain.problems);
                EXPECT_EQ(formatDatabase(followed), formatDatabase(expected));
            }
        }
    }
}

// ---- nothing stored is lost or changed without a word ----

TEST(DatabaseFile, TextsAndNumbersNotReadExactlyAreReportedAndKept) {
    const std::string line = readFile(kData / "two-profiles.psf").substr(kLine1); // Ann Lee
    // Finds the token with the given zero-based index by skipping that many spaces and replaces it
    // up to the next space; on a record line token 14 is the education text and token 17 the first
    // score.
    auto withToken = [&](std::size_t token, const std::string& text) {
        std::string edited = line;
        std::size_t at = 0;
        for (std::size_t i = 0; i < token; ++i)
            at = edited.find(' ', at) + 1;
        edited.replace(at, edited.find(' ', at) - at, text);
        return edited;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"a raw NUL in a text", withToken(14, std::string("Eng\0ineer", 9)), "education holds a NUL byte"},
        {"%00 in an encoded text",
         withToken(14, "\x01"
                       "Eng%00ineer"),
         "education holds a NUL byte"},
        {"a number beyond 32 bits", withToken(17, "99999999999"), "beyond 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        writeFile("profiles-db.psf", c.text);
        LoadReport report = f.load();
        ASSERT_FALSE(report.complete());
        EXPECT_NE(report.summary().find(c.problem), std::string::npos) << report.summary();
        SaveResult saved = f.save();
        ASSERT_TRUE(saved.ok()) << saved.status.message();
        EXPECT_EQ(readFile(saved.backupPath), c.text); // the original, before the first save
    }
}

// Capacity 2 with a third stored record that is free, or only a cut-off "1 2 3": neither counts as
// dropped, and the summary must not say a record did not fit.
TEST(DatabaseFile, ExactlyFullTableWithAFreeRecordAtTheEnd) {
    Fixture f;
    const std::string plain = readFile(kData / "two-profiles.psf");
    // The same Fixture is reused, so each load replaces the table with a fresh one of capacity 2.
    for (const std::string tail : {"0 0 0 N/A \x01 Nobody 0\r\n", "1 2 3\r\n"}) {
        writeFile("profiles-db.psf", plain + tail);
        LoadReport report = f.load(2);
        EXPECT_EQ(report.recordsRead, 2);
        EXPECT_EQ(report.recordsDropped, 0) << report.summary();
        EXPECT_EQ(report.summary().find("did not fit"), std::string::npos) << report.summary();
    }
}

TEST(DatabaseFile, SavesWorkWhateverTheNameAndWhatLiesBesideIt) {
    Fixture f;
    f.load();
    f.table->addProfile(named("Ann", "Lee"));

    // A link is written through: it keeps pointing at the file, which holds the new profiles.
    std::filesystem::create_directory("real");
    writeFile("real/db.psf", "");
    std::filesystem::create_symlink("real/db.psf", "link.psf");
    f.settings.set(kDatabaseName, "link.psf");
    ASSERT_TRUE(f.save().ok());
    EXPECT_TRUE(std::filesystem::is_symlink("link.psf"));
    EXPECT_TRUE(readFile("real/db.psf").starts_with("0 0 0 N/A Ann Lee "));

    // A name of 245 bytes: the temporary file's name does not grow from it.
    const std::string longName(245, 'n');
    // The name is long, but the save must still succeed, since the temporary file's name does not
    // grow from it.
    f.settings.set(kDatabaseName, longName);
    SaveResult longSave = f.save();
    EXPECT_TRUE(longSave.ok()) << longSave.status.message();

    // A dangling link where the backup would go is passed over, never written through.
    writeFile("damaged.psf", "1 2 3 N/A Cut");
    f.settings.set(kDatabaseName, "damaged.psf");
    f.load();
    // The first backup name is a dangling link; the save picks "-2" instead, and the link target
    // "nowhere" must never be created.
    std::filesystem::create_symlink("nowhere", "damaged.psf.backup");
    SaveResult saved = f.save();
    ASSERT_TRUE(saved.ok()) << saved.status.message();
    EXPECT_EQ(saved.backupPath, "damaged.psf.backup-2");
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    // 250 bytes plus ".backup" would be 257, so the base is cut to keep the whole name at 255
    // bytes.
    EXPECT_EQ(backupNameFor(std::string(250, 'b')).size(), 255u); // the suffix fits in the name
}

TEST(DatabaseFile, FailedCompressionFailsTheSave) {
    Fixture f;
    f.load();
    f.table->addProfile(named("Ann", "Lee"));
    ASSERT_TRUE(f.save().ok());
    const std::string before = readFile("profiles-db.psf");
    f.settings.set(kCompress, "1");
    // Compression is made to fail for this save only and turned back on before any check, so no
    // later test sees it.
    failCompressionForTests(true);
    SaveResult saved = f.save();
    failCompressionForTests(false);
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.status.message().find("compressed"), std::string::npos) << saved.status.message();
    // A failed compression must leave the old uncompressed file as it was.
    EXPECT_EQ(readFile("profiles-db.psf"), before);
}

TEST(DatabaseFile, ReadsAreBoundedAndNeverWait) {
    test::TempDir dir;
    writeFile("big.psf", std::string(4096, 'x'));
    // 4096 bytes against a limit of 1024 must fail with a "larger than" message.
    Expected<std::string> capped = readWholeFile("big.psf", 1024);
    ASSERT_FALSE(capped.ok());
    EXPECT_NE(capped.message().find("larger than"), std::string::npos);
    ASSERT_EQ(::mkfifo("pipe.psf", 0600), 0);
    // A FIFO is refused as not a regular file, so the read does not wait for a writer that never
    // comes.
    Expected<std::string> pipe = readWholeFile("pipe.psf"); // returns at once: nobody writes into the pipe
    EXPECT_EQ(pipe.kind(), Fault::Unreadable);
    EXPECT_NE(pipe.message().find("not a regular file"), std::string::npos);
    EXPECT_NE(writeFileAtomically("pipe.psf", "x").message().find("not a regular file"), std::string::npos);
}

TEST(DatabaseFile, NothingIsSavedWhileTheSettingsCannotBeRead) {
    Fixture f;
    f.load();
    f.table->addProfile(named("Ann", "Lee"));
    // With the settings unreadable, no save may run at all, so not even an empty database file may
    // appear.
    f.settings.setUnreadable("Quillmark.ini: Permission denied");
    SaveResult saved = f.save();
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.status.message().find("settings cannot be read"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));
}

TEST(DatabaseFile, AWriterHoldsTheDatabaseAgainstOtherProcesses) {
    Fixture f;
    f.load();
    ASSERT_TRUE(f.db->lockDatabase().ok());
    // The same process shares its lock; another process waits, then is refused.
    EXPECT_TRUE(DatabaseLock::acquire("profiles-db.psf", std::chrono::milliseconds(0)).ok());
    EXPECT_TRUE(test::anotherProcessIsKeptOut("profiles-db.psf", std::chrono::milliseconds(100)));
}

TEST(DatabaseFile, TheLockHoldsWhateverElseTheProcessOpensAndCloses) {
    // A file dialog, a library or a look at the folder may open and close any file beside the database: none
    // of that may let another writer in.
    test::TempDir dir;
    writeFile("profiles-db.psf", "");
    auto taken = DatabaseLock::acquire("profiles-db.psf", std::chrono::milliseconds(0));
    ASSERT_TRUE(taken.ok());
    // A second owner of the lock, so the lock ends only when both held and taken let go.
    std::shared_ptr<DatabaseLock> held = *taken;
    // Closing any descriptor of a file drops the process's POSIX record locks on it; opening and
    // closing the lock file and the database provokes that case.
    for (const std::string& file : {DatabaseLock::lockFileFor("profiles-db.psf"), std::string("profiles-db.psf")}) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    }
    EXPECT_TRUE(test::anotherProcessIsKeptOut("profiles-db.psf"));
    held.reset();
    // Overwriting taken drops the Expected's copy of the lock, so with held reset no owner remains
    // and another process may now take it.
    taken = Status::failure(Fault::NotFound, "let go");
    EXPECT_FALSE(test::anotherProcessIsKeptOut("profiles-db.psf"));
}
