// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SyncFolderDialog.h"

#include "settings/SettingsStore.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

namespace qm {

namespace c = ids::SyncFolder;

namespace {
// What arrived is told line by line up to this many; the rest is counted.
constexpr std::size_t kLinesTold = 20;
} // namespace

SyncFolderDialog::SyncFolderDialog(Workspace& workspace, ProfileSheet& sheet, ui::Owner owner)
    : ui::Dialog(c::kTemplate, owner), workspace_(workspace), sheet_(sheet) {}

void SyncFolderDialog::onInit() {
    setItemText(c::kFolder, workspace_.syncFolder());
    showState({});
    focusItem(c::kFolder);
}

void SyncFolderDialog::showState(const std::string& line) {
    const bool on = !workspace_.syncFolder().empty();
    std::string text = "Off: nothing is published or merged.";
    if (on) {
        const Expected<std::string> machine = workspace_.machineId();
        text = machine.ok() ? "This machine: " + machine->substr(0, 8) + "." : "On.";
        if (!line.empty()) text += ' ' + line;
    }
    setItemText(c::kState, text);
    enableItem(c::kSyncNow, on);
    enableItem(c::kTurnOff, on);
}

void SyncFolderDialog::tellNotTaken(const SyncFolderOutcome& set, const std::string& typed) {
    const Status& why = set.refused;
    std::string text;
    if (set.refusedAt == SyncFolderOutcome::Step::Setting)
        text = "The sync folder could not be stored in \"" + SettingsStore::location() + "\": " + why.message() +
               ".\nIt stays as it was.";
    else if (set.refusedAt == SyncFolderOutcome::Step::Place)
        text = "\"" + typed + "\" cannot be the sync folder: " + why.message() + ".\nThe sync folder was not changed.";
    else if (why.kind() == Fault::Invalid)
        text = "The path of \"" + why.message() + "\" is longer than a setting holds (" +
               std::to_string(kMaxSettingBytes) + " bytes). Choose a folder with a shorter path.";
    else
        text = "\"" + typed + "\" is not a folder. The sync folder must be a folder that exists.";
    ui::messageBox(this, text, kErrorCaption);
}

bool SyncFolderDialog::turnOff() {
    const SyncFolderOutcome off = workspace_.setSyncFolder("");
    if (!off.refused.ok()) tellNotTaken(off, "");
    return off.refused.ok();
}

bool SyncFolderDialog::merge(SyncReport& report) {
    report = syncOrTell(workspace_);
    // The merge may have changed or moved the shown profile; the workspace kept it current.
    if (sheet_.showsProfile()) sheet_.showProfile(workspace_.currentIndex());
    return report.ok();
}

void SyncFolderDialog::onCommand(int id, int /*code*/) {
    switch (id) {
    case c::kOk: {
        const std::string typed = itemText(c::kFolder, 4096);
        if (typed.empty()) { // as Turn Off
            if (turnOff()) endDialog();
            break;
        }
        // Stored whole, so that the same folder is meant from wherever the program or the tool starts; merged at
        // once, as the tool's config SyncFolder does.
        const SyncFolderOutcome set = workspace_.setSyncFolder(typed);
        if (sheet_.showsProfile()) sheet_.showProfile(workspace_.currentIndex());
        if (!set.refused.ok() && set.refusedAt != SyncFolderOutcome::Step::Merge) {
            tellNotTaken(set, typed);
            focusItem(c::kFolder);
            break;
        }
        if (!set.refused.ok()) { // a folder this database cannot join is not kept: the dialog stays for another
            ui::messageBox(this,
                           "\"" + set.folder + "\" cannot be this database's sync folder: " + set.refused.message() +
                               (set.restored.ok()
                                    ? ".\nThe sync folder was not changed."
                                    : ".\nThe sync folder could not be set back: " + set.restored.message() + "."),
                           captionFor(set.refused.kind()));
            showState({});
            focusItem(c::kFolder);
            break;
        }
        if (const SyncTrouble trouble = syncTrouble(set.merge, set.folder); !trouble.text.empty())
            ui::messageBox(this, trouble.text, trouble.caption);
        if (set.merge.ok()) {
            std::string told = "The sync folder is \"" + set.folder + "\".\n" + syncSummary(set.merge);
            for (std::size_t i = 0; i < set.merge.arrivedLines.size() && i < kLinesTold; ++i)
                told += "\n  " + set.merge.arrivedLines[i];
            if (set.merge.arrivedLines.size() > kLinesTold)
                told += "\n  ... and " + std::to_string(set.merge.arrivedLines.size() - kLinesTold) + " more";
            ui::messageBox(this, told, "Quillmark");
        }
        endDialog(); // the folder is stored; a merge that failed was told and is tried again when it changes
        break;
    }
    case c::kBrowse: {
        // The chooser opens at the folder typed when there is one, else at the home folder.
        const Expected<std::string> typed = syncFolderPathOf(itemText(c::kFolder, 4096));
        const std::string chosen = askFolder(typed.ok() ? *typed : homeFolder());
        if (!chosen.empty()) setItemText(c::kFolder, chosen);
        focusItem(c::kFolder);
        break;
    }
    case c::kSyncNow: {
        SyncReport report;
        const bool merged = merge(report);
        showState(merged                ? syncSummary(report)
                  : !report.status.ok() ? "Not merged: " + report.status.message() + "."
                                        : std::string("Merged, but the profiles were not saved."));
        break;
    }
    case c::kTurnOff:
        if (turnOff()) {
            setItemText(c::kFolder, "");
            showState({});
            focusItem(c::kFolder);
        }
        break;
    case c::kCancel:
        endDialog();
        break;
    default: // Enter and Escape among them
        break;
    }
}

} // namespace qm
