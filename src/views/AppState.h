#pragma once
// The program's shared state, owned by main and handed to the windows by reference.
#include "DatabaseFile.h"
#include "ProfileTable.h"
#include "SettingsChange.h"
#include "SettingsStore.h"

#include <string>

namespace qm {

class AppState {
public:
    AppState();

    // Takes the database's lock (held while the program runs, so no other writer changes the file under it)
    // and loads the database. Returns what to tell the user: settings that cannot be read, a database in use
    // elsewhere (then `databaseInUse` is set and the program must not run) or one not read completely.
    std::string loadDatabase();
    bool databaseInUse = false;
    // The database is sealed and not opened yet: its passphrase must open it before the program runs.
    bool databaseSealed = false;
    // How long the start waits for another writer (a running quillmark-cli) to finish.
    std::chrono::milliseconds lockWait = ProfileDatabase::kLockWait;
    // Saves; shows a message box naming the file and the reason when the save failed.
    bool saveDatabase();
    // Writes the settings and rewrites the database under them (the previous settings come back when the
    // rewrite fails); tells the user what could not be done, and where another file of the new name was kept.
    bool applySettings(const std::vector<SettingValue>& values);

    SettingsStore settings;
    ProfileTable table;
    ProfileDatabase database;
    std::int32_t currentIndex = 0;
    ProfileRecord workRecord;
};

} // namespace qm
