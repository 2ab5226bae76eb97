#include "AppState.h"

#include "Dialog.h"
#include "Messages.h"

namespace qm {

namespace {
void showMessage(const std::string& text, const std::string& caption) {
    ui::messageBox(nullptr, text, caption);
}
} // namespace

AppState::AppState() : table(settings.readInt(kMaxProfiles)), database(table, settings), workRecord(resetRecord()) {}

std::string AppState::loadDatabase() {
    std::string text;
    if (std::string reason = settings.unreadableReason(); !reason.empty())
        text += "The settings cannot be read: " + reason +
                "\nThey say where and how the profiles are stored, so nothing will be saved until they can be "
                "read.\n\n";
    DatabaseLock::Result locked = database.lockDatabase(lockWait);
    if (locked.busy) {
        databaseInUse = true;
        return text + "The database \"" + databaseFileName(settings) +
               "\" is in use by another Quillmark or by quillmark-cli. Try again when it has finished.";
    }
    // The load's problems, a full table among them, are told once, together.
    LoadReport report = database.loadDatabase();
    if (report.complete()) {
        if (!text.empty()) text.resize(text.size() - 2);
        return text;
    }
    if (report.recordsDropped > 0) text += std::string(kTableFullMessage) + "\n\n";
    text += "The database \"" + report.fileName + "\" could not be read completely:\n";
    for (const std::string& problem : report.problems)
        text += "- " + problem + "\n";
    text += "\nNothing is lost: before the database is next saved, the original file is kept as \"" +
            database.pendingBackupName() + "\".";
    return text;
}

bool AppState::saveDatabase() {
    SaveResult result = database.saveDatabase();
    if (!result.ok)
        showMessage("The profiles could not be saved to \"" + result.fileName + "\": " + result.error +
                        "\nThe previous file is unchanged; your changes are kept while the program runs.",
                    std::string(kErrorCaption));
    return result.ok;
}

} // namespace qm
