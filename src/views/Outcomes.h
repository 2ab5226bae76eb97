// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program words the workspace's outcomes: message boxes, their captions, the start-up message.
#include "print/Printout.h"
#include "workspace/Workspace.h"

#include <string>
#include <string_view>

namespace qm {

// The caption of a failure's message box: "Halt" for a name already present, "Error" for the rest.
std::string_view captionFor(Fault kind);

// What the program does at start: lock, load. `text` is what to tell (settings that cannot be read, a
// database in use elsewhere, one not read completely); `inUse` ends the program, `sealed` asks for the
// passphrase before the window opens.
struct Startup {
    std::string text;
    bool inUse = false;
    bool sealed = false;
};
Startup openForProgram(Workspace& workspace, std::chrono::milliseconds lockWait = ProfileDatabase::kLockWait);

// Saves; tells a failure in a message box naming the file and the reason.
bool saveOrTell(Workspace& workspace);
// Tells a save's failure, or its journal's, as saveOrTell does; true when the profiles were saved.
bool tellSaved(const SaveResult& result);
// After a save that went through: that it could not be published to the sync folder, when so.
void tellUnpublished(const Workspace& workspace);
// The database was saved but its journal could not be written: says so, with where its entries wait.
void tellJournalFailure(const Status& journal);
// Its words, for a message that tells more.
std::string journalFailureText(const Status& journal);
// The page was not printed: what to check, and why when the page was drawn but not finished.
std::string printFailureText(const PrintResult& printed);
void tellPrintFailure(const PrintResult& printed);
// A merge with the sync folder in one line: "Nothing new from other machines." or "3 changes from 2 machines:
// 1a2b3c4d (2), 5e6f7a8b (1).", with what this machine published.
std::string syncSummary(const SyncReport& report);
// What a merge leaves to tell as a message box: why it failed (the folder, the store, the save or its journal)
// and what else a person should know (damaged feeds, changes left out); no text when all went well.
struct SyncTrouble {
    std::string text;
    std::string_view caption;
};
SyncTrouble syncTrouble(const SyncReport& report, std::string_view folder);
// Merges the sync folder when one is set, keeping the shown profile where it is, and tells any trouble; the
// report (an empty one when no folder is set).
SyncReport syncOrTell(Workspace& workspace);

// Applies new settings and rewrites the database under them; tells what could not be done, and where another
// file of the new name was kept.
bool applySettingsOrTell(Workspace& workspace, const std::vector<SettingValue>& values);

} // namespace qm
