#pragma once
// quillmark-cli: the command-line companion. Works on the database in the current folder with the
// program's own settings, through the same workspace as the program: the same load, the same safe save.
#include "workspace/Workspace.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kUnreadable = 3 };

// The one mapping from a failure's kind to the tool's exit code.
int exitCodeFor(Fault kind);

using Args = std::vector<std::string>;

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
    // Loads and tells what could not be read; a sealed database is opened with its passphrase first.
    LoadReport load();
    // Loads for a command that only reads: kDone, or the exit code of what could not be read.
    int loadForReading();
    // Loads for a command that changes the database: kDone, also when not everything could be read (the
    // next save keeps the original), but kUnreadable for a sealed database that could not be opened.
    int loadForChange();
    // Saves; tells a failure and a kept backup. kDone or the failure's exit code.
    int save();
    // Tells the status on the error stream and returns its exit code.
    int fail(const Status& status) const;
};

// One command: its name, a one-line synopsis, its help, whether it writes, the check of its arguments
// (done before anything is loaded) and the work.
struct Command {
    std::string_view name;
    std::string_view synopsis;        // "show NAME | show --slot N"
    std::string_view summary;         // one line for the tool's help
    std::string_view help;            // the rest of `COMMAND --help`
    bool (*writes)(const Args& args); // takes the database's lock first
    int (*check)(const Streams& io, const Args& args);
    int (*run)(Context& ctx, const Args& args);
    // The capacity to load under when the command needs another than the setting's; may be null.
    std::int32_t (*capacityFor)(const Args& args) = nullptr;
};

extern const Command kListCommand, kShowCommand, kExportCommand, kImportCommand, kAddCommand, kDeleteCommand,
    kConfigCommand, kCheckCommand, kPrintCommand, kSealCommand, kUnsealCommand;

// Runs one command line (without the program's name). `settings` stands in for the user's stored settings
// (tests); null uses them.
int run(const Args& args, std::ostream& out, std::ostream& err, std::unique_ptr<WritableSettings> settings = nullptr);
int run(const Args& args);

// Helpers shared by the commands.
int usage(const Streams& io, const std::string& text); // tells the text and returns kUsage
std::string indent(std::string text);
int noArguments(const Streams& io, const Args& args);
inline bool neverWrites(const Args&) {
    return false;
}
inline bool alwaysWrites(const Args&) {
    return true;
}

// `NAME` or `--slot N`: the form is checked before loading, the profile found after.
int checkProfileArgs(const Streams& io, const Args& args);
Expected<std::int32_t> findProfile(const Workspace& workspace, const Args& args);

} // namespace qm::cli
