// quillmark-cli run as a process in a temporary folder with its own settings.
#include "Codec.h"
#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace qm;
using test::readFile;
using test::writeFile;

namespace {

struct CliRun {
    int code;
    std::string out, err;
};

class Cli : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.path() / "cfg");
        std::filesystem::create_directory(dir.path() / "run");
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    }

    // `fileSizeLimit`: bytes any file the tool writes may reach, to make a save fail part way.
    CliRun cli(std::vector<std::string> args, rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
        pid_t pid = ::fork();
        if (pid == 0) {
            if (fileSizeLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(QM_CLI)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(QM_CLI, argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }

    test::TempDir dir;
};

} // namespace

TEST_F(Cli, AddListShowDelete) {
    EXPECT_EQ(cli({"add", "Mary Ann", "Smith"}).code, 0);
    EXPECT_EQ(cli({"add", "John", "van Dyke"}).code, 0);
    CliRun dup = cli({"add", "John", "van Dyke"});
    EXPECT_EQ(dup.code, 1);
    EXPECT_NE(dup.err.find("An entery with this name already exists."), std::string::npos);
    EXPECT_EQ(cli({"add", "", "Smith"}).code, 1);
    EXPECT_EQ(cli({"list"}).out, "0\tMary Ann Smith\n1\tJohn van Dyke\n");

    CliRun show = cli({"show", "John van Dyke"}); // a blank in the last name still finds it
    EXPECT_EQ(show.code, 0);
    EXPECT_NE(show.out.find("{\"slot\": 1, \"general\": \"First Name(s): John\\nLast Name: van Dyke\\nGender: Unknown"),
              std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("\"maintained\": \"Last Maintained: 0/0/0\""), std::string::npos);
    EXPECT_EQ(cli({"show", "--slot", "0"}).code, 0);
    EXPECT_EQ(cli({"show", "Nobody"}).code, 1);
    EXPECT_EQ(cli({"show", "--slot", "7"}).code, 1);

    EXPECT_EQ(cli({"delete", "Mary Ann Smith"}).code, 0);
    EXPECT_EQ(cli({"delete", "Mary Ann Smith"}).code, 1);
    EXPECT_EQ(cli({"list"}).out, "0\tJohn van Dyke\n"); // the save left no gap, so the next load fills slot 0
}

TEST_F(Cli, UsageErrorsAndHelp) {
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli({"frobnicate"}).code, 2);
    EXPECT_EQ(cli({"add", "OnlyOne"}).code, 2);
    EXPECT_EQ(cli({"export", "--format", "xml"}).code, 2);
    EXPECT_EQ(cli({"config", "Colour", "red"}).code, 2);
    CliRun help = cli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("import FILE"), std::string::npos);
    CliRun addHelp = cli({"add", "--help"});
    EXPECT_EQ(addHelp.code, 0);
    EXPECT_NE(addHelp.out.find("usage: quillmark-cli add"), std::string::npos);
}

TEST_F(Cli, ExportImportRoundTrip) {
    // Texts with blanks, line breaks, quotes and a Windows-1252 byte, written straight into the file.
    writeFile(
        "profiles-db.psf",
        "1 2 2003 N/A Zo\xEB \x01van%20der%20Berg 2 3 4 1990 \x01New%20York N/A N/A \"Quoted\" N/A "
        "\x01line%0D%0Atwo N/A 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 -21 22 23 \r\n"
        "0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \r\n");
    CliRun exported = cli({"export"});
    ASSERT_EQ(exported.code, 0);
    EXPECT_NE(exported.out.find("\"firstNames\": \"Zo\xC3\xAB\""), std::string::npos); // 1252 read as such
    EXPECT_NE(exported.out.find("\"primaryGoals\": \"line\\r\\ntwo\""), std::string::npos);
    EXPECT_NE(exported.out.find("\"maintained\": {\"day\": 1, \"month\": 2, \"year\": 2003}"), std::string::npos);
    writeFile("export.json", exported.out);

    CliRun csv = cli({"export", "--format", "csv"});
    EXPECT_NE(csv.out.find(",\"\"\"Quoted\"\"\","), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",\"line\r\ntwo\","), std::string::npos);

    std::filesystem::remove("profiles-db.psf");
    CliRun imported = cli({"import", "export.json"});
    EXPECT_EQ(imported.code, 0) << imported.err;
    CliRun again = cli({"export"});
    // Same profiles; only the Windows-1252 name now comes back stored as UTF-8.
    EXPECT_EQ(again.out, exported.out);
    CliRun twice = cli({"import", "export.json"});
    EXPECT_EQ(twice.code, 1);
    EXPECT_NE(twice.err.find("An entery with this name already exists."), std::string::npos);
    writeFile("bad.json", "{not json");
    EXPECT_EQ(cli({"import", "bad.json"}).code, 2);
}

TEST_F(Cli, ConfigRewritesTheDatabaseUnderNewSettings) {
    cli({"add", "Ann", "Lee"});
    EXPECT_EQ(cli({"config", "XORPass", "AB"}).code, 0);
    EXPECT_EQ(cli({"config", "Crypt", "1"}).code, 0);
    EXPECT_EQ(cli({"config", "Compress", "1"}).code, 0);
    std::string stored = readFile("profiles-db.psf");
    ASSERT_TRUE(isGzip(stored));
    std::string plain = gzipDecompress(stored).bytes;
    scramble(plain, 0x83);
    EXPECT_TRUE(plain.starts_with("0 0 0 N/A Ann Lee "));

    EXPECT_EQ(cli({"config", "DatabaseName", "other.psf"}).code, 0);
    EXPECT_TRUE(std::filesystem::exists("other.psf"));
    EXPECT_EQ(readFile("profiles-db.psf"), stored); // the old file is left as it was
    CliRun config = cli({"config"});
    EXPECT_NE(config.out.find("DatabaseName=other.psf\nXORPass=AB\nCrypt=1\nCompress=1\nMaxProfiles=\n"),
              std::string::npos)
        << config.out;
    EXPECT_EQ(cli({"config", "MaxProfiles", "12abc"}).code, 0);
    EXPECT_NE(cli({"config"}).out.find("MaxProfiles=12\n"), std::string::npos);
}

TEST_F(Cli, FailedRewriteKeepsThePreviousSettings) {
    std::string line = "0 0 0 N/A Ann Lee 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A";
    for (int i = 0; i < 23; ++i)
        line += " 0";
    std::string plain;
    for (int i = 0; i < 40; ++i)
        plain += line.replace(10, 3, std::to_string(100 + i)) + " \r\n";
    writeFile("profiles-db.psf", plain);
    cli({"config", "XORPass", "sesame"});
    // The settings file fits under the limit; the rewritten database does not.
    CliRun failed = cli({"config", "Crypt", "1"}, 2048);
    EXPECT_EQ(failed.code, 3);
    EXPECT_NE(failed.err.find("the previous settings were kept"), std::string::npos) << failed.err;
    EXPECT_NE(cli({"config"}).out.find("\nCrypt=\n"), std::string::npos);
    EXPECT_EQ(readFile("profiles-db.psf"), plain);
    CliRun check = cli({"check"});
    EXPECT_EQ(check.code, 0) << check.out; // settings and file still agree
    EXPECT_NE(check.out.find("profiles read: 40"), std::string::npos);
}

TEST_F(Cli, ArgumentsAreCheckedBeforeAnythingElse) {
    // A malformed command is a usage error even on a database that cannot be read.
    writeFile("profiles-db.psf", "garbage that is no database");
    for (auto args : std::vector<std::vector<std::string>>{
             {"delete"}, {"delete", "--slot"}, {"delete", "--slot", "x"}, {"show", "a", "b"}, {"list", "x"}})
        EXPECT_EQ(cli(args).code, 2) << args[0];
    EXPECT_EQ(readFile("profiles-db.psf"), "garbage that is no database");
}

TEST_F(Cli, CheckReportsDamageAndNeverWrites) {
    cli({"add", "Ann", "Lee"});
    CliRun ok = cli({"check"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_NE(ok.out.find("profiles read: 1\ncapacity: 512\nstored form: plain\nproblems: none"), std::string::npos)
        << ok.out;
    std::string damaged = readFile("profiles-db.psf") + "1 2 3 N/A Cut";
    writeFile("profiles-db.psf", damaged);
    CliRun bad = cli({"check"});
    EXPECT_EQ(bad.code, 3);
    EXPECT_NE(bad.out.find("cut short"), std::string::npos) << bad.out;
    EXPECT_EQ(readFile("profiles-db.psf"), damaged);
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.backup"));
    // A writing command keeps the original before replacing it.
    EXPECT_EQ(cli({"add", "Bob", "Stone"}).code, 0);
    EXPECT_EQ(readFile("profiles-db.psf.backup"), damaged);
}

TEST_F(Cli, TableFullIsReported) {
    cli({"config", "MaxProfiles", "1"});
    EXPECT_EQ(cli({"add", "Ann", "Lee"}).code, 0);
    CliRun full = cli({"add", "Bob", "Stone"});
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find("You have exceeded the maximum number of profiles."), std::string::npos);
}

TEST_F(Cli, WorksInAnotherFolder) {
    std::filesystem::create_directory("sub");
    EXPECT_EQ(cli({"-C", "sub", "add", "Ann", "Lee"}).code, 0);
    EXPECT_TRUE(std::filesystem::exists("sub/profiles-db.psf"));
    EXPECT_EQ(cli({"-C", "nowhere", "list"}).code, 2);
}
