#include "cli/Cli.h"
#include "settings/SettingsStore.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace qm::cli {

namespace {

constexpr std::array<std::string_view, 5> kSettingNames = {kDatabaseName, kXorPass, kCrypt, kCompress, kMaxProfiles};

int check(const Streams& io, const Args& args) {
    if (args.empty()) return kDone;
    if (args.size() != 2) return usage(io, "config takes no arguments, or NAME and VALUE");
    if (std::find(kSettingNames.begin(), kSettingNames.end(), args[0]) == kSettingNames.end())
        return usage(io, "unknown setting \"" + printable(args[0]) +
                             "\" (DatabaseName, XORPass, Crypt, Compress, MaxProfiles)");
    if (args[0] != kDatabaseName && args[0] != kXorPass && !parseStrictInt(args[1]))
        return usage(io, args[0] + " needs a whole number from -2147483648 to 2147483647");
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

int run(Context& ctx, const Args& args) {
    Workspace& w = ctx.workspace;
    if (args.empty()) {
        for (std::string_view name : kSettingNames)
            ctx.out << name << '=' << printable(w.settings().readString(name)) << '\n';
        ctx.out << "# settings file: " << SettingsStore::location().toStdString() << '\n';
        return kDone;
    }
    const std::string_view name = *std::find(kSettingNames.begin(), kSettingNames.end(), args[0]);
    // Under the settings as they were; nothing is changed while a sealed database is not opened.
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    // Texts as typed; numbers as the Settings dialog stores them.
    std::string text = name == kDatabaseName || name == kXorPass ? args[1] : formatInt(*parseStrictInt(args[1]));
    SettingsOutcome result = w.applySettings({{name, text}});
    if (!result.save.backupPath.empty()) ctx.error("kept the original database as " + printable(result.save.backupPath));
    if (!result.replacedBackup.empty())
        ctx.error("the file " + printable(result.save.fileName) + " existed and was kept as " +
                  printable(result.replacedBackup));
    if (result.ok()) return kDone;
    if (!result.save.fileName.empty() && !result.save.ok()) {
        ctx.error("could not save " + printable(result.save.fileName) + " under the new settings: " +
                  result.status.message());
        ctx.error("the previous settings were kept");
        return exitCodeFor(result.status.kind());
    }
    ctx.error("could not store " + std::string(name) + " in " + SettingsStore::location().toStdString() + ": " +
              result.status.message());
    ctx.error("the previous settings were kept");
    return exitCodeFor(result.status.kind());
}

} // namespace

extern const Command kConfigCommand = {
    "config",
    "config [NAME VALUE]",
    "prints the five settings; or sets one and rewrites the database under it",
    "Without arguments, prints DatabaseName, XORPass, Crypt, Compress and MaxProfiles as stored, one NAME=VALUE a "
    "line, and the settings file.\nWith NAME and VALUE, stores the value as the Settings dialog's Save does and "
    "rewrites the database under the new settings; the value is stored only once that rewrite succeeded.\n",
    writes,
    check,
    run,
    capacityFor};

} // namespace qm::cli
