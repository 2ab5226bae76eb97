#include "MainWindow.h"

#include "EditProfileDialog.h"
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

} // namespace qm
