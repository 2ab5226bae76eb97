#pragma once
// The program's shared state, owned by main and handed to the windows by reference.
#include "DatabaseFile.h"
#include "ProfileTable.h"
#include "SettingsStore.h"

#include <string>

namespace qm {

class AppState {
public:
    AppState();

    // Loads the database; returns the message to show when it could not be read completely, else empty.
    std::string loadDatabase();
    // Saves; shows a message box naming the file and the reason when the save failed.
    bool saveDatabase();

    SettingsStore settings;
    ProfileTable table;
    ProfileDatabase database;
    std::int32_t currentIndex = 0;
    ProfileRecord workRecord;
};

} // namespace qm
