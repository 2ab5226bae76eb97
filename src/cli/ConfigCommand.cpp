#include "Cli.h"
#include "SettingsChange.h"

#include "TextUtil.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace qm::cli {

namespace {

constexpr std::array<std::string_view, 5> kSettingNames = {kDatabaseName, kXorPass, kCrypt, kCompress, kMaxProfiles};

int check(const Args& args) {
    if (args.empty()) return kDone;
    if (args.size() != 2) return usage("config takes no arguments, or NAME and VALUE");
    if (std::find(kSettingNames.begin(), kSettingNames.end(), args[0]) == kSettingNames.end())
        return usage("unknown setting \"" + args[0] + "\" (DatabaseName, XORPass, Crypt, Compress, MaxProfiles)");
    if (args[0] != kDatabaseName && args[0] != kXorPass && !parseStrictInt(args[1]))
        return usage(args[0] + " needs a whole number from -2147483648 to 2147483647");
    return kDone;
}

// A new capacity is taken in under the larger of the two, so that the rewrite keeps every stored profile.
std::int32_t capacityFor(const Args& args) {
    if (args.size() != 2 || args[0] != kMaxProfiles) return 0;
    return std::max(capacityFrom(SettingsStore()), capacityFromSetting(*parseStrictInt(args[1])));
}

bool writes(const Args& args) {
    return !args.empty();
}

int run(Session& s, const Args& args) {
    if (args.empty()) {
        for (std::string_view name : kSettingNames)
            std::cout << name << '=' << s.settings().readString(name) << '\n';
        std::cout << "# settings file: " << SettingsStore::location().toStdString() << '\n';
        return kDone;
    }
    const std::string_view name = *std::find(kSettingNames.begin(), kSettingNames.end(), args[0]);
    s.load(); // under the settings as they were
    // Texts as typed; numbers as the Settings dialog stores them.
    std::string text = name == kDatabaseName || name == kXorPass ? args[1] : formatInt(*parseStrictInt(args[1]));
    SettingsChangeResult result = applySettingsAndRewrite(s.settings(), s.database(), {{name, text}});
    if (!result.save.backupPath.empty()) error("kept the original database as " + result.save.backupPath);
    if (!result.replacedBackup.empty())
        error("the file " + result.save.fileName + " existed and was kept as " + result.replacedBackup);
    if (result.ok) return kDone;
    if (!result.settingsWritten) {
        error("could not store " + std::string(name) + " in " + SettingsStore::location().toStdString());
        return kUnreadable;
    }
    error("could not save " + result.save.fileName + " under the new settings: " + result.error);
    error(result.restored ? "the previous settings were kept"
                          : "the previous settings could not be put back; check them with 'quillmark-cli config'");
    return kUnreadable;
}

} // namespace

extern const Command kConfigCommand = {
    "config",
    "config [NAME VALUE]",
    "prints the five settings; or sets one and rewrites the database under it",
    "Without arguments, prints DatabaseName, XORPass, Crypt, Compress and MaxProfiles as stored, one NAME=VALUE a "
    "line, and the settings file.\nWith NAME and VALUE, stores the value as the Settings dialog's Save does and "
    "rewrites the database under the new settings; when that rewrite fails, the previous value is put back.\n",
    writes,
    check,
    run,
    capacityFor};

} // namespace qm::cli
