// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's commands run in the process: the command line, the exit code and both streams, over settings
// in memory and a folder of the test's own.
#include "TestSupport.h"
#include "TypedNames.h"
#include "cli/Cli.h"
#include "contacts/ProfileJson.h"
#include "cli/ProfileJsonSource.h"
#include "format/Seal.h"
#include "io/DatabaseLock.h"
#include "journal/Meetings.h"
#include "model/SheetText.h"
#include "model/RecordLine.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <fcntl.h>
#include <set>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace qm;
namespace fs = std::filesystem;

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
    void SetUp() override {
        ::setenv("QUILLMARK_LOCK_DIR", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        ::unsetenv("QUILLMARK_DIR");
    }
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
        // The database's own journal's name: the journal following the rename would take the database away.
        {{"config", "DatabaseName", "profiles-db.psf.journal"}, 2, "", "cannot be used"},
        {{"check"}, 0, "database: profiles-db.psf\nprofiles read: 2\n", ""},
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
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.journal.journal"));
}

TEST_F(Commands, ADatabaseNameTooLongForItsFilesIsRefusedWithHowLongItMayBe) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    // Its journal's files would pass Linux's 255 bytes a name: refused as an invalid value, nothing written.
    const std::string tooLong(244, 'n'), longest(239, 'n');
    Outcome refused = run({"config", "DatabaseName", tooLong});
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("may be at most 239 bytes"), std::string::npos) << refused.err;
    EXPECT_EQ(settings.storedText(kDatabaseName), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    // The longest it may be is taken, and saves go on under it, journal and all.
    Outcome taken = run({"config", "DatabaseName", longest});
    ASSERT_EQ(taken.code, 0) << taken.err;
    Outcome added = run({"add", "Bob", "Stone"});
    EXPECT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n1\tBob Stone\n");
    EXPECT_EQ(run({"journal", "Bob Stone"}).code, 0);
    EXPECT_TRUE(std::filesystem::exists(longest + ".journal"));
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
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"list"},
                                                                               {"check"},
                                                                               {"export"},
                                                                               {"show", "--slot", "0"},
                                                                               {"add", "Cy", "Lee"},
                                                                               {"delete", "--slot", "0"},
                                                                               {"delete", "Ann Lee"},
                                                                               {"import", "in.json"},
                                                                               {"config", "Compress", "1"},
                                                                               {"config", "DatabaseName", "b.psf"},
                                                                               {"seal"},
                                                                               {"unseal"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        args.insert(args.begin(), {"--passphrase-fd", passphraseFd("wrong\n")});
        Outcome r = run(args);
        EXPECT_EQ(r.code, 3) << r.err;
        // The reason once, after the tool's own words.
        EXPECT_EQ(r.err, "quillmark-cli: the database profiles-db.psf could not be opened: the passphrase is wrong, "
                         "or the file was changed or cut\n");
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

TEST_F(Commands, TheConventionsOfACommandLineTool) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "quillmark-cli 0.1\n", ""},
        {{"-V"}, 0, "quillmark-cli 0.1\n", ""},
        {{"list", "-h"}, 0, "usage: quillmark-cli list\n", ""},
        {{"show", "--help"}, 0, "--slot N", ""},
        {{"help", "list"}, 0, "usage: quillmark-cli list\n", ""},
        {{"help"}, 0, "commands:\n", ""},
        {{"help", "frobnicate"}, 2, "", "unknown command \"frobnicate\""},
        {{"-C"}, 2, "", "Missing value after '-C'"},
        {{"list", "--bogus"}, 2, "", "Unknown option 'bogus'"},
        // '--' ends the options: a name may begin with a dash.
        {{"add", "--", "-x", "Y"}, 0, "1\t-x Y\n", ""},
        {{"show", "--", "-x Y"}, 0, "\"slot\": 1", ""},
        // A name that is not UTF-8 arrives byte for byte and is shown as Windows-1252.
        {{"add", "J\xfcrgen", "M\xfcller"}, 0, "2\tJ\xc3\xbcrgen M\xc3\xbcller\n", ""},
        {{"config", "MaxProfiles"}, 0, "512\n", ""},
        {{"config", "Crypt", "-1"}, 0, "", ""},
        {{"config", "Crypt"}, 0, "0\n", ""}, // -1 is stored, but only 1 turns the switch on
        {{"config", "XORPass", "se,same"}, 0, "", ""},
        {{"config", "XORPass"}, 0, "se,same\n", ""},
        {{"config", "Crypt", "--force", "1"}, 2, "", "--force is for MaxProfiles only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n1\t-x Y\n2\tJ\xc3\xbcrgen M\xc3\xbcller\n");
}

// Every description of a list in the help starts at the list's one column, however long what it describes: a
// synopsis too long for the column has its description on the next line.
TEST_F(Commands, TheHelpAlignsItsDescriptions) {
    auto columnsOf = [](const std::string& text, const std::vector<std::string_view>& descriptions) {
        std::set<std::size_t> columns;
        for (std::string_view d : descriptions) {
            const std::size_t at = text.find(std::string(d) + "\n");
            EXPECT_NE(at, std::string::npos) << d << " in\n" << text;
            if (at != std::string::npos) columns.insert(at - (text.rfind('\n', at) + 1));
        }
        return columns;
    };
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.code, 0);
    std::vector<std::string_view> descriptions;
    for (const cli::Command* c : cli::commands())
        descriptions.push_back(c->summary);
    for (const cli::Option& o : cli::globalOptions())
        descriptions.push_back(o.help);
    EXPECT_EQ(columnsOf(help.out, descriptions), std::set<std::size_t>{33}) << help.out;
    EXPECT_NE(help.out.find("\n  list                           one line per profile: slot, a tab, the display name\n"
                            "  show NAME | show --slot N      the four sheet texts as JSON\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("\n  score NAME COUNTER | score --slot N COUNTER\n" + std::string(33, ' ') +
                            "scores one observation, then saves\n"),
              std::string::npos)
        << help.out;
    for (const cli::Command* c : cli::commands()) {
        if (c->options.empty()) continue;
        SCOPED_TRACE(c->name);
        std::vector<std::string_view> options;
        for (const cli::Option& o : c->options)
            options.push_back(o.help);
        EXPECT_EQ(columnsOf(run({"help", std::string(c->name)}).out, options).size(), 1u);
    }
}

// score's help, the manual page and the completion list every counter score takes, each help with its label in
// the scoring window, all from the one command table.
TEST_F(Commands, EveryCounterIsListedWithItsLabel) {
    const Outcome help = run({"help", "score"});
    ASSERT_EQ(help.code, 0);
    const std::string page = cli::manualPage(), script = cli::bashCompletion();
    const std::size_t words = script.find("words=\"") + 7; // the one command that takes words
    const std::string completion = " " + script.substr(words, script.find('"', words) - words) + " ";
    int counters = 0;
    for (const FieldInfo& f : kFileFields) {
        if (f.kind != FieldKind::Number || !f.name.ends_with("Score")) continue;
        ++counters;
        const std::string name(f.name);
        SCOPED_TRACE(name);
        EXPECT_NE(help.out.find("\n  " + name + " "), std::string::npos) << help.out;
        EXPECT_NE(page.find(".B " + name + "\n"), std::string::npos);
        EXPECT_NE(completion.find(" " + name + " "), std::string::npos);
        ASSERT_EQ(run({"score", "Nobody", name}).err.find("unknown counter"), std::string::npos); // one score takes
    }
    EXPECT_EQ(counters, 23);
    for (const char* line :
         {"  optionsScore      Outlook: Options\n", "  awayScore         Goal Pattern: Away from Pain\n",
          "  perceiverScore    Adaption: Perciever\n", "  kinestheticScore  Sensory Statistics: Kinesthetic\n"})
        EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
    EXPECT_NE(page.find(".B optionsScore\nOutlook: Options\n"), std::string::npos);
    // The journal's arrow is roff's glyph there: the page is ASCII, as lintian and man expect.
    EXPECT_NE(page.find("Towards Pleasure 66 \\(-> 67"), std::string::npos);
    EXPECT_EQ(std::count_if(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0);
    EXPECT_NE(run({"score", "Ann Lee", "optionScore"}).err.find("'quillmark-cli help score' lists them"),
              std::string::npos);
}

// A switch takes the words for on and off in any case and stores 1 or 0; anything else is refused with the words
// it takes, and nothing is stored.
TEST_F(Commands, SwitchesTakeOnAndOffInWords) {
    struct Case {
        std::string name, value;
        std::optional<std::string> stored; // none: refused
    } cases[] = {
        {"Crypt", "yes", "1"},   {"Crypt", "OFF", "0"},   {"Compress", "True", "1"}, {"Compress", "no", "0"},
        {"Compress", "on", "1"}, {"Crypt", "FALSE", "0"}, {"Crypt", "1", "1"},       {"Compress", "0", "0"},
        {"Crypt", "yess", {}},   {"Compress", "", {}},    {"Crypt", " on", {}},      {"Compress", "enabled", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value);
        ASSERT_TRUE(settings.writeString(c.name, "-5").ok()); // neither: a change shows
        Outcome r = run({"config", c.name, c.value});
        if (c.stored) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(settings.storedText(c.name), c.stored);
            EXPECT_EQ(run({"config", c.name}).out, *c.stored + "\n");
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find("is not a value of " + c.name +
                                 ": on is 1, on, yes or true; off is 0, off, no or false (any case)"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(settings.storedText(c.name), "-5");
        }
    }
}

// A name that is not found but matches one profile when case is set aside is offered; two such are not.
TEST_F(Commands, ANameInAnotherCaseIsOffered) {
    for (auto names : {std::pair{"Ann", "Lee"}, {"\xc3\x89mile", "Roux"}, {"Bo", "Day"}, {"BO", "DAY"}})
        ASSERT_EQ(run({"add", names.first, names.second}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"show", "ann lee"}, "no profile named \"ann lee\"; did you mean \"Ann Lee\"?"},
        {{"delete", "ANN LEE"}, "no profile named \"ANN LEE\"; did you mean \"Ann Lee\"?"},
        {{"note", "\xc3\xa9MILE roux", "hello"}, // print is not in every build
         "no profile named \"\xc3\xa9MILE roux\"; did you mean \"\xc3\x89mile Roux\"?"},
        {{"score", "bo day", "awayScore"}, "no profile named \"bo day\"\n"},
        {{"show", "Emile Roux"}, "no profile named \"Emile Roux\"\n"}, // an accent is not a case
    };
    const std::string database = test::readFile("profiles-db.psf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::readFile("profiles-db.psf"), database);
}

TEST_F(Commands, ACapacityThatDoesNotHoldEveryProfileNeedsForce) {
    for (const char* name : {"Ann", "Bob", "Cy"})
        ASSERT_EQ(run({"add", name, "Lee"}).code, 0);
    const std::string database = test::readFile("profiles-db.psf");
    Outcome refused = run({"config", "MaxProfiles", "2"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("would not hold 1 of the 3 profiles"), std::string::npos) << refused.err;
    EXPECT_EQ(settings.storedText(kMaxProfiles), std::nullopt);
    EXPECT_EQ(test::readFile("profiles-db.psf"), database);
    EXPECT_EQ(run({"config", "MaxProfiles", "3"}).code, 0); // every profile fits

    Outcome forced = run({"config", "MaxProfiles", "2", "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.err.find("the other 1 stay in profiles-db.psf until the next save, which first keeps the whole "
                              "file as profiles-db.psf.backup"),
              std::string::npos)
        << forced.err;
    EXPECT_EQ(settings.storedText(kMaxProfiles), "2");
    // And so it is: the next write keeps two, the third only in the backup.
    Outcome deleted = run({"delete", "Ann Lee"});
    EXPECT_EQ(deleted.code, 0);
    EXPECT_NE(deleted.err.find("kept the original database as profiles-db.psf.backup"), std::string::npos)
        << deleted.err;
    EXPECT_EQ(test::readFile("profiles-db.psf.backup"), database);
    EXPECT_EQ(run({"list"}).out, "0\tBob Lee\n");
}

// Names typed on the command line (UTF-8) are stored as peers read the file, found as typed, shown in UTF-8; an
// import of their export stores them as add did.
TEST_F(Commands, TypedNamesAreStoredAsPeersReadThemAndFoundAsTyped) {
    std::string listed;
    for (std::size_t i = 0; i < test::kTypedNames.size(); ++i) {
        const test::TypedName& n = test::kTypedNames[i];
        const std::string name = std::string(n.first) + " " + std::string(n.last);
        listed += std::to_string(i) + "\t" + name + "\n";
        EXPECT_EQ(run({"add", std::string(n.first), std::string(n.last)}).out, std::to_string(i) + "\t" + name + "\n");
    }
    const std::string added = test::readFile("profiles-db.psf");
    std::size_t at = 0;
    for (const test::TypedName& n : test::kTypedNames) {
        const std::size_t end = added.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const ProfileRecord r = recordFromLine(std::string_view(added).substr(at, end + 2 - at));
        EXPECT_EQ(textOf(r.firstNames), n.storedFirst);
        EXPECT_EQ(textOf(r.lastName), n.storedLast);
        at = end + 2;
    }
    EXPECT_EQ(run({"list"}).out, listed);
    for (std::size_t i = 0; i < test::kTypedNames.size(); ++i) {
        const test::TypedName& n = test::kTypedNames[i];
        const std::string name = std::string(n.first) + " " + std::string(n.last);
        SCOPED_TRACE(name);
        Outcome shown = run({"show", name});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_NE(
            shown.out.find("\"First Name(s): " + std::string(n.first) + "\\nLast Name: " + std::string(n.last) + "\\n"),
            std::string::npos)
            << shown.out;
        EXPECT_EQ(run({"score", name, "awayScore"}).code, 0);
        EXPECT_NE(run({"journal", name}).out.find("\"after\": \"1\""), std::string::npos);
    }
    Outcome exported = run({"export"});
    ASSERT_EQ(exported.code, 0);
    EXPECT_NE(exported.out.find("\"firstNames\": \"Jos\xC3\xA9\""), std::string::npos);
    test::writeFile("export.json", exported.out);
    const std::string scored = test::readFile("profiles-db.psf");
    std::filesystem::remove("profiles-db.psf");
    std::filesystem::remove("profiles-db.psf.journal");
    EXPECT_EQ(run({"import", "export.json"}).code, 0);
    EXPECT_EQ(test::readFile("profiles-db.psf"), scored);
}

TEST_F(Commands, ImportReadsAnyJsonOfTheExportForm) {
    test::writeFile("in.json", R"( [
        {"lastName": "Lee", "extra": {"deep": [1, {"x": null}], "s": "\" ]"}, "firstNames": "Ann\u00e9\ud83d\ude00",
         "maintained": {"year": 2026, "day": 1e1, "month": 1.5}, "awayScore": -7, "work": null, "gender": true,
         "optionsScore": 3e36, "towardsScore": -1e400},
        {"firstNames": "Bob", "lastName": "Stone", "maintained": 3}
    ] )");
    Outcome r = run({"import", "in.json"});
    EXPECT_EQ(r.code, 1); // values changed to fit
    EXPECT_NE(r.err.find("maintained.month is not a 32-bit whole number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("gender is not a 32-bit whole number"), std::string::npos) << r.err;
    // Far beyond any integer (once undefined to convert), and beyond a double.
    EXPECT_NE(r.err.find("optionsScore is not a 32-bit whole number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("towardsScore is not a 32-bit whole number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("imported 2 of 2 profiles"), std::string::npos) << r.err;
    Outcome shown = run({"show", "--slot", "0"});
    EXPECT_NE(shown.out.find("First Name(s): Ann\xc3\xa9\xf0\x9f\x98\x80"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Last Maintained: 10/0/2026"), std::string::npos) << shown.out;

    // A text that is no JSON is told as such, also where a record before its fault would be refused, and
    // however deep in a profile the fault lies.
    const std::string named = R"({"firstNames": "A", "lastName": "B")";
    const std::string tooDeep = "[" + named + R"(, "x": )" + std::string(512, '[') + std::string(512, ']') + "}]";
    const std::string deepEnough = "[" + named + R"(, "x": )" + std::string(511, '[') + std::string(511, ']') + "}]";
    for (const std::string& bad :
         {std::string("{not json"), std::string(R"([{"firstNames": "A")"), std::string("[1,]"), std::string("[] x"),
          std::string(R"(["\q"])"), std::string("{}"), "[" + named + R"(}, {"firstNames": "C"}, x])",
          "[" + named + "}, " + named + R"(}, {"lastName": "D", "s": "\q"}])", tooDeep}) {
        SCOPED_TRACE(bad.substr(0, 80));
        test::writeFile("bad.json", bad);
        Outcome refused = run({"import", "bad.json"});
        EXPECT_EQ(refused.code, 2);
        EXPECT_NE(refused.err.find("is not a JSON array of profiles"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("at offset"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(run({"list"}).out.find("A\t"), std::string::npos);
    test::writeFile("deep.json", deepEnough);
    EXPECT_EQ(run({"import", "deep.json"}).code, 0);
}

// Read ahead on another thread or one by one, a text gives the same profiles, made ready alike, and a fault
// ends them at the same record; a source let go before its end stops at once.
TEST(ProfileJsonSource, ReadAheadGivesWhatReadingInTurnGives) {
    std::string whole = "[";
    for (int i = 0; i < 1000; ++i)
        whole += std::string(i ? ", " : "") + R"({"firstNames": "P)" + std::to_string(i) +
                 R"(", "lastName": "L\u00e9", "awayScore": )" + (i % 97 == 0 ? "1.5" : std::to_string(i)) + "}";
    const std::string faulty = whole.substr(0, whole.find(R"("P700")")) + "x]";
    whole += "]";
    auto profiles = [](const std::string& text, bool ahead, std::size_t& count) {
        ProfileJsonReader reader(text);
        cli::ProfileJsonSource source(reader, ahead);
        std::vector<std::string> seen;
        for (count = 0;; ++count) {
            Expected<const cli::ProfileJsonSource::Item*> item = source.next();
            if (!item.ok()) {
                seen.push_back("fault: " + item.message());
                break;
            }
            if (!*item) break;
            const auto& [record, changes, ready] = **item;
            std::string line = std::string(textOf(record.firstNames)) + " " +
                               std::string(textOf(ready.stored.lastName)) + " " +
                               std::to_string(ready.stored.awayScore) + " " + ready.digest;
            for (const std::string& change : changes)
                line += "; " + change;
            seen.push_back(line);
        }
        return seen;
    };
    for (const std::string* text : {static_cast<const std::string*>(&whole), &faulty}) {
        std::size_t inTurn = 0, ahead = 0;
        const std::vector<std::string> expected = profiles(*text, false, inTurn);
        EXPECT_EQ(profiles(*text, true, ahead), expected);
        EXPECT_EQ(ahead, inTurn);
        EXPECT_EQ(inTurn, text == &whole ? 1000u : 700u);
    }
    // Let go after a few: the thread reading ahead ends without reading the rest.
    ProfileJsonReader reader(whole);
    {
        cli::ProfileJsonSource source(reader, true);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(source.next().ok());
    }
    EXPECT_LT(reader.count(), 1000u);
}

// An import takes every profile or none: a record add would refuse refuses the whole import, named by its number
// in the file (from 1) with add's reason and exit code, and the database is left as it was.
TEST_F(Commands, AnImportWithARecordAddWouldRefuseChangesNothing) {
    ASSERT_TRUE(settings.writeString(kMaxProfiles, "3").ok());
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    const std::string database = test::readFile("profiles-db.psf");
    const std::string bob = R"({"firstNames": "Bob", "lastName": "Ray"})";
    struct Case {
        std::string records; // between the brackets
        std::string told;
    } cases[] = {
        {bob + R"(, {"firstNames": "Cy", "lastName": ""})", "record 2: first names and last name must not be empty"},
        {R"({"lastName": "Lee"}, )" + bob, "record 1: first names and last name must not be empty"},
        {bob + ", 42", "record 2: first names and last name must not be empty"},
        {bob + R"(, {"firstNames": "Ann", "lastName": "Lee"})",
         "record 2 (Ann Lee): Halt: An entery with this name already exists."},
        {bob + ", " + R"({"firstNames": "Cy", "lastName": "Fox"}, )" + bob,
         "record 3 (Bob Ray): Halt: An entery with this name already exists. (record 1 has this name too)"},
        {bob + R"(, {"firstNames": "Cy", "lastName": "Fox"}, {"firstNames": "Di", "lastName": "Fox"})",
         "record 3 (Di Fox): Error: You have exceeded the maximum number of profiles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        test::writeFile("in.json", "[" + c.records + "]");
        Outcome r = run({"import", "in.json"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("quillmark-cli: " + c.told + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("imported none of the profiles: nothing was changed"), std::string::npos) << r.err;
        EXPECT_EQ(test::readFile("profiles-db.psf"), database);
    }
    // The same table takes a file that fits it exactly.
    test::writeFile("in.json", "[" + bob + R"(, {"firstNames": "Cy", "lastName": "Fox"}])");
    Outcome fits = run({"import", "in.json"});
    EXPECT_EQ(fits.code, 0) << fits.err;
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n1\tBob Ray\n2\tCy Fox\n");
}

// Every value an import changes to fit is told, the profile and field named: a text that is not all UTF-8 (a
// byte that is not, a lone surrogate escape) keeps U+FFFD for each such part; a text field given no text is
// left empty. A value stored as given is not told.
TEST_F(Commands, ImportTellsATextItReplacedOrLeftEmpty) {
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        std::string work;   // the JSON value of "work", as it stands in the file
        std::string told;   // "" : nothing
        std::string stored; // the text "work" holds afterwards, as exported
    } cases[] = {
        {R"("a\ud800b")", "work is not all UTF-8", "a" + replacement + "b"},
        {R"("\udc00")", "work is not all UTF-8", replacement},
        {R"("\ud800\u0041")", "work is not all UTF-8", replacement + "A"},
        {"\"caf\xe9\"", "work is not all UTF-8", "caf" + replacement},
        {"\"\xed\xa0\x80\"", "work is not all UTF-8", replacement + replacement + replacement},
        {"42", "work is not a text; stored empty", "N/A"}, // an empty text is stored as N/A, as typed
        {"[1, 2]", "work is not a text; stored empty", "N/A"},
        {R"("\ud83d\ude00 \u00e9")", "", "\xf0\x9f\x98\x80 \xc3\xa9"},
        {"null", "", "N/A"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        const std::string first = "P" + std::to_string(n++);
        test::writeFile("in.json",
                        "[{\"firstNames\": \"" + first + "\", \"lastName\": \"Lee\", \"work\": " + c.work + "}]");
        Outcome r = run({"import", "in.json"});
        EXPECT_EQ(r.code, c.told.empty() ? 0 : 1) << r.err;
        if (!c.told.empty()) {
            EXPECT_NE(r.err.find(first + " Lee: " + c.told), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("1 of them with values changed to fit"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find(": work"), std::string::npos) << r.err;
        }
        Outcome exported = run({"export"});
        EXPECT_NE(exported.out.find("\"firstNames\": \"" + first + "\", \"lastName\": \"Lee\""), std::string::npos);
        EXPECT_NE(exported.out.find("\"work\": \"" + c.stored + "\""), std::string::npos) << exported.out;
    }
}

// An import whose save failed says that nothing of it is stored, not how many it read.
TEST_F(Commands, AnImportThatCouldNotBeSavedSaysNothingIsStored) {
    test::writeFile("in.json",
                    R"([{"firstNames": "Ann", "lastName": "Lee"}, {"firstNames": "Bob", "lastName": "Ray"}])");
    // The journal's entries have nowhere to go (its file and its pending file are folders): nothing is saved.
    std::filesystem::create_directory("profiles-db.psf.journal");
    std::filesystem::create_directory("profiles-db.psf.journal-pending");
    Outcome r = run({"import", "in.json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("imported none of 2 profiles: the database was not saved"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("imported 2 of 2"), std::string::npos) << r.err;
}

// A command that writes is refused, exit 3 with why, when the database's lock cannot be made; reading works.
TEST_F(Commands, AWriteWithoutItsLockIsRefused) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    const std::string database = test::readFile("profiles-db.psf");
    std::filesystem::remove(DatabaseLock::lockFileFor("profiles-db.psf"));
    std::filesystem::create_directory(DatabaseLock::lockFileFor("profiles-db.psf"));
    test::writeFile("in.json", R"([{"firstNames": "Bob", "lastName": "Ray"}])");
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"add", "Bob", "Ray"},
                                                                               {"delete", "Ann Lee"},
                                                                               {"import", "in.json"},
                                                                               {"config", "Compress", "1"},
                                                                               {"score", "Ann Lee", "awayScore"}}) {
        SCOPED_TRACE(args[0]);
        Outcome r = run(args);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("profiles-db.psf cannot be locked"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::readFile("profiles-db.psf"), database);
    EXPECT_EQ(settings.storedText(kCompress), std::nullopt);
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n");
}

TEST_F(Commands, JournalNoteAndScoreForScripts) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"add", "Ann", "Lee"}, 0, "", ""},
        {{"score", "Ann Lee", "awayScore"}, 0, "", ""},
        {{"score", "--slot", "0", "awayScore"}, 0, "", ""},
        {{"score", "Ann Lee", "bogus"}, 2, "", "unknown counter \"bogus\""},
        {{"score", "Ann Lee"}, 2, "", "expected NAME COUNTER or --slot N COUNTER"},
        {{"note", "Ann Lee", "said \"hi\"\nthen left"}, 0, "", ""},
        {{"note", "Nobody", "x"}, 1, "", "no profile named \"Nobody\""},
        {{"journal", "Ann Lee"},
         0,
         "\"kind\": \"note\", \"what\": \"\", \"before\": \"\", \"after\": \"\", \"note\": \"said \\\"hi\\\"\\nthen "
         "left\", \"label\": \"Note: said \\\"hi\\\" then left\"}",
         ""},
        {{"journal", "Ann Lee"},
         0,
         "\"kind\": \"scored\", \"what\": \"awayScore\", \"before\": \"1\", \"after\": \"2\", \"note\": \"\", "
         "\"label\": \"Goal Pattern: Away from Pain 1 \u2192 2\"}",
         ""},
        {{"journal", "--slot", "0", "--csv"}, 0, "time,kind,what,before,after,note,label\r\n", ""},
        {{"journal", "--slot", "0", "--csv"},
         0,
         ",scored,awayScore,0,1,,Goal Pattern: Away from Pain 0 \u2192 1\r\n",
         ""},
        {{"journal", "--slot", "0", "--csv"}, 0, ",added,,,,,Added\r\n", ""},
        {{"show", "Ann Lee"}, 0, "Goal Pattern: Away from Pain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Scoring saved: the count is in the database.
    EXPECT_NE(run({"export"}).out.find("\"awayScore\": 2"), std::string::npos);
    // Sealed with its database: the passphrase opens both.
    ASSERT_EQ(run({"seal", "--passphrase-fd", passphraseFd("sesame\n")}).code, 0);
    Outcome sealed = run({"journal", "Ann Lee", "--passphrase-fd", passphraseFd("sesame\n")});
    EXPECT_EQ(sealed.code, 0) << sealed.err;
    EXPECT_NE(sealed.out.find("\"kind\": \"scored\""), std::string::npos) << sealed.out;
}

TEST_F(Commands, UndoDeletedAndRestoreForScripts) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"add", "Ann", "Lee"}, 0, "", ""},
        {{"score", "Ann Lee", "awayScore"}, 0, "", ""},
        {{"undo", "Ann Lee"}, 0, "", ""},
        {{"export"}, 0, "\"awayScore\": 0", ""},
        {{"delete", "Ann Lee"}, 0, "", ""},
        {{"deleted"}, 0, "{\"name\": \"Ann Lee\", \"deleted\": \"", ""},
        {{"deleted", "--csv"}, 0, "name,deleted,restorable\r\nAnn Lee,", ""},
        {{"restore", "ann lee"}, 1, "", "no deleted profile named \"ann lee\"; did you mean \"Ann Lee\"?"},
        {{"add", "Ann", "Lee"}, 0, "", ""},
        {{"restore", "Ann Lee"}, 1, "", "\"Ann Lee\" is not restored: "},
        {{"delete", "Ann Lee"}, 0, "", ""},
        {{"restore", "Ann Lee"}, 0, "", ""}, // the newest deletion: the profile added again
        {{"journal", "Ann Lee", "--csv"}, 0, ",restored,,,,,Restored\r\n", ""},
        {{"undo", "Ann Lee"}, 0, "", ""}, // the restore
        {{"undo", "Ann Lee"}, 1, "", "no profile named \"Ann Lee\""},
        {{"restore", "Ann Lee"}, 0, "", ""},
        {{"journal", "Ann Lee", "--csv"}, 0, ",deleted,,", ""},
        {{"restore", "Nobody"}, 1, "", "no deleted profile named \"Nobody\""},
        {{"restore"}, 2, "", "expected NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The first Ann Lee, scored and undone, is still in the journal's deleted profiles.
    EXPECT_NE(run({"deleted"}).out.find("Ann Lee"), std::string::npos);
}

// A journal that cannot be written fails the command that writes it (exit 3, the journal named), after the
// database was saved; one that cannot be read fails the command that reads it, never printing an empty history.
TEST_F(Commands, AJournalThatCannotBeWrittenFailsTheCommand) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    ASSERT_EQ(run({"add", "Bob", "Stone"}).code, 0);
    std::filesystem::rename("profiles-db.psf.journal", "aside");
    std::filesystem::create_directory("profiles-db.psf.journal");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"score", "Ann Lee", "awayScore"}, 3},
        {{"note", "Ann Lee", "seen"}, 3},
        {{"delete", "Bob Stone"}, 3},
        {{"journal", "Ann Lee"}, 3},
        {{"seal", "--passphrase-fd", passphraseFd("sesame\n")}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find("profiles-db.psf.journal"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(run({"export"}).out.find("\"awayScore\": 1"), std::string::npos) << "the score is saved";
    std::filesystem::remove("profiles-db.psf.journal");
    std::filesystem::rename("aside", "profiles-db.psf.journal");
    Outcome r = run({"journal", "Ann Lee", "--csv"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(",scored,awayScore,0,1,"), std::string::npos) << "the waiting entry arrived: " << r.out;
    EXPECT_FALSE(std::filesystem::exists("profiles-db.psf.journal-pending"));
}

TEST_F(Commands, TheSyncFolderIsSetMergedAndTurnedOff) {
    std::filesystem::create_directory("shared");
    test::writeFile("a-file", "");
    const std::string longPath = "shared/" + std::string(250, 'x');
    std::filesystem::create_directory(longPath);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"sync"}, 1, "", "no sync folder is set"},
        {{"add", "Ann", "Lee"}, 0, "", ""},
        {{"config", "SyncFolder", "missing"}, 1, "", "\"missing\" is not a folder"},
        {{"config", "SyncFolder", "a-file"}, 1, "", "is not a folder"},
        {{"config", "SyncFolder", longPath}, 2, "", "longer than the 255 bytes"},
        // The data folder, or a folder that holds it: a sync tool would carry the database to the others.
        {{"config", "SyncFolder", "."}, 1, "", "would be in the sync folder"},
        {{"config", "SyncFolder", ".."}, 1, "", "SyncFolder was not changed"},
        {{"config", "SyncFolder", "shared"}, 0, "0 changes merged, 1 of this machine's published", ""},
        // Nor does the database move into it once it is set.
        {{"config", "DatabaseName", "shared/moved.psf"}, 1, "", "would be in the sync folder"},
        {{"config", "DatabaseName"}, 0, "profiles-db.psf\n", ""},
        {{"sync"}, 0, "nothing new from other machines\n", ""},
        {{"config", "SyncFolder"}, 0, (dir.path() / "shared").string() + "\n", ""},
        {{"config", "SyncFolder", ""}, 0, "the sync folder is off", ""},
        {{"sync"}, 1, "", "no sync folder is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The folder holds this machine's feed and nothing else of Quillmark's.
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator("shared"))
        if (f.is_regular_file()) files.push_back(f.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("quillmark-") && files[0].ends_with(".qmfeed")) << files[0];
}

TEST_F(Commands, SealAndUnsealWriteTheFeedAgainAtOnceAndSayWhereItStaysSealed) {
    std::filesystem::create_directory("shared");
    ASSERT_EQ(run({"add", "Annabelle", "Leighton-Lee"}).code, 0);
    ASSERT_EQ(run({"config", "SyncFolder", "shared"}).code, 0);
    const std::filesystem::path feed = *std::filesystem::directory_iterator("shared");
    ASSERT_NE(test::readFile(feed).find("Annabelle"), std::string::npos);

    Outcome sealed = run({"seal", "--passphrase-fd", passphraseFd("sesame\n")});
    EXPECT_EQ(sealed.code, 0) << sealed.err;
    EXPECT_EQ(test::readFile(feed).find("Annabelle"), std::string::npos) << "sealed at once, before any sync";

    // Another machine seals its feed with the same passphrase: unsealed here, this feed stays sealed, and says so.
    std::filesystem::create_directory("other");
    auto otherSettings = std::make_unique<MemorySettings>();
    otherSettings->set(kDatabaseName, (dir.path() / "other" / "profiles-db.psf").string());
    otherSettings->set(kSyncFolder, (dir.path() / "shared").string());
    Workspace other(std::move(otherSettings));
    other.open();
    ASSERT_TRUE(other.seal("sesame", fastestSealCost()).ok());
    ASSERT_TRUE(other.addProfile("Bartholomew", "Oyelaran").ok());
    ASSERT_TRUE(other.save().ok());
    ASSERT_TRUE(other.syncStatus().ok()) << other.syncStatus().message();
    Outcome unsealed = run({"--passphrase-fd", passphraseFd("sesame\n"), "unseal"});
    EXPECT_EQ(unsealed.code, 0) << unsealed.err;
    EXPECT_NE(unsealed.err.find("this machine's feed stays sealed in the sync folder"), std::string::npos)
        << unsealed.err;
    EXPECT_EQ(test::readFile(feed).find("Annabelle"), std::string::npos);
    Outcome merge = run({"sync"});
    EXPECT_EQ(merge.code, 1);
    EXPECT_NE(merge.err.find("seal it with the passphrase the other machines use"), std::string::npos) << merge.err;
}

TEST_F(Commands, SyncNamesAFeedItCannotReadAndExitsOne) {
    std::filesystem::create_directory("shared");
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    ASSERT_EQ(run({"config", "SyncFolder", "shared"}).code, 0);
    // Files only a sync folder's other users would put there: a feed whose first line names another machine than
    // its change, and another user's feed private to them (root reads it whatever its mode).
    std::string feed;
    for (const auto& f : std::filesystem::directory_iterator("shared"))
        feed = test::readFile(f.path());
    const std::string header = "QMFEED 1 " + feed.substr(9, 16) + " plain\n";
    ASSERT_TRUE(feed.starts_with(header));
    test::writeFile("shared/other.qmfeed", "QMFEED 1 cccccccccccccccc plain\n" + feed.substr(header.size()));
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        test::writeFile("shared/private.qmfeed", feed);
        std::filesystem::permissions("shared/private.qmfeed", std::filesystem::perms::none);
    }
    Outcome r = run({"sync"});
    EXPECT_EQ(r.code, 1) << "what could not be read is no success";
    EXPECT_NE(r.out.find("nothing new from other machines"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("other.qmfeed: its first line names machine cccccccccccccccc"), std::string::npos) << r.err;
    if (!asRoot) {
        EXPECT_NE(r.err.find("private.qmfeed: "), std::string::npos) << r.err;
    }
    std::filesystem::remove("shared/other.qmfeed");
    if (!asRoot) std::filesystem::remove("shared/private.qmfeed");
    r = run({"sync"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A search prints a line per hit and exits as grep does: found, nothing found, a query with nothing to find, and a
// journal that cannot be read.
TEST_F(Commands, SearchPrintsItsHitsAndExitsAsGrepDoes) {
    ASSERT_EQ(run({"add", "Anna", "Müller"}).code, 0);
    ASSERT_EQ(run({"add", "Bo", "Ek"}).code, 0);
    ASSERT_EQ(run({"note", "Anna Müller", "Talked about sailing\x1b[31m at the café"}).code, 0);
    ASSERT_EQ(run({"note", "Bo Ek", "Sailing on Sunday"}).code, 0);

    const Outcome found = run({"search", "SAIL*", "cafe"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_TRUE(
        std::regex_match(found.out, std::regex("Anna Müller\t2\\d{3}-[^\t]+\tNote\tTalked about sailing\\\\x1B\\[31m "
                                               "at the café\n")))
        << found.out;
    const Outcome json = run({"search", "--json", "muller"});
    EXPECT_EQ(json.out, "[\n  {\"name\": \"Anna Müller\", \"slot\": 0, \"time\": null, \"kind\": \"fact\", \"what\": "
                        "\"Last Name\", \"snippet\": \"Müller\", \"entry\": null, \"deleted\": false}\n]\n")
        << json.out;
    EXPECT_EQ(run({"search", "--limit", "1", "sailing"}).out.find("Bo Ek\t"), 0u) << "newest first, then cut";

    ASSERT_EQ(run({"delete", "Bo Ek"}).code, 0);
    EXPECT_EQ(run({"search", "sunday"}).code, 1) << "a deleted profile's history is left out";
    const Outcome all = run({"search", "--all", "sunday"});
    EXPECT_EQ(all.code, 0);
    EXPECT_EQ(all.out.find("Bo Ek (deleted)\t"), 0u) << all.out;

    struct Case {
        std::vector<std::string> args;
        int code;
    };
    for (const Case& c : {Case{{"search", "regatta"}, 1}, Case{{"search"}, 2}, Case{{"search", "*"}, 2},
                          Case{{"search", "\"\""}, 2}, Case{{"search", "--limit", "0", "a"}, 2},
                          Case{{"search", "--limit", "x", "a"}, 2}, Case{{"search", std::string(1 << 20, 'a')}, 2}}) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, c.code) << c.args.back().substr(0, 20) << ": " << o.err;
        EXPECT_TRUE(o.out.empty());
    }
    test::writeFile("profiles-db.psf.journal", std::string(4096, 'x'));
    const Outcome broken = run({"search", "sailing"});
    EXPECT_EQ(broken.code, 3);
    EXPECT_NE(broken.err.find("journal"), std::string::npos) << broken.err;
}

// Contacts from a phone: the plan on standard output, a dry run that changes no byte, the same file again adds
// nobody, --update brings what differs, and undo --import takes it back whole.
TEST_F(Commands, ContactsAreImportedCardByCardSafeToRepeatAndTakenBackWhole) {
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    const std::string vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-1\r\nN:Moss;Kim;;;\r\nFN:Kim Moss\r\n"
                            "TEL;TYPE=CELL:+44 7700 900000\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nORG:Acme\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cher\r\nEND:VCARD\r\n";
    test::writeFile("phone.vcf", vcf);
    auto files = [this] {
        std::map<std::string, std::string> bytes;
        for (const auto& f : fs::directory_iterator(dir.path()))
            if (f.is_regular_file()) bytes[f.path().filename().string()] = test::readFile(f.path());
        return bytes;
    };
    const auto before = files();
    Outcome dry = run({"import", "--dry-run", "phone.vcf"});
    EXPECT_EQ(dry.code, 1) << "a card without a last name is skipped: " << dry.err;
    EXPECT_EQ(dry.out, "add: Kim Moss (card 1 (line 1))\n"
                       "skip: Ann Lee (card 2 (line 8)): already here as Ann Lee\n"
                       "skip: Cher (card 3 (line 13)): no last name\n");
    EXPECT_NE(dry.err.find("nothing was changed"), std::string::npos) << dry.err;
    EXPECT_EQ(files(), before);

    Outcome done = run({"import", "phone.vcf"});
    EXPECT_EQ(done.code, 1) << done.err;
    EXPECT_EQ(done.out, dry.out);
    EXPECT_NE(done.err.find("imported 3 cards: 1 added, 0 updated, 2 skipped"), std::string::npos) << done.err;
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n1\tKim Moss\n");
    const Outcome journal = run({"journal", "Kim Moss"});
    EXPECT_NE(journal.out.find("Telephone"), std::string::npos) << journal.out;

    Outcome again = run({"import", "--update", "phone.vcf"});
    EXPECT_EQ(again.out, "skip: Kim Moss (card 1 (line 1)): already here as Kim Moss, nothing differs\n"
                         "update: Ann Lee (card 2 (line 8)): Work: N/A \xE2\x86\x92 Acme\n"
                         "skip: Cher (card 3 (line 13)): no last name\n");
    EXPECT_NE(run({"show", "Ann Lee"}).out.find("Acme"), std::string::npos);

    Outcome undone = run({"undo", "--import"});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_NE(undone.err.find("the profiles it added deleted (0; "), std::string::npos) << undone.err;
    EXPECT_EQ(run({"show", "Ann Lee"}).out.find("Acme"), std::string::npos);
    EXPECT_EQ(run({"undo", "--import"}).code, 0) << "then the one before";
    EXPECT_EQ(run({"list"}).out, "0\tAnn Lee\n");
    EXPECT_EQ(run({"undo", "--import"}).code, 1);
    EXPECT_EQ(run({"undo", "--import", "Ann Lee"}).code, 2);

    // A contacts CSV by its header, and a text of no format import reads.
    test::writeFile("google.csv", "First Name,Middle Name,Last Name,Labels,Birthday\nDee,,Park,* myContacts,--05-04\n");
    Outcome csv = run({"import", "google.csv"});
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out, "add: Dee Park (row 2)\n");
    test::writeFile("notes.txt", "Dee Park, met in May\n");
    Outcome none = run({"import", "notes.txt"});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("is none of the files import reads"), std::string::npos) << none.err;
    EXPECT_EQ(run({"import", "--format", "xml", "notes.txt"}).code, 2);
}

// brief and due: their usage errors and exit codes, the text, --json's shape, and a sealed database.
TEST_F(Commands, BriefAndDueForScripts) {
    struct TodayFixed {
        ~TodayFixed() { setTodayForTests(std::nullopt); }
    } fixed;
    ASSERT_EQ(run({"add", "Ann", "Lee"}).code, 0);
    ASSERT_EQ(run({"add", "Bo", "Ek"}).code, 0);
    ASSERT_EQ(run({"score", "Ann Lee", "towardsScore"}).code, 0);
    ASSERT_EQ(run({"note", "Ann Lee", "asked about\nthe garden"}).code, 0);
    // Forty days on: Ann met today by the clock, Bo only added.
    const std::optional<ProfileDate> metOn = localDayOf(journalTime(std::time(nullptr)));
    ASSERT_TRUE(metOn);
    setTodayForTests(localDayOf(journalTime(std::time(nullptr) + std::time_t{40} * 86400)));
    char met[16];
    std::snprintf(met, sizeof met, "%04d-%02d-%02d", metOn->year, metOn->month, metOn->day);

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err; // each expected somewhere in its stream ("" : anything)
    } cases[] = {
        {{"brief", "Ann Lee"}, 0, "Ann Lee\nCurrent Location: N/A\nWork: N/A\nLast met 40 days ago\n\nLeanings\n", ""},
        {{"brief", "Ann Lee"}, 0, "\nLast meeting\n", ""},
        {{"brief", "--slot", "0", "--meetings", "1"},
         0,
         "\nasked about\nthe garden\nGoal Pattern: Towards Pleasure 0 \u2192 1\n",
         ""},
        {{"brief", "Bo Ek"}, 0, "Never met\n", ""},
        {{"brief", "--meetings", "0", "Ann Lee"}, 2, "", "--meetings takes a whole number from 1"},
        {{"brief", "--meetings", "x", "Ann Lee"}, 2, "", "--meetings takes a whole number from 1"},
        {{"brief"}, 2, "", "expected NAME or --slot N"},
        {{"brief", "Nobody"}, 1, "", "no profile named \"Nobody\""},
        {{"brief", "--slot", "9"}, 1, "", "no profile in slot 9"},
        {{"due"},
         0,
         std::string("Ann Lee (slot 0): last met 40 days ago (") + met + ")\nBo Ek (slot 1): never met\n",
         ""},
        {{"due", "--days", "40"}, 0, "Bo Ek (slot 1): never met\n", ""},
        {{"due", "--days", "39", "--json"},
         0,
         std::string("[\n  {\"name\": \"Ann Lee\", \"slot\": 0, \"last\": \"") + met +
             "\", \"days\": 40},\n  {\"name\": \"Bo Ek\", \"slot\": 1, \"last\": null, \"days\": null}\n]\n",
         ""},
        {{"due", "--days", "-1"}, 2, "", "--days takes a whole number from 0"},
        {{"due", "--days", "soon"}, 2, "", "--days takes a whole number from 0"},
        {{"due", "Ann Lee"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.code != 0) {
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
    EXPECT_EQ(run({"due", "--days", "40", "--json"}).out,
              "[\n  {\"name\": \"Bo Ek\", \"slot\": 1, \"last\": null, \"days\": null}\n]\n");

    // Sealed: both once the passphrase is given, neither without it.
    ASSERT_EQ(run({"seal", "--passphrase-fd", passphraseFd("sesame\n")}).code, 0);
    const Outcome brief = run({"brief", "Ann Lee", "--passphrase-fd", passphraseFd("sesame\n")});
    EXPECT_EQ(brief.code, 0) << brief.err;
    EXPECT_NE(brief.out.find("the garden\n"), std::string::npos) << brief.out;
    const Outcome due = run({"due", "--passphrase-fd", passphraseFd("sesame\n")});
    EXPECT_EQ(due.code, 0) << due.err;
    EXPECT_EQ(due.out.find("Ann Lee (slot 0): last met 40 days ago"), 0u) << due.out;
    EXPECT_EQ(run({"due", "--passphrase-fd", passphraseFd("wrong\n")}).code, 3);
    EXPECT_EQ(run({"brief", "Ann Lee", "--passphrase-fd", passphraseFd("wrong\n")}).code, 3);
}
