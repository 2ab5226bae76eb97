#include "MainWindow.h"

#include "EditProfileDialog.h"
#include "HelpDialogs.h"
#include "Messages.h"
#include "Printout.h"
#include "ProfileListDialogs.h"
#include "PsychologyDialog.h"
#include "SettingsDialog.h"

namespace qm {

MainWindow::MainWindow(AppState& state)
    : ui::Dialog(ids::MainWindow::kTemplate), state_(state), sheet_(*this, state.table) {}

void MainWindow::onCommand(int id, int /*code*/) {
    namespace menu = ids::MainMenu;
    switch (id) {
    case menu::kExit:
        endProcess();
        break;
    case menu::kSelectProfile: {
        SelectProfileDialog select(state_, sheet_, this);
        select.runModal();
        break;
    }
    case menu::kUpdatePsychology: {
        PsychologyDialog psychology(state_, sheet_, this);
        psychology.runModal();
        break;
    }
    case menu::kEditProfile: {
        EditProfileDialog edit(state_, sheet_, this);
        edit.runModal();
        break;
    }
    case menu::kInstructions: {
        InstructionsDialog instructions(this);
        instructions.runModal();
        break;
    }
    case menu::kAbout: {
        AboutDialog about(this);
        about.runModal();
        break;
    }
    case menu::kPrint:
        printProfile(state_.currentIndex);
        break;
    case menu::kSettings: {
        SettingsDialog settings(state_, this);
        settings.runModal();
        break;
    }
    case menu::kManageProfiles: {
        ManageProfilesDialog manage(state_, this);
        manage.runModal();
        break;
    }
    default:
        // Every other command, Escape's and Enter's among them, is ignored; the windows behind the
        // remaining menu entries join here as they are built.
        break;
    }
}

void MainWindow::printProfile(std::int32_t index) {
    namespace sheet = ids::MainWindow;
    const ProfileRecord record = state_.table.getProfile(index);
    SheetPage page;
    page.firstNames = std::string(textOf(record.firstNames));
    page.lastName = std::string(textOf(record.lastName));
    // The page is what the sheet shows, read back from its controls.
    page.general = itemText(sheet::kGeneralText, 1024);
    page.classification = itemText(sheet::kPsychologyText, 512);
    page.lower = itemText(sheet::kAcademicText, 512);
    page.photo = sheet_.photoImage();
    std::unique_ptr<PrintDevice> device = openPrintTarget();
    if (!device || !printSheet(page, *device)) ui::messageBox(nullptr, kPrinterFailureMessage, kErrorCaption);
}

} // namespace qm
