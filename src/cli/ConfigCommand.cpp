// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"
#include "settings/SettingsStore.h"

#include "model/TextUtil.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>

namespace qm::cli {

namespace {

constexpr std::array<std::string_view, 6> kSettingNames = {kDatabaseName, kXorPass,     kCrypt,
                                                           kCompress,     kMaxProfiles, kSyncFolder};

const Option kOptions[] = {
    {"force", "", "take a MaxProfiles that does not hold every stored profile (the others are kept in a backup)"}};

bool isSwitch(std::string_view name) {
    return name == kCrypt || name == kCompress;
}

// A switch's value as typed: 1 or 0 and the words for them, in any case. Another whole number is taken as
// the Settings dialog's file may hold one (only 1 is on).
std::optional<std::int32_t> parseSwitch(std::string_view text) {
    std::string word(text);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view on : {"on", "yes", "true"})
        if (word == on) return 1;
    for (std::string_view off : {"off", "no", "false"})
        if (word == off) return 0;
    return parseStrictInt(text);
}

// What a setting's value stands for in the stored settings: the text as typed, or a number as the Settings
// dialog stores it; none for a value the setting does not take.
std::optional<std::string> storedValue(std::string_view name, const std::string& text) {
    if (name == kDatabaseName || name == kXorPass || name == kSyncFolder) return text;
    std::optional<std::int32_t> n = isSwitch(name) ? parseSwitch(text) : parseStrictInt(text);
    if (!n) return std::nullopt;
    return formatInt(*n);
}

bool known(std::string_view name) {
    return std::find(kSettingNames.begin(), kSettingNames.end(), name) != kSettingNames.end();
}

int check(const Streams& io, const Args& args) {
    const auto& p = args.positional;
    if (p.size() > 2) return usage(io, "config takes no arguments, NAME, or NAME and VALUE");
    if (!p.empty() && !known(p[0]))
        return usage(io, "unknown setting \"" + printable(p[0]) +
                             "\" (DatabaseName, XORPass, Crypt, Compress, MaxProfiles, SyncFolder)");
    if (p.size() == 2 && !storedValue(p[0], p[1]))
        return usage(io, isSwitch(p[0]) ? printable(p[1]) + " is not a value of " + p[0] +
                                              ": on is 1, on, yes or true; off is 0, off, no or false (any case)"
                                        : p[0] + " needs a whole number from -2147483648 to 2147483647");
    if (args.has("force") && (p.size() != 2 || p[0] != kMaxProfiles))
        return usage(io, "--force is for MaxProfiles only");
    return kDone;
}

// A new capacity is taken in under the larger of the two, so that the rewrite keeps every stored profile.
std::int32_t capacityFor(const SettingsSource& settings, const Args& args) {
    const auto& p = args.positional;
    if (p.size() != 2 || p[0] != kMaxProfiles) return 0;
    return std::max(capacityFrom(settings), capacityFromSetting(*parseStrictInt(p[1])));
}

bool writes(const Args& args) {
    return args.positional.size() == 2 && !(args.positional[0] == kSyncFolder && args.positional[1].empty());
}

// The value in effect: what the program does with the stored text (an empty name is the default name, a
// capacity of 0 is 512, a switch is on only at 1).
std::string effective(const SettingsSource& s, std::string_view name) {
    if (name == kDatabaseName) return databaseFileName(s);
    if (name == kMaxProfiles) return formatInt(capacityFrom(s));
    if (name == kCrypt || name == kCompress) return switchOn(s.readInt(name)) ? "1" : "0";
    return s.readString(name);
}

// The sync folder touches no database file: it is stored as a whole path (the tool runs in many folders), and
// the first merge follows at once, so that this machine's profiles join it (the workspace's one use case, which
// the program's dialog calls too).
int setSyncFolder(Context& ctx, const std::string& typed) {
    Workspace& w = ctx.workspace;
    if (!typed.empty()) {
        ctx.load(); // not loadForChange: the merge is the command's own, and what it did is told
        if (w.needsPassphrase()) return kUnreadable;
    }
    const SyncFolderOutcome set = w.setSyncFolder(typed);
    for (const std::string& note : set.merge.notes)
        ctx.error(printable(note));
    if (!set.refused.ok()) {
        const Status& why = set.refused;
        using Step = SyncFolderOutcome::Step;
        if (set.refusedAt == Step::Merge) { // a folder this database cannot join: not kept
            const int code = ctx.fail(why);
            ctx.error(set.restored.ok() ? std::string("SyncFolder was not changed")
                                        : "SyncFolder could not be set back: " + printable(set.restored.message()));
            return code;
        }
        if (set.refusedAt == Step::Setting) return ctx.fail(why);
        if (set.refusedAt == Step::Place) { // the data folder or one that holds it
            const int code = ctx.fail(why);
            ctx.error("SyncFolder was not changed");
            return code;
        }
        if (why.kind() == Fault::NotFound)
            return ctx.fail(Status::failure(Fault::NotFound, "\"" + printable(typed) + "\" is not a folder"));
        if (why.kind() == Fault::Unreadable)
            return ctx.fail(Status::failure(Fault::Invalid, "\"" + printable(typed) + "\": " + why.message()));
        return ctx.fail(Status::failure(Fault::Invalid, "the sync folder's whole path is longer than the " +
                                                            std::to_string(kMaxSettingBytes) +
                                                            " bytes a setting holds: " + printable(why.message())));
    }
    if (set.folder.empty()) {
        ctx.out << "the sync folder is off: nothing is merged or published\n";
        return kDone;
    }
    if (!set.merge.status.ok()) return ctx.fail(set.merge.status);
    if (int saved = ctx.report(set.merge.save); saved != kDone) return saved;
    ctx.out << "the sync folder is " << printable(set.folder) << ": " << set.merge.arrived
            << (set.merge.arrived == 1 ? " change" : " changes") << " merged, " << set.merge.published
            << " of this machine's published\n";
    return kDone;
}

int run(Context& ctx, const Args& args) {
    Workspace& w = ctx.workspace;
    const auto& p = args.positional;
    if (p.empty()) {
        for (std::string_view name : kSettingNames)
            ctx.out << name << '=' << printable(effective(w.settings(), name)) << '\n';
        ctx.out << "# settings file: " << SettingsStore::location() << '\n';
        return kDone;
    }
    const std::string_view name = *std::find(kSettingNames.begin(), kSettingNames.end(), p[0]);
    if (p.size() == 1) {
        ctx.out << printable(effective(w.settings(), name)) << '\n';
        return kDone;
    }
    if (name == kSyncFolder) return setSyncFolder(ctx, p[1]);
    // Under the settings as they were; nothing is changed while a sealed database is not opened.
    if (int loaded = ctx.loadForChange(); loaded != kDone) return loaded;
    // Texts as typed; numbers and switches as the Settings dialog stores them.
    std::string text = *storedValue(name, p[1]);
    std::int32_t notFitting = 0;
    if (name == kMaxProfiles) {
        notFitting = w.profilesNotFitting(*parseStrictInt(p[1]));
        if (notFitting > 0 && !args.has("force")) {
            ctx.error("MaxProfiles " + text + " would not hold " + formatInt(notFitting) + " of the " +
                      formatInt(w.table().usedCount()) +
                      " profiles; nothing was changed (--force takes it anyway, and "
                      "keeps the others only in a backup)");
            return kRefused;
        }
    }
    SettingsOutcome result = w.applySettings({{name, text}});
    if (!result.save.backupPath.empty())
        ctx.error("kept the original database as " + printable(result.save.backupPath));
    if (!result.replacedBackup.empty())
        ctx.error("the file " + printable(result.save.fileName) + " existed and was kept as " +
                  printable(result.replacedBackup));
    if (result.ok()) {
        if (notFitting > 0)
            ctx.error("MaxProfiles is now " + text + ": the next start reads " +
                      formatInt(capacityFromSetting(*parseStrictInt(p[1]))) + " profiles; the other " +
                      formatInt(notFitting) + " stay in " + printable(w.databaseName()) +
                      " until the next save, which first keeps the whole file as " +
                      printable(backupNameFor(w.databaseName())));
        return kDone;
    }
    if (result.settingsWritten) { // stored and saved: what came after is told, and the value stays
        ctx.error(std::string(name) + " was stored and the profiles saved as " + printable(result.save.fileName) +
                  ", but " + printable(result.status.message()));
        return exitCodeFor(result.status.kind());
    }
    if (!result.save.fileName.empty() && !result.save.ok()) {
        ctx.error("could not save " + printable(result.save.fileName) +
                  " under the new settings: " + result.status.message());
        ctx.error("the previous settings were kept");
        return exitCodeFor(result.status.kind());
    }
    // A value refused, or a change that could not be made whole, before anything was written.
    const Fault kind = result.status.kind();
    ctx.error("could not store " + std::string(name) +
              (kind == Fault::Invalid || kind == Fault::Refused ? std::string() : " in " + SettingsStore::location()) +
              ": " + result.status.message());
    if (!result.restored.ok()) { // the stored settings are no longer the previous ones
        ctx.error(printable(result.restored.message()));
        return exitCodeFor(result.restored.kind());
    }
    ctx.error("the previous settings were kept");
    return exitCodeFor(result.status.kind());
}

} // namespace

extern const Command kConfigCommand = {
    "config",
    "config [NAME [VALUE]] [--force]",
    "prints the settings in effect; or sets one and rewrites the database under it",
    "Without arguments, prints DatabaseName, XORPass, Crypt, Compress, MaxProfiles and SyncFolder as they are in "
    "effect, one "
    "NAME=VALUE a line, and the settings file; with NAME, the one value.\nWith NAME and VALUE, stores the value as the "
    "Settings dialog's Save does and rewrites the database under the new settings; the value is stored only once that "
    "rewrite succeeded. Crypt and Compress take 1, on, yes or true to turn them on and 0, off, no or false to turn "
    "them "
    "off, in any case, and store 1 or 0. A MaxProfiles below the number of stored profiles is refused without "
    "--force.\nSyncFolder takes an existing folder (kept as its whole path), where this machine publishes its changes "
    "and merges every other machine's; the first merge follows at once (see sync). It is refused when it is the "
    "folder the database is in or holds it, and so is a DatabaseName inside it: a sync tool would carry the "
    "database to the other machines. An empty value turns it off. It touches no database file.\n",
    kOptions,
    writes,
    check,
    run,
    capacityFor};

} // namespace qm::cli
