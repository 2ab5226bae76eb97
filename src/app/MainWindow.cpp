// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "model/TextUtil.h"

#include "views/BriefDialog.h"
#include "views/EditProfileDialog.h"
#include "views/FindDialog.h"
#include "views/HelpDialogs.h"
#include "views/ImportDialog.h"
#include "views/JournalDialog.h"
#include "workspace/Messages.h"
#include "print/Printout.h"
#include "views/Outcomes.h"
#include "views/ProfileListDialogs.h"
#include "views/PsychologyDialog.h"
#include "views/SettingsDialog.h"
#include "views/SealDialog.h"
#include "views/SyncFolderDialog.h"

namespace qm {

MainWindow::MainWindow(Workspace& workspace)
    : ui::Dialog(ids::MainWindow::kTemplate), workspace_(workspace), sheet_(*this, workspace.table()) {
    // Another machine's changes come in through the sync folder whenever it changes: a cheap look at it now
    // and then, the same on every platform and for every file-sync tool.
    tickEvery(kSyncCheckMilliseconds);
}

namespace {
// Every window the menu opens is a modal dialog owned by the main window, run until it ends.
template <typename Window, typename... Args> void openModal(Args&&... args) {
    Window window(std::forward<Args>(args)...);
    window.runModal();
}
} // namespace

void MainWindow::onCommand(int id, int /*code*/) {
    namespace menu = ids::MainMenu;
    switch (id) {
    case menu::kExit:
        endProcess();
        break;
    case menu::kSelectProfile:
        openModal<SelectProfileDialog>(workspace_, sheet_, this);
        break;
    case menu::kManageProfiles:
        openModal<ManageProfilesDialog>(workspace_, this);
        break;
    case menu::kImport:
        ImportDialog::chooseAndRun(workspace_, sheet_, *this);
        break;
    case menu::kPrint:
        printProfile(workspace_.currentIndex());
        break;
    case menu::kUpdatePsychology:
        openModal<PsychologyDialog>(workspace_, sheet_, this);
        break;
    case menu::kEditProfile:
        openModal<EditProfileDialog>(workspace_, sheet_, this);
        break;
    case menu::kSettings:
        openModal<SettingsDialog>(workspace_, this);
        break;
    case menu::kProfileJournal:
        openModal<ProfileJournalDialog>(workspace_, sheet_, this);
        break;
    case menu::kBrief:
        BriefDialog::run(workspace_, sheet_, *this);
        break;
    case menu::kFind:
        openModal<FindDialog>(workspace_, sheet_, this);
        break;
    case menu::kSyncFolder:
        openModal<SyncFolderDialog>(workspace_, sheet_, this);
        break;
    case menu::kSealDatabase:
        if (workspace_.sealed())
            unsealOrTell(workspace_, this);
        else
            openModal<SealDialog>(workspace_, this);
        setMenuText(menu::kSealDatabase, sealMenuText(workspace_));
        break;
    case menu::kInstructions:
        openModal<InstructionsDialog>(this);
        break;
    case menu::kAbout:
        openModal<AboutDialog>(this);
        break;
    default: // every other command, Escape's and Enter's among them, is ignored
        return;
    }
    if (dueAsked_ && isRunning()) showDue(); // a score, a note or a merge may have met someone
}

void MainWindow::showDue() {
    dueAsked_ = true;
    if (caption_.empty()) caption_ = caption();
    const Expected<std::vector<DueProfile>> due = workspace_.due(kDueDays);
    const std::size_t count = due.ok() ? due->size() : 0;
    setCaption(count == 0 ? caption_ : caption_ + " - " + std::to_string(count) + " due");
}

void MainWindow::mergeIfFolderChanged() {
    if (merging_ || ui::modalAbove(*this) || !workspace_.syncFolderChanged()) return;
    merging_ = true;
    const std::string folder = workspace_.syncFolder();
    const SyncReport report = workspace_.sync();
    if (sheet_.showsProfile()) sheet_.showProfile(workspace_.currentIndex());
    if (dueAsked_) showDue();
    // A merge that keeps failing is tried at every change of the folder, and told only the first time.
    const SyncTrouble trouble = syncTrouble(report, folder);
    if (trouble.text != lastTrouble_) {
        lastTrouble_ = trouble.text;
        if (!trouble.text.empty()) ui::messageBox(this, trouble.text, trouble.caption);
    }
    merging_ = false;
}

void MainWindow::printProfile(std::int32_t index) {
    namespace sheet = ids::MainWindow;
    const ProfileRecord record = workspace_.table().getProfile(index);
    SheetPage page;
    page.firstNames = displayUtf8(textOf(record.firstNames));
    page.lastName = displayUtf8(textOf(record.lastName));
    // The page is what the sheet shows, read back from its controls.
    // The side texts whole (the box's edges clip them); the lower text as its buffer holds it.
    page.general = itemText(sheet::kGeneralText, 65536);
    page.classification = itemText(sheet::kPsychologyText, 65536);
    page.lower = itemText(sheet::kAcademicText, 512);
    page.photo = sheet_.photoPixels();
    Expected<std::unique_ptr<PrintDevice>> device = openPrintTarget();
    const PrintResult printed = device.ok() ? printSheet(page, **device) : PrintResult{device.status()};
    if (!printed.ok()) tellPrintFailure(printed);
}

} // namespace qm
