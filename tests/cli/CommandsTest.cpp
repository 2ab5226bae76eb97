// The tool's commands run in the process: the command line, the exit code and both streams, over settings
// in memory and a folder of the test's own.
#include "TestSupport.h"
#include "cli/Cli.h"
#include "format/Seal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace qm;

namespace {

// The settings of every run of one test, as the stored settings are for the real tool.
class SharedSettings : public WritableSettings {
public:
    explicit SharedSettings(MemorySettings& s) : s_(s) {}
    std::string readString(std::string_view n) const override { return s_.readString(n); }
    std::int32_t readInt(std::string_view n) const override { return s_.readInt(n); }
    std::optional<std::string> storedText(std::string_view n) const override { return s_.storedText(n); }
    Status writeString(std::string_view n, std::string_view t) override { return s_.writeString(n, t); }
    Status remove(std::string_view n) override { return s_.remove(n); }
    Status checkWritable() override { return s_.checkWritable(); }

private:
    MemorySettings& s_;
};

struct Outcome {
    int code;
    std::string out, err;
};

class Commands : public testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLMARK_LOCK_DIR", dir.path().c_str(), 1); }
    Outcome run(std::vector<std::string> args) {
        std::ostringstream out, err;
        int code = cli::run(args, out, err, std::make_unique<SharedSettings>(settings));
        return {code, out.str(), err.str()};
    }
    // A descriptor that gives one line and then ends, as a script's passphrase file does.
    std::string passphraseFd(const std::string& line) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fds[1]);
        opened.push_back(fds[0]);
        return std::to_string(fds[0]);
    }
    void TearDown() override {
        for (int fd : opened)
            ::close(fd);
    }

    test::TempDir dir;
    MemorySettings settings;
    std::vector<int> opened;
};

} // namespace

TEST_F(Commands, CommandLinesTheirExitCodesAndWhatTheyPrint) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err; // each expected somewhere in its stream ("" : anything)
    } cases[] = {
        {{"add", "Ann", "Lee"}, 0, "0\tAnn Lee\n", ""},
        {{"add", "Ann", "Lee"}, 1, "", "An entery with this name already exists."},
        // A typed name is echoed as every stored text is printed: control bytes shown, never run.
        {{"add", "Evil\x1b]0;title\x07", "X"}, 0, "1\tEvil\\x1B]0;title\\x07 X\n", ""},
        {{"list"}, 0, "0\tAnn Lee\n1\tEvil\\x1B]0;title\\x07 X\n", ""},
        {{"show", "Nobody"}, 1, "", "no profile named \"Nobody\""},
        {{"delete", "--slot", "9"}, 1, "", "no profile in slot 9"},
        {{"frobnicate"}, 2, "", "unknown command"},
        // A name that is not UTF-8 would come back as another text: refused, nothing written.
        {{"config", "DatabaseName", "caf\xe9.psf"}, 2, "", "not UTF-8"},
        {{"config"}, 0, "DatabaseName=profiles-db.psf\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists("caf\xe9.psf"));
}

TEST_F(Commands, ASealedDatabaseThatCouldNotBeOpenedGivesExit3AndIsNeverWritten) {
    {
        Workspace w(std::make_unique<SharedSettings>(settings));
        ASSERT_TRUE(w.addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(w.seal("right", fastestSealCost()).ok());
    }
    test::writeFile("b.psf", "another database\r\n");
    test::writeFile("in.json", R"([{"firstNames": "Bob", "lastName": "Stone"}])");
    const std::string sealed = test::readFile("profiles-db.psf");
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"list"}, {"check"}, {"export"}, {"show", "--slot", "0"}, {"add", "Cy", "Lee"}, {"delete", "--slot", "0"},
             {"delete", "Ann Lee"}, {"import", "in.json"}, {"config", "Compress", "1"},
             {"config", "DatabaseName", "b.psf"}, {"seal"}, {"unseal"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        args.insert(args.begin(), {"--passphrase-fd", passphraseFd("wrong\n")});
        Outcome r = run(args);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("could not be opened"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::readFile("profiles-db.psf"), sealed);
    EXPECT_EQ(test::readFile("b.psf"), "another database\r\n");
    EXPECT_FALSE(std::filesystem::exists("b.psf.backup"));
    EXPECT_EQ(settings.storedText(kDatabaseName), std::nullopt);
    EXPECT_EQ(settings.storedText(kCompress), std::nullopt);
    Outcome opened = run({"--passphrase-fd", passphraseFd("right\n"), "list"});
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, "0\tAnn Lee\n");
}

TEST_F(Commands, APassphraseOutsideTheRuleIsRefusedWithItsReason) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    for (const std::string& line :
         {std::string(kMaxPassphraseBytes + 1, 'p') + "\n", std::string("a\0b\n", 4), std::string("caf\xe9\n")}) {
        Outcome r = run({"--passphrase-fd", passphraseFd(line), "seal"});
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find("passphrase"), std::string::npos) << r.err;
        EXPECT_FALSE(isSealed(test::readFile("profiles-db.psf")));
    }
}
