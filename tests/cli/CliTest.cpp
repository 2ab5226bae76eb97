// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli run as a process in a temporary folder with its own settings.
#include "cli/BriefPdf.h"
#include "cli/Cli.h"
#include "format/Codec.h"
#include "io/DatabaseLock.h"
#include "io/InstanceGuard.h"
#include "TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <random>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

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
        ::setenv("QUILLMARK_LOCK_DIR", (dir.path() / "run").c_str(), 1);
        // The desktop's folder of this test, never the user's; and no folder chosen by the environment.
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        ::unsetenv("QUILLMARK_DIR");
    }

    // How the tool is started. `fileSizeLimit`: bytes any file the tool writes may reach, to make a save fail
    // part way. `input`: what it reads on its standard input. `output`: where its standard output goes (the
    // file the result is read from, unless given). `fd3`: a descriptor it gets as its descriptor 3.
    struct Spawn {
        rlim_t fileSizeLimit = RLIM_INFINITY;
        std::string input;
        std::string output;
        int fd3 = -1;
    };
    std::string outPath() const { return (dir.path() / "out").string(); }
    std::string errPath() const { return (dir.path() / "err").string(); }

    // In a forked child: becomes the tool with these arguments (127 if it cannot).
    [[noreturn]] static void execTool(std::vector<std::string>& args) {
        std::vector<char*> argv{const_cast<char*>(QM_CLI)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(QM_CLI, argv.data());
        ::_exit(127);
    }
    pid_t start(std::vector<std::string> args) { return start(std::move(args), Spawn{RLIM_INFINITY, {}, {}, -1}); }
    pid_t start(std::vector<std::string> args, const Spawn& how) {
        const std::string in = (dir.path() / "in").string();
        writeFile(in, how.input);
        const std::string out = how.output.empty() ? outPath() : how.output, err = errPath();
        pid_t pid = ::fork();
        if (pid == 0) {
            if (how.fileSizeLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (how.fd3 >= 0) ::dup2(how.fd3, 3);
            ::setsid(); // no controlling terminal: the tool never asks on the developer's terminal
            std::freopen(in.c_str(), "r", stdin);
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            execTool(args);
        }
        return pid;
    }

    // Bounded: a tool that hangs (on a pipe, say) is a failure of its own, not a stuck test.
    CliRun finish(pid_t pid) {
        int status = 0;
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 2000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return {-2, readFile(outPath()), readFile(errPath()) + "(killed: still running after 20 s)"};
            }
            ::usleep(10000);
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath()), readFile(errPath())};
    }

    CliRun cli(std::vector<std::string> args, rlim_t fileSizeLimit = RLIM_INFINITY, const std::string& input = "") {
        return finish(start(std::move(args), {fileSizeLimit, input, {}, -1}));
    }

    // Runs the tool with its standard output on a terminal of the test's own (a pseudo-terminal, raw, so that
    // it passes every byte as the tool wrote it) or on a pipe, and returns what arrived there. Bounded as
    // finish() is.
    CliRun cliOnto(bool terminal, std::vector<std::string> args) {
        int reader = -1, writer = -1;
        std::string terminalName;
        if (terminal) {
            reader = ::posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(reader, 0);
            EXPECT_EQ(::grantpt(reader), 0);
            EXPECT_EQ(::unlockpt(reader), 0);
            terminalName = ::ptsname(reader);
        } else {
            int fds[2];
            EXPECT_EQ(::pipe(fds), 0);
            reader = fds[0];
            writer = fds[1];
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            if (terminal) {
                writer = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
                termios raw{};
                ::tcgetattr(writer, &raw);
                ::cfmakeraw(&raw);
                ::tcsetattr(writer, TCSANOW, &raw);
            }
            ::dup2(writer, STDOUT_FILENO);
            ::close(writer);
            ::close(reader);
            std::freopen("/dev/null", "r", stdin);
            std::freopen(errPath().c_str(), "w", stderr);
            execTool(args);
        }
        if (writer >= 0) ::close(writer);
        // Read while it runs (a terminal or a pipe holds little); the end is EOF, or EIO once the terminal's
        // last writer is gone.
        std::string out;
        char buffer[4096];
        for (int waited = 0; waited < 200; ++waited) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) == 0) continue;
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(reader);
        CliRun run = finish(pid);
        run.out = out;
        return run;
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
    EXPECT_EQ(again.out, exported.out);
    // The Windows-1252 name comes back in Windows-1252, as a typed one is stored.
    EXPECT_NE(readFile("profiles-db.psf").find("1 2 2003 N/A Zo\xEB \x01van%20der%20Berg "), std::string::npos);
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
    EXPECT_NE(config.out.find("DatabaseName=other.psf\nXORPass=AB\nCrypt=1\nCompress=1\nMaxProfiles=512\n"),
              std::string::npos)
        << config.out;
    EXPECT_EQ(cli({"config", "MaxProfiles", "12"}).code, 0);
    EXPECT_NE(cli({"config"}).out.find("MaxProfiles=12\n"), std::string::npos);
}

// ---- what must never lose or misreport a profile ----

namespace {
std::string storedLine(const std::string& first, const std::string& last) {
    std::string line = "0 0 0 N/A " + first + " " + last + " 0 0 0 0 N/A N/A N/A N/A N/A N/A N/A";
    for (int i = 0; i < 23; ++i)
        line += " 0";
    return line + " \r\n";
}
} // namespace

TEST_F(Cli, AnExportOfManyProfilesKeepsEveryOneInSlotOrder) {
    // More profiles than one chunk of the export holds, so that both of its threads write, in turn.
    constexpr int kProfiles = 1500;
    ASSERT_EQ(cli({"config", "MaxProfiles", std::to_string(kProfiles)}).code, 0);
    std::string stored;
    for (int i = 0; i < kProfiles; ++i)
        stored += storedLine("P" + std::to_string(i), "Q");
    writeFile("profiles-db.psf", stored);
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "json" : "csv");
        CliRun exported = cli({"export", "--format", json ? "json" : "csv"});
        ASSERT_EQ(exported.code, 0) << exported.err;
        // Each record, in slot order, right after the one before: its slot, then its own first names.
        std::size_t at = 0;
        for (int i = 0; i < kProfiles; ++i) {
            const std::string n = std::to_string(i);
            const std::string record = json ? "{\"slot\": " + n +
                                                  ", \"maintained\": {\"day\": 0, \"month\": 0, "
                                                  "\"year\": 0}, \"photoPath\": \"N/A\", \"firstNames\": \"P" +
                                                  n + "\""
                                            : "\r\n" + n + ",0,0,0,N/A,P" + n + ",";
            const std::size_t found = exported.out.find(record, at);
            ASSERT_NE(found, std::string::npos) << "record " << i << " missing or out of order";
            at = found + record.size();
        }
        EXPECT_EQ(exported.out.find(json ? "{\"slot\"" : "\r\nP", at), std::string::npos) << "nothing more";
    }
}

TEST_F(Cli, UnreadableSettingsStopEveryWrite) {
    cli({"config", "DatabaseName", "real.psf"});
    cli({"add", "Precious", "Data"});
    const std::string real = readFile("real.psf");
    const std::filesystem::path ini = dir.path() / "cfg" / "Corvane" / "Quillmark.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    std::vector<std::function<void()>> breakIt = {[&] {
        std::filesystem::rename(ini, dir.path() / "saved.ini");
        std::filesystem::create_directory(ini); // a folder where the file should be
    }};
    if (::geteuid() != 0) // root reads a file whatever its mode
        breakIt.push_back([&] { std::filesystem::permissions(ini, std::filesystem::perms::none); });
    for (auto& broken : breakIt) {
        broken();
        for (auto args : std::vector<std::vector<std::string>>{
                 {"config", "Compress", "0"}, {"add", "New", "One"}, {"delete", "--slot", "0"}, {"list"}}) {
            CliRun run = cli(args);
            EXPECT_EQ(run.code, 3) << args[0];
            EXPECT_NE(run.err.find("the settings cannot be read"), std::string::npos) << run.err;
        }
        EXPECT_EQ(readFile("real.psf"), real);
        EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));
        std::filesystem::remove_all(ini);
        std::filesystem::copy_file(dir.path() / "saved.ini", ini);
    }
}

TEST_F(Cli, TwoWritersAtOnceLoseNothing) {
    constexpr int kEach = 40;
    std::vector<pid_t> writers;
    for (char who : {'A', 'B'}) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                pid_t add = ::fork();
                if (add == 0) {
                    std::freopen("/dev/null", "w", stdout);
                    std::string first(1, who), last = std::to_string(i);
                    ::execl(QM_CLI, QM_CLI, "add", first.c_str(), last.c_str(), nullptr);
                    ::_exit(127);
                }
                int status = 0;
                ::waitpid(add, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CliRun list = cli({"list"});
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2 * kEach);
}

TEST_F(Cli, NumberArgumentsAreStrict) {
    cli({"add", "Ann", "Lee"});
    for (auto args : std::vector<std::vector<std::string>>{{"delete", "--slot", "4294967296"},
                                                           {"delete", "--slot", "0x"},
                                                           {"delete", "--slot", "-1"},
                                                           {"show", "--slot", "2147483648"},
                                                           {"config", "MaxProfiles", "12abc"},
                                                           {"config", "Crypt", "99999999999"},
                                                           {"config", "Compress", ""}})
        EXPECT_EQ(cli(args).code, 2) << args[0] << " " << args[1] << " " << args[2];
    EXPECT_EQ(cli({"list"}).out, "0\tAnn Lee\n");
}

TEST_F(Cli, NothingStoredIsReplacedWithoutACopy) {
    // Another database under the new name is kept before the rewrite replaces it.
    cli({"add", "Ann", "Lee"});
    writeFile("a.psf", storedLine("Other", "Person"));
    CliRun renamed = cli({"config", "DatabaseName", "a.psf"});
    EXPECT_EQ(renamed.code, 0) << renamed.err;
    EXPECT_EQ(readFile("a.psf.backup"), storedLine("Other", "Person"));
    EXPECT_NE(renamed.err.find("a.psf.backup"), std::string::npos);
    EXPECT_EQ(cli({"list"}).out, "0\tAnn Lee\n");

    // A larger capacity takes in every stored profile before the rewrite.
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += storedLine("P", std::to_string(i));
    writeFile("a.psf", many);
    EXPECT_EQ(cli({"config", "MaxProfiles", "1000"}).code, 0);
    EXPECT_NE(cli({"check"}).out.find("profiles read: 600\n"), std::string::npos);
}

TEST_F(Cli, WhatCannotBeReadIsRefusedAtOnceAndNeverLooksFine) {
    ASSERT_EQ(::mkfifo("profiles-db.psf", 0600), 0);
    for (auto args : std::vector<std::vector<std::string>>{{"check"}, {"list"}, {"export"}, {"show", "--slot", "0"}}) {
        CliRun run = cli(args);
        EXPECT_EQ(run.code, 3) << args[0] << ": " << run.err;
    }
    CliRun add = cli({"add", "Ann", "Lee"});
    EXPECT_NE(add.code, 0);
    EXPECT_NE(add.err.find("not a regular file"), std::string::npos) << add.err;
    std::filesystem::remove("profiles-db.psf");

    CliRun device = cli({"config", "DatabaseName", "/dev/zero"});
    // Never replaced, and the setting is put back: refused for the journal (1) where /dev is not writable,
    // or failed at the copy (3) where it is.
    EXPECT_TRUE(device.code == 1 || device.code == 3) << device.code << ": " << device.err;
    EXPECT_NE(device.err.find("the previous settings were kept"), std::string::npos) << device.err;
    std::filesystem::create_directories(dir.path() / "cfg" / "Corvane");
    writeFile(dir.path() / "cfg" / "Corvane" / "Quillmark.ini", "[General]\nDatabaseName=/dev/zero\n");
    CliRun zero = cli({"check"});
    EXPECT_EQ(zero.code, 3);
    EXPECT_NE(zero.out.find("not a regular file"), std::string::npos) << zero.out;
}

TEST_F(Cli, ControlCharactersAreShownNotRun) {
    writeFile("profiles-db.psf", storedLine("Evil\x1b[2J", "Name\x07") + "1 2 x\x1b]0;title\x07 3");
    CliRun list = cli({"list"});
    EXPECT_EQ(list.out, "0\tEvil\\x1B[2J Name\\x07\n");
    CliRun check = cli({"check"});
    EXPECT_EQ(check.out.find('\x1b'), std::string::npos) << check.out;
    EXPECT_EQ(check.err.find('\x1b'), std::string::npos) << check.err;
    EXPECT_NE(check.out.find("\\x1B]0;title\\x07"), std::string::npos) << check.out;
}

TEST_F(Cli, ImportTellsEveryValueItHadToChange) {
    writeFile("in.json", R"([{"firstNames": "Ann", "lastName": "Lee", "work": ")" + std::string(300, 'w') +
                             R"(", "awayScore": 99999999999, "education": "BSc\u0000hidden"},
                            {"firstNames": "Bob", "lastName": "Stone"}])");
    CliRun run = cli({"import", "in.json"});
    EXPECT_EQ(run.code, 1);
    for (const char* expected : {"Ann Lee: work of 300 bytes was cut to 255", "Ann Lee: awayScore is not a 32-bit",
                                 "Ann Lee: education holds a NUL", "imported 2 of 2 profiles; 1 of them with values"})
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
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
    EXPECT_NE(cli({"config"}).out.find("\nCrypt=0\n"), std::string::npos);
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

#ifdef QM_CLI_PRINT // the tool prints only where the program is built
TEST_F(Cli, PrintMakesThePageAsAPdfFile) {
    cli({"add", "Tom &", "Jerry"});
    writeFile("page.pdf", "an older page");
    CliRun printed = cli({"print", "Tom & Jerry", "--pdf", "page.pdf"});
    EXPECT_EQ(printed.code, 0) << printed.err;
    EXPECT_TRUE(readFile("page.pdf").starts_with("%PDF-"));
    EXPECT_EQ(cli({"print", "--slot", "3", "--pdf", "x.pdf"}).code, 1);
    EXPECT_EQ(cli({"print", "--slot", "0"}).code, 2);
    EXPECT_FALSE(std::filesystem::exists("x.pdf"));
    CliRun nowhere = cli({"print", "--slot", "0", "--pdf", "missing-folder/page.pdf"});
    EXPECT_EQ(nowhere.code, 3);
    EXPECT_NE(nowhere.err.find("missing-folder/page.pdf: No such file"), std::string::npos) << nowhere.err;
}
#endif

#ifdef QM_CLI_PRINT
// The brief's PDF, drawn by the tool's module: one page however long the brief (pdfinfo counts them), the text
// that did not fit counted on it, and never over the database.
TEST_F(Cli, TheBriefIsOnePageOfPdf) {
    cli({"add", "Ann", "Lee"});
    Brief brief;
    brief.firstNames = "Ann";
    brief.lastName = "Lee";
    brief.location = "Leeds";
    for (int i = 0; i < 600; ++i)
        brief.work += "harbour" + std::to_string(i) + " ";
    ASSERT_TRUE(cli::writeBriefPdf(brief, "brief.pdf", "profiles-db.psf").ok());
    FILE* info = ::popen("pdfinfo brief.pdf && pdftotext brief.pdf -", "r");
    ASSERT_NE(info, nullptr);
    std::string out;
    for (int c = std::fgetc(info); c != EOF; c = std::fgetc(info))
        out += static_cast<char>(c);
    EXPECT_EQ(::pclose(info), 0) << out;
    EXPECT_NE(out.find("Pages:           1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("more lines"), std::string::npos) << out;
    EXPECT_NE(out.find("Ann Lee"), std::string::npos) << out;
    const std::string database = readFile("profiles-db.psf");
    const Status refused = cli::writeBriefPdf(brief, "profiles-db.psf", "profiles-db.psf");
    EXPECT_EQ(refused.kind(), Fault::Refused);
    EXPECT_EQ(readFile("profiles-db.psf"), database);
}
#endif

TEST_F(Cli, SealAndUnsealWithAPassphraseFromADescriptor) {
    cli({"add", "Ann", "Lee"});
    cli({"config", "Compress", "1"});
    const std::string unsealed = readFile("profiles-db.psf");
    auto withPassphrase = [&](std::vector<std::string> args, const std::string& passphrase) {
        args.insert(args.begin(), {"--passphrase-fd", "0"});
        return cli(args, RLIM_INFINITY, passphrase + "\n");
    };
    EXPECT_EQ(withPassphrase({"seal"}, "sesame").code, 0);
    const std::string sealed = readFile("profiles-db.psf");
    EXPECT_TRUE(sealed.starts_with("QMSEALED"));
    EXPECT_EQ(sealed.find("sesame"), std::string::npos);
    EXPECT_EQ(readFile(dir.path() / "cfg" / "Corvane" / "Quillmark.ini").find("sesame"), std::string::npos);

    EXPECT_EQ(withPassphrase({"list"}, "sesame").out, "0\tAnn Lee\n");
    EXPECT_NE(withPassphrase({"check"}, "sesame").out.find("stored form: sealed: gzip\n"), std::string::npos);
    EXPECT_EQ(withPassphrase({"add", "Bob", "Stone"}, "sesame").code, 0); // saved sealed again
    EXPECT_TRUE(readFile("profiles-db.psf").starts_with("QMSEALED"));
    for (auto args : std::vector<std::vector<std::string>>{{"list"}, {"add", "Eve", "Spy"}, {"unseal"}}) {
        const std::string before = readFile("profiles-db.psf");
        CliRun wrong = withPassphrase(args, "guess");
        EXPECT_EQ(wrong.code, 3) << args[0];
        EXPECT_EQ(wrong.err, "quillmark-cli: the database profiles-db.psf could not be opened: the passphrase is "
                             "wrong, or the file was changed or cut\n");
        EXPECT_EQ(readFile("profiles-db.psf"), before) << args[0]; // nothing written
    }
    EXPECT_EQ(cli({"list"}).code, 3);                      // no terminal, no descriptor: refused, never read as garbage
    EXPECT_EQ(withPassphrase({"seal"}, "sesame").code, 1); // sealed already

    EXPECT_EQ(withPassphrase({"delete", "Bob Stone"}, "sesame").code, 0);
    EXPECT_EQ(withPassphrase({"unseal"}, "sesame").code, 0);
    EXPECT_EQ(readFile("profiles-db.psf"), unsealed); // exactly the unsealed bytes again
    EXPECT_EQ(cli({"--passphrase-fd", "x", "list"}).code, 2);
}

TEST_F(Cli, ASettingsChangeKilledAtAnyMomentLeavesEveryProfileReadable) {
    constexpr int kProfiles = 4000;
    std::string plain;
    for (int i = 0; i < kProfiles; ++i)
        plain += storedLine("Ann", "Lee" + std::to_string(i));
    writeFile("profiles-db.psf", plain);
    ASSERT_EQ(cli({"config", "MaxProfiles", std::to_string(kProfiles)}).code, 0);
    // Each change flips the form (scrambled or not, another password, compressed or not) or the name.
    const std::vector<std::vector<std::string>> changes = {{"config", "Crypt", "1"},
                                                           {"config", "XORPass", "sesame"},
                                                           {"config", "DatabaseName", "b.psf"},
                                                           {"config", "Compress", "1"},
                                                           {"config", "Crypt", "0"},
                                                           {"config", "XORPass", "other"},
                                                           {"config", "DatabaseName", "profiles-db.psf"},
                                                           {"config", "Compress", "0"}};
    // How long one change takes here, uncut: the kills fall anywhere inside that.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(cli(changes[0]).code, 0);
    ASSERT_EQ(cli({"config", "Crypt", "0"}).code, 0);
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) / 2;
    std::mt19937 rng(7);
    int killed = 0;
    for (int round = 0; killed < 100 && round < 4000; ++round) { // bounded, however fast the changes run
        pid_t pid = start(changes[static_cast<std::size_t>(round) % changes.size()]);
        ::usleep(static_cast<useconds_t>(rng() % static_cast<std::uint32_t>(span.count() + 1)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        killed += WIFSIGNALED(status) ? 1 : 0;
        CliRun check = cli({"check"});
        ASSERT_EQ(check.code, 0) << "round " << round << "\n" << check.out << check.err;
        ASSERT_NE(check.out.find("profiles read: " + std::to_string(kProfiles) + "\n"), std::string::npos)
            << "round " << round << "\n"
            << check.out;
    }
    EXPECT_GE(killed, 100) << "too few changes were cut off to prove anything";
    EXPECT_EQ(cli({"check"}).code, 0);
}

#ifdef QM_CLI_PRINT // the tool prints only where the program is built
TEST_F(Cli, ThePdfIsWrittenOnlyWhereTheDatabaseWouldBe) {
    cli({"add", "Ann", "Lee"});
    cli({"note", "Ann Lee", "met at the harbour"});
    writeFile("profiles-db.psf.backup", "a damaged database kept");
    const std::string database = readFile("profiles-db.psf"), journal = readFile("profiles-db.psf.journal");
    std::filesystem::create_symlink("profiles-db.psf", "link.pdf");
    std::filesystem::create_symlink("profiles-db.psf.journal", "history.pdf");
    ASSERT_EQ(::mkfifo("fifo.pdf", 0600), 0);
    // Refused (exit code 1), with the reason: the database and every file of it (the journal and its own files,
    // a backup), through a link too, and what is no regular file; the brief's page as the sheet's.
    for (const char* target : {"profiles-db.psf", "link.pdf", "profiles-db.psf.journal", "history.pdf",
                               "./profiles-db.psf.journal-wal", "profiles-db.psf.backup", "fifo.pdf", "/dev/null", "."})
        for (const char* command : {"print", "brief"}) {
            SCOPED_TRACE(std::string(command) + " " + target);
            CliRun run = cli({command, "Ann Lee", "--pdf", target});
            EXPECT_EQ(run.code, 1);
            EXPECT_NE(run.err.find("quillmark-cli: "), std::string::npos) << run.err;
            EXPECT_TRUE(run.err.find("belongs to it") != std::string::npos ||
                        run.err.find("not a regular file") != std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("printed"), std::string::npos) << run.err;
        }
    EXPECT_EQ(readFile("profiles-db.psf"), database);
    EXPECT_EQ(readFile("profiles-db.psf.journal"), journal);
    EXPECT_EQ(readFile("profiles-db.psf.backup"), "a damaged database kept");
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.journal-wal"));
    struct stat st {};
    ASSERT_EQ(::stat("fifo.pdf", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A link to another file is written through, as the database is.
    writeFile("real.pdf", "old");
    std::filesystem::create_symlink("real.pdf", "page.pdf");
    EXPECT_EQ(cli({"print", "Ann Lee", "--pdf", "page.pdf"}).code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink("page.pdf"));
    EXPECT_TRUE(readFile("real.pdf").starts_with("%PDF-"));
}
#endif

TEST_F(Cli, AnEndlessPassphraseSourceIsRefusedAtOnce) {
    cli({"add", "Ann", "Lee"});
    // /dev/zero never ends a line: the tool stops at the longest passphrase there can be.
    int fd = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    CliRun run = finish(start({"--passphrase-fd", "3", "seal"}, {RLIM_INFINITY, "", "", fd}));
    ::close(fd);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("longer than 4095 bytes"), std::string::npos) << run.err;
    EXPECT_FALSE(readFile("profiles-db.psf").starts_with("QMSEALED"));
}

TEST_F(Cli, AWriteThatDoesNotFitOnTheDiskChangesNothingAndSaysSo) {
    auto leftovers = [] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("."))
            n += e.path().filename().string().starts_with(".quillmark-saving-") ? 1 : 0;
        return n;
    };
    const auto ini = dir.path() / "cfg" / "Corvane" / "Quillmark.ini";

    // The settings: with a database of no profiles nothing else is written, so the settings write is what
    // the limit cuts. The file stays as it was; before, it was left empty and the tool said nothing.
    ASSERT_EQ(cli({"config", "DatabaseName", "people.psf"}).code, 0);
    ASSERT_EQ(cli({"config", "XORPass", "sesame"}).code, 0);
    const std::string settings = readFile(ini);
    // 55 bytes: the settings as they are (49) fit, with Compress (60) they do not. Standard error is cut
    // by the same limit.
    CliRun config = cli({"config", "Compress", "1"}, 55);
    EXPECT_EQ(config.code, 3);
    EXPECT_NE(config.err.find("could not store Compress"), std::string::npos) << config.err;
    EXPECT_EQ(readFile(ini), settings);

    ASSERT_EQ(cli({"add", "Ann", "Lee"}).code, 0);
#ifdef QM_CLI_PRINT
    // The PDF: the previous page stays whole.
    writeFile("page.pdf", "the previous page");
    CliRun print = cli({"print", "Ann Lee", "--pdf", "page.pdf"}, 1024);
    EXPECT_EQ(print.code, 3);
    EXPECT_EQ(print.err.find("printed"), std::string::npos) << print.err;
    EXPECT_EQ(readFile("page.pdf"), "the previous page");
#endif

    // The backup of a file that could not be read completely is announced only when it is whole.
    std::string damaged;
    for (int i = 0; i < 2000; ++i)
        damaged += storedLine("Bob", "Stone" + std::to_string(i));
    damaged += "1 2 cut";
    writeFile("people.psf", damaged);
    ASSERT_EQ(cli({"config", "MaxProfiles", "4000"}, 100000).code, 3); // the backup does not fit
    EXPECT_FALSE(std::filesystem::exists("people.psf.backup"));
    EXPECT_EQ(readFile("people.psf"), damaged);

    // A sealed save cut off leaves no temporary file.
    writeFile("people.psf", "");
    CliRun sealed = cli({"--passphrase-fd", "0", "seal"}, 32, "sesame\n");
    EXPECT_EQ(sealed.code, 3);
    EXPECT_EQ(readFile("people.psf"), "");
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(Cli, TheDatabaseOfADesktopStartIsFoundFromAnyFolder) {
    const auto desktop = dir.path() / "data" / "Quillmark";
    const std::string usingDesktop = "quillmark-cli: no profiles-db.psf here: using the desktop's folder " +
                                     desktop.string() + " ('-C .' works here instead)\n";
    // No desktop's folder: the tool works here, says nothing, and makes no such folder.
    CliRun plain = cli({"list"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(std::filesystem::exists(desktop));

    // A start from the desktop's menu works in the data folder (the launcher sets QUILLMARK_DIR), and makes it
    // before it has saved anything.
    ::setenv("QUILLMARK_DIR", desktop.c_str(), 1);
    ASSERT_EQ(cli({"list"}).code, 0);
    ::unsetenv("QUILLMARK_DIR");
    struct stat st {};
    ASSERT_EQ(::stat(desktop.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_FALSE(std::filesystem::exists(desktop / "profiles-db.psf"));

    // From a folder without a database: the desktop's folder, its database made or not yet, and the tool says
    // so; never a second database here that the program would not show.
    CliRun first = cli({"add", "Ann", "Lee"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, usingDesktop);
    EXPECT_TRUE(std::filesystem::exists(desktop / "profiles-db.psf"));
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));
    CliRun list = cli({"list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "0\tAnn Lee\n");
    EXPECT_EQ(list.err, usingDesktop);
    EXPECT_EQ(cli({"-C", ".", "list"}).out, ""); // unless told to work here
    // Run in the desktop's folder itself: nothing to say.
    EXPECT_EQ(cli({"-C", desktop.string(), "list"}).err, "");

    // A desktop's folder that cannot be entered is told, and nothing is made here in its place.
    std::filesystem::rename(desktop, dir.path() / "kept");
    writeFile(desktop.string(), "not a folder");
    CliRun refused = cli({"add", "Bob", "Stone"});
    EXPECT_EQ(refused.code, 3);
    EXPECT_TRUE(refused.err.starts_with("quillmark-cli: the desktop's folder " + desktop.string() +
                                        ", which cannot be entered: "))
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf"));
    std::filesystem::remove(desktop);
    std::filesystem::rename(dir.path() / "kept", desktop);

    // A folder that has its own database keeps to it.
    writeFile("profiles-db.psf", storedLine("Here", "Only"));
    CliRun here = cli({"list"});
    EXPECT_EQ(here.out, "0\tHere Only\n");
    EXPECT_EQ(here.err, "");
}

TEST_F(Cli, AWriteIsRefusedOnlyWhenItsOwnDatabaseIsInUse) {
    // The program runs (it holds the instance lock) on the database in folder "a".
    std::filesystem::create_directory("a");
    std::filesystem::create_directory("b");
    pid_t program = ::fork();
    if (program == 0) {
        InstanceGuard guard;
        auto held = DatabaseLock::acquire("a/profiles-db.psf", std::chrono::milliseconds(0));
        writeFile("held", guard.acquired() && held.ok() ? "1" : "0");
        ::pause();
        ::_exit(0);
    }
    for (int i = 0; i < 2000 && !std::filesystem::exists("held"); ++i)
        ::usleep(5000);
    ASSERT_EQ(readFile("held"), "1");
    CliRun other = cli({"-C", "b", "add", "Ann", "Lee"});
    CliRun same = cli({"-C", "a", "add", "Ann", "Lee"});
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    EXPECT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(same.code, 1);
    EXPECT_NE(same.err.find("the database profiles-db.psf is in use by Quillmark"), std::string::npos) << same.err;
    EXPECT_FALSE(std::filesystem::exists("a/profiles-db.psf"));
}

TEST_F(Cli, OutputThatCannotBeWrittenIsAFailure) {
    ASSERT_EQ(cli({"add", "Ann", "Lee"}).code, 0);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"list"}, {"show", "Ann Lee"}, {"check"}, {"config"}, {"export"}, {"--help"}, {"--version"}}) {
        SCOPED_TRACE(args[0]);
        CliRun run = finish(start(args, {RLIM_INFINITY, "", "/dev/full", -1}));
        EXPECT_EQ(run.code, 3);
        EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
    }
}

// The bash completion offers what the word being completed takes: where a command takes NAME, the names of the
// database the line works on, from the tool's own list and quoted as the shell reads them back; where score
// takes COUNTER, the counters.
TEST_F(Cli, TheCompletionOffersProfileNamesAndCounters) {
    for (auto names : {std::pair{"Ann", "Lee"}, {"Ann", "Mary Fox"}, {"Bob", "O'Neil"}})
        ASSERT_EQ(cli({"add", names.first, names.second}).code, 0);
    std::filesystem::create_directory("other");
    ASSERT_EQ(cli({"-C", "other", "add", "Cy", "Day"}).code, 0);
    writeFile("completion.bash", cli::bashCompletion());
    struct Case {
        std::vector<std::string> words; // after the tool's name; the last is the word being completed
        std::string offered;            // each followed by '|'
    } cases[] = {
        {{"show", ""}, "Ann\\ Lee|Ann\\ Mary\\ Fox|Bob\\ O\\'Neil|"},
        {{"delete", "Ann\\ M"}, "Ann\\ Mary\\ Fox|"},
        {{"show", "\"Ann L"}, "\"Ann Lee\"|"}, // print is not in every build
        {{"journal", "--csv", "'Bob"}, "'Bob O'Neil'|"},
        {{"-C", "other", "note", ""}, "Cy\\ Day|"},
        {{"show", "Zed"}, ""},
        {{"score", "Ann\\ Lee", "opt"}, "optionsScore|"},
        {{"score", "--slot", "0", "vis"}, "visualScore|"},
        {{"score", "--", "-x", "intro"}, "introvertScore|"},
        {{"show", "Ann\\ Lee", ""}, "--help|--passphrase-fd|--slot|"}, // no second NAME
        {{"show", "--slot", ""}, ""},
        {{"config", "Cr"}, "Crypt|"},
    };
    for (const Case& c : cases) {
        std::string line, words = "'" QM_CLI "'";
        for (const std::string& w : c.words) {
            line += w + " ";
            std::string quoted;
            for (char ch : w)
                quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            words += " '" + quoted + "'";
        }
        SCOPED_TRACE(line);
        const std::string script = "source completion.bash; COMP_WORDS=(" + words +
                                   "); COMP_CWORD=" + std::to_string(c.words.size()) +
                                   "; _quillmark_cli; printf '%s|' \"${COMPREPLY[@]}\" > '" + outPath() + "'";
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            std::freopen("/dev/null", "r", stdin);
            std::freopen(errPath().c_str(), "w", stderr);
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        CliRun r = finish(pid);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.offered == "" ? "|" : c.offered) << r.err;
    }
}

TEST_F(Cli, ImportReadsStandardInputForADash) {
    CliRun run = cli({"import", "-"}, RLIM_INFINITY, R"([{"firstNames": "Ann", "lastName": "Lee"}])");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(cli({"list"}).out, "0\tAnn Lee\n");
    const CliRun none = cli({"import", "-"}, RLIM_INFINITY, "not json");
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("standard input is none of the files import reads"), std::string::npos) << none.err;
}

// import reads its input whole, bounded, before it takes the database's lock: a slow pipe keeps no other
// writer out, and endless input is refused with a message, nothing imported.
TEST_F(Cli, ImportReadsItsInputBoundedBeforeTakingTheLock) {
    ASSERT_EQ(cli({"add", "Ann", "Lee"}).code, 0);
    ASSERT_EQ(::mkfifo("slow.json", 0600), 0);
    const pid_t import = start({"import", "slow.json"});
    // The pipe's write end opens once import has opened the read end (waited for, 20 s at most); import then
    // waits for the data, and meanwhile another writer gets the lock.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; ++tries)
        if ((fd = ::open("slow.json", O_WRONLY | O_NONBLOCK)) < 0) ::usleep(10000);
    if (fd < 0) { // never left waiting on its pipe after the test
        ::kill(import, SIGKILL);
        ::waitpid(import, nullptr, 0);
    }
    ASSERT_GE(fd, 0) << "import never opened its input";
    const CliRun added = cli({"add", "Bob", "Ray"});
    EXPECT_EQ(added.code, 0) << added.err;
    // A pipe's size is not known ahead: a text of a few MiB outgrows the room first made for it, and arrives whole.
    const std::string json = R"([{"firstNames": "Cleo", "lastName": "Marsh"},)" +
                             std::string(std::size_t(3) << 20, ' ') + R"({"firstNames": "Dee", "lastName": "Park"}])";
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    for (std::size_t at = 0; at < json.size();) {
        const ssize_t n = ::write(fd, json.data() + at, json.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const CliRun imported = finish(import);
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(cli({"list"}).out, "0\tAnn Lee\n1\tBob Ray\n2\tCleo Marsh\n3\tDee Park\n");

    // Endless input of no format import reads is refused at its first piece; a JSON text beyond its bound, once
    // the bound is passed (a file of holes: it takes no room on the disk).
    const CliRun endless = cli({"import", "/dev/zero"});
    EXPECT_EQ(endless.code, 1) << endless.err;
    EXPECT_NE(endless.err.find("is none of the files import reads"), std::string::npos) << endless.err;
    test::writeFile("huge.json", "[");
    std::filesystem::resize_file("huge.json", std::size_t(80) << 20);
    const CliRun huge = cli({"import", "huge.json"});
    EXPECT_EQ(huge.code, 2) << huge.err;
    EXPECT_NE(huge.err.find("is larger than import reads for a table of"), std::string::npos) << huge.err;
    EXPECT_EQ(cli({"list"}).out, "0\tAnn Lee\n1\tBob Ray\n2\tCleo Marsh\n3\tDee Park\n");
}

// Everything printed from a stored or typed text reaches a terminal with its control characters (C0, DEL, C1)
// shown escaped, CSV too; to a pipe CSV carries the texts exactly as stored (it has no escapes), and JSON
// escapes them as JSON does.
TEST_F(Cli, ControlCharactersNeverReachATerminalAndCsvKeepsThemInAPipe) {
    const std::string first = "E\x1b[31mvil\x07",
                      last = "X\xc2\x9b"
                             "2J\x7f",
                      note = "n\x1b]0;t\x07";
    ASSERT_EQ(cli({"add", first, last}).code, 0);
    ASSERT_EQ(cli({"note", "--slot", "0", note}).code, 0);
    auto holdsControl = [](const std::string& out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto c = static_cast<unsigned char>(out[i]);
            if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) return true;
            if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xa0) return true;
        }
        return false;
    };
    const std::vector<std::vector<std::string>> commands = {{"export", "--format", "csv"},
                                                            {"journal", "--slot", "0", "--csv"},
                                                            {"export"},
                                                            {"journal", "--slot", "0"},
                                                            {"show", "--slot", "0"},
                                                            {"list"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const CliRun shown = cliOnto(true, args);
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_FALSE(holdsControl(shown.out)) << shown.out;
        EXPECT_TRUE(shown.out.find("\\x1B") != std::string::npos || shown.out.find("\\u001b") != std::string::npos)
            << shown.out;
        const CliRun piped = cliOnto(false, args);
        EXPECT_EQ(piped.code, 0) << piped.err;
        const bool csv = args.back() == "csv" || args.back() == "--csv";
        EXPECT_EQ(holdsControl(piped.out), csv) << piped.out;
    }
    // Byte for byte in a pipe: the texts as stored.
    const CliRun csv = cliOnto(false, {"export", "--format", "csv"});
    EXPECT_NE(csv.out.find("," + first + "," + last + ","), std::string::npos) << csv.out;
    // The label after the note: its words on one line, control characters as blanks.
    EXPECT_NE(cliOnto(false, {"journal", "--slot", "0", "--csv"}).out.find("," + note + ",Note: n ]0;t \r\n"),
              std::string::npos);
    // On a terminal, as every other command shows them.
    const CliRun onTerminal = cliOnto(true, {"export", "--format", "csv"});
    EXPECT_NE(onTerminal.out.find(",E\\x1B[31mvil\\x07,X\\u009B2J\\x7F,"), std::string::npos) << onTerminal.out;
    EXPECT_NE(cliOnto(true, {"journal", "--slot", "0", "--csv"}).out.find(",n\\x1B]0;t\\x07,Note: n ]0;t \r\n"),
              std::string::npos);
    // JSON says the same text with escapes, C1 and DEL among them.
    EXPECT_NE(cliOnto(false, {"export"}).out.find(R"("X\u009b2J\u007f")"), std::string::npos);
}
