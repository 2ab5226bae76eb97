#pragma once
// Applying new settings and rewriting the database under them: the one operation behind the Settings
// dialog's Save and `quillmark-cli config`. The settings are written first; when the rewrite then fails, the
// previous settings are put back, so the settings always describe the file on disk. A new database name that
// names an existing file other than the current one gets that file copied to a backup before it is replaced.
#include "DatabaseFile.h"
#include "SettingsSource.h"

#include <string>
#include <vector>

namespace qm {

struct SettingValue {
    std::string_view name; // kDatabaseName, kXorPass, ...
    std::string text;      // as it is to be stored
};

struct SettingsChangeResult {
    bool ok = false;
    bool settingsWritten = false; // false: the settings could not be written, nothing was changed
    bool restored = false;        // the rewrite failed and the previous settings were put back
    SaveResult save;              // the rewrite, when it was tried
    std::string replacedBackup;   // the copy of another file that the new database name named, kept first
    std::string error;            // why it failed, for the caller's message
};

SettingsChangeResult applySettingsAndRewrite(WritableSettings& settings, ProfileDatabase& database,
                                             const std::vector<SettingValue>& values);

} // namespace qm
