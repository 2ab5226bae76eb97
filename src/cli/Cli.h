// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// quillmark-cli: the command-line companion. Works on the database in the current folder with the
// program's own settings, through the same workspace as the program: the same load, the same safe save.
#include "workspace/Workspace.h"

#include <iosfwd>
#include <map>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kUnreadable = 3 };

// The one mapping from a failure's kind to the tool's exit code.
int exitCodeFor(Fault kind);

// A command line as given, without the program's name; each argument is the bytes it was given.
using CommandLine = std::vector<std::string>;

// An option of a command: its long name ("slot" for --slot), the name of its value ("N"; empty for a switch)
// and one line of help.
struct Option {
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
};

// A command's arguments once parsed: the positional ones in order, and the options given with their values.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> options;
    bool has(std::string_view option) const { return options.find(option) != options.end(); }
    const std::string& value(std::string_view option) const { return options.find(option)->second; }
};

// Where a command prints: its result on `out`, messages on `err`.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    // Tells a line on the error stream, prefixed with the tool's name.
    void error(const std::string& text) const;
};

// What a command works with: the streams, the workspace and where a passphrase comes from.
struct Context : Streams {
    Workspace& workspace;
    std::optional<int> passphraseFd;
    // Whether to show progress of long work on the error stream (it is a terminal).
    bool progress = false;
    // Whether the output goes to a terminal: then CSV's texts too are shown with their control characters
    // escaped (`printable`), as everything else printed from a stored or typed text is; to a file or a pipe
    // CSV carries each text exactly as stored.
    bool terminal = false;
    // Loads and tells what could not be read; a sealed database is opened with its passphrase first.
    LoadReport load();
    // Merges what the sync folder holds that is new (when one is set and the database is free), telling only
    // what went wrong: the command goes on with the profiles as they are here.
    void mergeSyncFolder();
    // Loads for a command that only reads: kDone, or the exit code of what could not be read.
    int loadForReading();
    // Loads for a command that changes the database: kDone, also when not everything could be read (the
    // next save keeps the original), but kUnreadable for a sealed database that could not be opened.
    int loadForChange();
    // Saves; tells a failure and a kept backup. kDone or the failure's exit code. `written` says whether the
    // database itself was written (a journal that could not take its entries still fails the command).
    int save(bool* written = nullptr);
    // Tells what a save the workspace made did, as save() does.
    int report(const SaveResult& saved, bool* written = nullptr);
    // Tells the status on the error stream and returns its exit code.
    int fail(const Status& status) const;
};

// Shows "VERB N of M" on the error stream while long work goes on, when it is a terminal; nothing otherwise
// (a script reading the error stream sees only the messages).
class Progress {
public:
    Progress(const Context& ctx, std::string verb, std::size_t total);
    ~Progress() { finish(); }
    void step(std::size_t done);
    void finish();

private:
    const Context& ctx_;
    std::string verb_;
    std::size_t total_;
    std::chrono::steady_clock::time_point started_, shown_;
    bool showing_ = false;
};

// A word an argument takes, with what it stands for ("optionsScore", "Outlook: Options").
struct ArgumentWord {
    std::string word;
    std::string meaning;
};

// One command: its name, a one-line synopsis, its help, whether it writes, the check of its arguments
// (done before anything is loaded) and the work.
struct Command {
    std::string_view name;
    std::string_view synopsis;        // "show NAME | show --slot N"
    std::string_view summary;         // one line for the tool's help
    std::string_view help;            // the rest of `COMMAND --help`, and the command's part of the manual page
    std::span<const Option> options;  // besides -h/--help and --passphrase-fd, which every command takes
    bool (*writes)(const Args& args); // takes the database's lock first
    int (*check)(const Streams& io, const Args& args);
    int (*run)(Context& ctx, const Args& args);
    // The capacity to load under when the command needs another than the setting's; may be null.
    std::int32_t (*capacityFor)(const SettingsSource& settings, const Args& args) = nullptr;
    // The argument of the synopsis that takes only certain words ("COUNTER"), and those words: listed by the
    // command's help and the manual page, offered by the completion. Both empty when there is none.
    std::string_view wordsArgument = {};
    std::vector<ArgumentWord> (*words)() = nullptr;
};

extern const Command kListCommand, kShowCommand, kExportCommand, kImportCommand, kAddCommand, kDeleteCommand,
    kConfigCommand, kCheckCommand, kPrintCommand, kSealCommand, kUnsealCommand, kJournalCommand, kNoteCommand,
    kScoreCommand, kDeletedCommand, kRestoreCommand, kUndoCommand, kSyncCommand, kSearchCommand, kBriefCommand,
    kDueCommand;

// Every command of this build, in the order the help lists them.
std::span<const Command* const> commands();
// The options every command line takes before its command (and -h, --passphrase-fd after it too).
std::span<const Option> globalOptions();

// Runs one command line. `settings` stands in for the user's stored settings (tests); null uses them.
int run(const CommandLine& line, std::ostream& out, std::ostream& err,
        std::unique_ptr<WritableSettings> settings = nullptr);
int run(const CommandLine& line);

// The tool's help, a command's help, the manual page and the bash completion: all made from the command
// table, so they never drift apart.
std::string toolHelp();
std::string commandHelp(const Command& command);
std::string manualPage();
std::string bashCompletion();
// "quillmark-cli 0.1"
std::string versionText();

// Helpers shared by the commands.
int usage(const Streams& io, const std::string& text); // tells the text and returns kUsage
std::string indent(std::string text);
int noArguments(const Streams& io, const Args& args); // for commands that take no positional arguments
// The database's lock, as a command that writes takes it (the table of commands takes it before `run` for
// every command whose `writes` says so; one that reads its input first takes it itself).
Status lockForWriting(Workspace& workspace);

inline bool neverWrites(const Args&) {
    return false;
}
inline bool alwaysWrites(const Args&) {
    return true;
}

// `NAME` or `--slot N`: the form is checked before loading, the profile found after.
// Loads and merges the sync folder, telling its notes and failures: kDone, or the exit code of what failed.
int loadAndSync(Context& ctx, SyncReport& report);

int checkProfileArgs(const Streams& io, const Args& args);
Expected<std::int32_t> findProfile(const Workspace& workspace, const Args& args);
// "; did you mean "NAME"?" when exactly one of these names (each counted once) is `name` with case set aside;
// else empty.
std::string didYouMean(std::string_view name, const std::vector<std::string>& names);

} // namespace qm::cli
