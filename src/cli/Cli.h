#pragma once
// quillmark-cli: the command-line companion. Works on the database in the current folder with the
// program's own settings, loads it as the program does and saves through the same safe save.
#include "DatabaseFile.h"
#include "SettingsStore.h"

#include <optional>
#include <string>
#include <vector>

namespace qm::cli {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kUnreadable = 3 };

using Args = std::vector<std::string>;

// The database under the program's settings, loaded on demand.
class Session {
public:
    // `capacity`: the table's capacity when it must differ from the setting's (0: as the setting says).
    explicit Session(std::int32_t capacity = 0)
        : table_(capacity > 0 ? capacity : settings_.readInt(kMaxProfiles)), db_(table_, settings_) {}

    // Where a sealed database's passphrase comes from: a descriptor, else the terminal.
    void setPassphraseFd(std::optional<int> fd) { passphraseFd_ = fd; }
    std::optional<int> passphraseFd() const { return passphraseFd_; }

    // Takes the database's lock for a load, change and save; tells why not on standard error.
    bool lock();
    // Loads and tells what could not be read on standard error.
    LoadReport load();
    // Loads for a command that only reads: kDone, or kUnreadable when the file could not be read completely.
    int loadForReading();
    // Saves; tells a failure and a kept backup on standard error. kDone or kUnreadable.
    int save();

    ProfileTable& table() { return table_; }
    ProfileDatabase& database() { return db_; }
    SettingsStore& settings() { return settings_; }

private:
    SettingsStore settings_;
    ProfileTable table_;
    ProfileDatabase db_;
    std::optional<int> passphraseFd_;
};

// One command: its name, a one-line synopsis, its help, whether it writes, the check of its arguments
// (done before anything is loaded) and the work.
struct Command {
    std::string_view name;
    std::string_view synopsis;        // "show NAME | show --slot N"
    std::string_view summary;         // one line for the tool's help
    std::string_view help;            // the rest of `COMMAND --help`
    bool (*writes)(const Args& args); // refused while the program runs
    int (*check)(const Args& args);
    int (*run)(Session& session, const Args& args);
    // The capacity to load under when the command needs another than the setting's; may be null.
    std::int32_t (*capacityFor)(const Args& args) = nullptr;
};

extern const Command kListCommand, kShowCommand, kExportCommand, kImportCommand, kAddCommand, kDeleteCommand,
    kConfigCommand, kCheckCommand, kPrintCommand, kSealCommand, kUnsealCommand;

int run(const Args& args);

// Helpers shared by the commands.
void error(const std::string& text);
int usage(const std::string& text); // tells the text and returns kUsage
std::string indent(std::string text);
int noArguments(const Args& args);
inline bool neverWrites(const Args&) {
    return false;
}
inline bool alwaysWrites(const Args&) {
    return true;
}

// `NAME` or `--slot N`: the form is checked before loading, the profile found after.
int checkProfileArgs(const Args& args);
std::optional<std::int32_t> findProfile(Session& session, const Args& args, int& code);

} // namespace qm::cli
