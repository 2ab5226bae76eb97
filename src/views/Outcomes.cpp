// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/Outcomes.h"

#include "print/PageLayout.h"
#include "settings/SettingsStore.h"
#include "ui/Dialog.h"
#include "workspace/Messages.h"

namespace qm {

namespace {
// Shared by plain saves, settings changes and sync merges, so each of them words a failed save the
// same way.
std::string saveFailureText(const SaveResult& result) {
    return "The profiles could not be saved to \"" + result.fileName + "\": " + result.status.message() +
           "\nThe previous file is unchanged; your changes are kept while the program runs.";
}
void tellSaveFailure(const SaveResult& result) {
    ui::messageBox(nullptr, saveFailureText(result), kErrorCaption);
}
} // namespace

std::string_view captionFor(Fault kind) {
    return kind == Fault::Duplicate ? kHaltCaption : kErrorCaption;
}

// Checks happen in order: settings, then the lock, then the load, and each problem becomes a
// paragraph of `text`. A busy lock returns at once with inUse and nothing read. Any other lock
// failure still loads the database, which is then read-only.
Startup openForProgram(Workspace& workspace, std::chrono::milliseconds lockWait) {
    Startup start;
    // The first paragraph goes in as it is; each later one follows a blank line.
    auto tell = [&start](const std::string& paragraph) {
        start.text += (start.text.empty() ? "" : "\n\n") + paragraph;
    };
    if (std::string reason = workspace.settings().unreadableReason(); !reason.empty())
        tell("The settings cannot be read: " + reason +
             "\nThey say where and how the profiles are stored, so nothing will be saved until they can be read.");
    if (Status locked = workspace.lock(lockWait); locked.kind() == Fault::Busy) {
        start.inUse = true;
        tell("The database \"" + workspace.databaseName() +
             "\" is in use by another Quillmark or by quillmark-cli. Try again when it has finished.");
        return start;
    } else if (!locked.ok()) {
        // Read all the same, but never written without its lock: each save says so again until it can be taken.
        tell("The profiles can be read, but not saved: " + locked.message() + ".");
    }
    // The load's problems, a full table among them, are told once, together.
    LoadReport report = workspace.open();
    // A sealed load has nothing more to report until it is unlocked, and a complete one has no
    // problems, so both return with what was collected so far.
    start.sealed = report.locked; // the passphrase dialog comes next
    if (report.locked || report.complete()) return start;
    // Records were dropped, so the table-full message comes before the list of problems.
    if (report.recordsDropped > 0) tell(std::string(kTableFullMessage));
    std::string problems = "The database \"" + report.fileName + "\" could not be read completely:\n";
    for (const std::string& problem : report.problems)
        problems += "- " + problem + "\n";
    tell(problems + "\nNothing is lost: before the database is next saved, the original file is kept as \"" +
         workspace.database().pendingBackupName() + "\".");
    return start;
}

// Whether the save was published is only checked after a save that succeeded.
bool saveOrTell(Workspace& workspace) {
    const bool saved = tellSaved(workspace.save());
    if (saved) tellUnpublished(workspace);
    return saved;
}

void tellUnpublished(const Workspace& workspace) {
    // Saved here, but not given to the other machines: they would never see this change unless told.
    if (workspace.syncStatus().ok()) return;
    ui::messageBox(nullptr,
                   "The profiles are saved, but the change could not be published to the sync folder: " +
                       workspace.syncStatus().message() + ".",
                   kErrorCaption);
}

// A failed save is told instead of a journal failure. A journal failure still returns true,
// because the profiles were saved.
bool tellSaved(const SaveResult& result) {
    if (!result.ok())
        tellSaveFailure(result);
    else if (!result.journal.ok())
        tellJournalFailure(result.journal);
    return result.ok();
}

std::string journalFailureText(const Status& journal) {
    return "The profiles are saved, but the observation journal could not be written: " + journal.message() + ".";
}

void tellJournalFailure(const Status& journal) {
    ui::messageBox(nullptr, journalFailureText(journal), kErrorCaption);
}

std::string printFailureText(const PrintResult& printed) {
    // The printer missing or refusing the job or the page has the one message the program always gave; a page
    // that was drawn and then not finished is told with its reason before it.
    if (printed.stage == PrintStage::Start) return std::string(kPrinterFailureMessage);
    return "The page was not printed: " + printed.status.message() + ".\n\n" + std::string(kPrinterFailureMessage);
}

void tellPrintFailure(const PrintResult& printed) {
    ui::messageBox(nullptr, printFailureText(printed), kErrorCaption);
}

bool applySettingsOrTell(Workspace& workspace, const std::vector<SettingValue>& values) {
    SettingsOutcome result = workspace.applySettings(values);
    // One message for the whole change: what failed, and where another file of the new name was kept.
    const std::string kept = result.replacedBackup.empty()
                                 ? std::string()
                                 : "A file named \"" + result.save.fileName +
                                       "\" was already there. It was kept as \"" + result.replacedBackup +
                                       "\" before the profiles were saved under that name.";
    if (result.ok()) {
        if (!kept.empty()) ui::messageBox(nullptr, kept, "Quillmark");
        return true;
    }
    const Fault kind = result.status.kind();
    // The cases are tried in order. First: settings written but a later step failed. Then: a save
    // that was tried and failed. Then: values refused, so nothing changed. Then: storing failed
    // and restoring the old settings failed too. Last: storing failed and the old settings are
    // back.
    std::string text = result.settingsWritten ? "The settings were stored and the profiles saved as \"" +
                                                    result.save.fileName + "\", but " + result.status.message() + "."
                       : !result.save.fileName.empty() && !result.save.ok() ? saveFailureText(result.save)
                       : kind == Fault::Invalid || kind == Fault::Refused
                           ? "The settings stay as they were:\n" + result.status.message()
                       : !result.restored.ok()
                           ? "The settings could not be stored in \"" + SettingsStore::location() +
                                 "\": " + result.status.message() + "\n\nAlso, " + result.restored.message() +
                                 ".\nThe stored settings now differ from the ones before: check them in Settings."
                           : "The settings could not be stored in \"" + SettingsStore::location() +
                                 "\"; they stay as they were.\n" + result.status.message();
    if (!kept.empty()) text += "\n\n" + kept;
    ui::messageBox(nullptr, text, kErrorCaption);
    return false;
}

// Capitalises an ASCII lowercase first letter and adds a period, so "nothing new" becomes "Nothing
// new.".
std::string syncSummary(const SyncReport& report) {
    std::string line = syncSummaryOf(report);
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return line + '.';
}

// The caption defaults to "Quillmark". Only the first failure applies: the merge, then the save,
// then its journal. Notes are appended under their own heading when nothing failed, or after
// "Also:" when something did. The text stays empty only when all succeeded with no notes.
SyncTrouble syncTrouble(const SyncReport& report, std::string_view folder) {
    SyncTrouble trouble{{}, "Quillmark"};
    if (!report.status.ok()) {
        trouble.text = "The sync folder \"" + std::string(folder) +
                       "\" could not be merged: " + report.status.message() +
                       ".\nIt is tried again when the folder changes.";
        trouble.caption = captionFor(report.status.kind());
    } else if (!report.save.ok()) {
        trouble.text = saveFailureText(report.save);
        trouble.caption = captionFor(report.save.status.kind());
    } else if (!report.save.journal.ok()) {
        trouble.text = journalFailureText(report.save.journal);
        trouble.caption = kErrorCaption;
    }
    if (!report.notes.empty()) {
        std::string notes =
            trouble.text.empty() ? "Merged from the sync folder \"" + std::string(folder) + "\"; note:" : "\n\nAlso:";
        for (const std::string& note : report.notes)
            notes += "\n- " + note;
        trouble.text += notes;
    }
    return trouble;
}

SyncReport syncOrTell(Workspace& workspace) {
    const std::string folder = workspace.syncFolder();
    // No folder set: nothing is merged and an empty report comes back.
    if (folder.empty()) return {};
    SyncReport report = workspace.sync();
    if (const SyncTrouble trouble = syncTrouble(report, folder); !trouble.text.empty())
        ui::messageBox(nullptr, trouble.text, trouble.caption);
    return report;
}

} // namespace qm
