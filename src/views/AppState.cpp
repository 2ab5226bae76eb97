/*
 * Loads, saves and re-stores the profile database for the windows, and turns each outcome into
 * words for the user. loadDatabase gathers its problems into one text that it returns to the
 * caller. saveDatabase and applySettings show their own message boxes, with no owner window, and
 * report success as a bool.
 */
#include "AppState.h"

#include "Dialog.h"
#include "Messages.h"

namespace qm {

namespace {
void showMessage(const std::string& text, const std::string& caption) {
    ui::messageBox(nullptr, text, caption);
}
} // namespace

// Members are built in declaration order: settings first, so the table can be sized from the
// stored maximum and the database built over both table and settings.
AppState::AppState() : table(settings.readInt(kMaxProfiles)), database(table, settings), workRecord(resetRecord()) {}

std::string AppState::loadDatabase() {
    std::string text; // what to tell, paragraph by paragraph
    // Paragraphs are joined by a blank line, and the first gets no separator: telling "A" and then
    // "B" leaves "A\n\nB".
    auto tell = [&text](const std::string& paragraph) { text += (text.empty() ? "" : "\n\n") + paragraph; };
    // Unreadable settings do not stop the load; their paragraph just leads whatever follows.
    if (std::string reason = settings.unreadableReason(); !reason.empty())
        tell("The settings cannot be read: " + reason +
             "\nThey say where and how the profiles are stored, so nothing will be saved until they can be read.");
    DatabaseLock::Result locked = database.lockDatabase(lockWait);
    // A lock held elsewhere ends the load before anything is read; the caller learns of it through
    // databaseInUse, and the text gathered so far is returned.
    if (locked.busy) {
        databaseInUse = true;
        tell("The database \"" + databaseFileName(settings) +
             "\" is in use by another Quillmark or by quillmark-cli. Try again when it has finished.");
        return text;
    }
    // The load's problems, a full table among them, are told once, together.
    LoadReport report = database.loadDatabase();
    databaseSealed = report.locked; // the passphrase dialog comes next
    // A sealed database and a complete load add nothing here; any settings paragraph is still
    // returned.
    if (report.locked || report.complete()) return text;
    // Dropped records add the full-table paragraph ahead of the list of problems, each problem on
    // its own "- " line.
    if (report.recordsDropped > 0) tell(std::string(kTableFullMessage));
    std::string problems = "The database \"" + report.fileName + "\" could not be read completely:\n";
    for (const std::string& problem : report.problems)
        problems += "- " + problem + "\n";
    tell(problems + "\nNothing is lost: before the database is next saved, the original file is kept as \"" +
         database.pendingBackupName() + "\".");
    return text;
}

namespace {
void tellSaveFailure(const SaveResult& result) {
    showMessage("The profiles could not be saved to \"" + result.fileName + "\": " + result.error +
                    "\nThe previous file is unchanged; your changes are kept while the program runs.",
                std::string(kErrorCaption));
}
} // namespace

bool AppState::saveDatabase() {
    SaveResult result = database.saveDatabase();
    // The same result.ok decides both whether a message box is shown and what is returned.
    if (!result.ok) tellSaveFailure(result);
    return result.ok;
}

bool AppState::applySettings(const std::vector<SettingValue>& values) {
    SettingsChangeResult result = applySettingsAndRewrite(settings, database, values);
    // The note about the kept file is shown whenever a backup was made, even when the whole change
    // succeeds.
    if (!result.replacedBackup.empty())
        showMessage("A file named \"" + result.save.fileName + "\" was already there. It was kept as \"" +
                        result.replacedBackup + "\" before the profiles were saved under that name.",
                    "Quillmark");
    if (result.ok) return true;
    // Exactly one failure box comes first: settings not stored, then a failed save of a named
    // file, else the bare error text.
    if (!result.settingsWritten)
        showMessage("The settings could not be stored in \"" + SettingsStore::location().toStdString() +
                        "\"; they stay as they were." + (result.error.empty() ? std::string() : "\n" + result.error),
                    std::string(kErrorCaption));
    else if (!result.save.fileName.empty() && !result.save.ok)
        tellSaveFailure(result.save);
    else
        showMessage(result.error, std::string(kErrorCaption));
    // If the settings were written but the change still failed, a second box follows. For example,
    // a save failure with restored set shows the save message and then "The previous settings were
    // put back".
    if (result.settingsWritten)
        showMessage(result.restored ? "The previous settings were put back, so they still describe the database."
                                    : "The previous settings could not be put back; check them in \"" +
                                          SettingsStore::location().toStdString() + "\".",
                    std::string(kErrorCaption));
    return false;
}

} // namespace qm
