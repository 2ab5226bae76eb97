/*
 * Writes the given setting values, then rewrites the database under them, and puts the earlier
 * values back when either step fails. Each named setting's stored text, or its absence, is
 * captured before anything is written. `putBack` then writes captured texts again and removes
 * names that had none. A name change that lands on another existing file copies that file to a
 * backup before the save replaces it.
 */
#include "SettingsChange.h"

#include "FileIo.h"

#include <optional>

namespace qm {

namespace {
struct Previous {
    std::string_view name;
    std::optional<std::string> text;
};

bool putBack(WritableSettings& settings, const std::vector<Previous>& previous) {
    bool ok = true;
    for (const Previous& p : previous)
        ok = (p.text ? settings.writeString(p.name, *p.text) : settings.remove(p.name)) && ok;
    return ok;
}
} // namespace

SettingsChangeResult applySettingsAndRewrite(WritableSettings& settings, ProfileDatabase& database,
                                             const std::vector<SettingValue>& values) {
    SettingsChangeResult result;
    const std::string before = databaseFileName(settings);
    std::vector<Previous> previous;
    for (const SettingValue& v : values)
        previous.push_back({v.name, settings.storedText(v.name)});

    for (const SettingValue& v : values) {
        if (!settings.writeString(v.name, v.text)) {
            // Values written before the failing one are undone here, so a partial write leaves
            // nothing changed.
            putBack(settings, previous);
            result.error = "the settings could not be written";
            return result;
        }
    }
    result.settingsWritten = true;

    const std::string after = databaseFileName(settings);
    // The backup is needed only when the new name points at a different file that already exists;
    // a non-empty `error` from the copy aborts before the save.
    if (!sameFile(before, after) && fileExists(after)) {
        std::string error;
        result.replacedBackup = copyToBackup(resolveLinks(after), error);
        if (!error.empty()) {
            result.restored = putBack(settings, previous);
            result.error = "the file " + after + " exists and could not be kept first: " + error;
            return result;
        }
    }
    result.save = database.saveDatabase();
    if (result.save.ok) {
        result.ok = true;
        return result;
    }
    result.restored = putBack(settings, previous);
    result.error = result.save.error;
    return result;
}

} // namespace qm
