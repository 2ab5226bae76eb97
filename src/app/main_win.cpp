// SPDX-License-Identifier: GPL-3.0-or-later
// Quillmark on Windows: one instance per user, the table loaded, then the main window.
#include "app/MainWindow.h"
#include "io/InstanceGuard.h"
#include "views/Outcomes.h"
#include "views/PassphraseDialog.h"
#include "workspace/DataFolder.h"
#include "workspace/Messages.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The manifest asks for common controls 6: loaded before any dialog, so that its controls are drawn as
    // the system draws them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    qm::InstanceGuard guard;
    if (!guard.acquired()) {
        // Another instance runs: it is brought forward; this one shows nothing, reads nothing.
        qm::InstanceGuard::askRunningToShow();
        return 0;
    }
    // Where the database is: the folder QUILLMARK_DIR names (the Start menu's entry leaves it unset: the
    // working folder the shortcut gives), else here.
    qm::Expected<std::optional<std::filesystem::path>> folder = qm::enterChosenFolder();
    if (!folder.ok()) {
        qm::ui::messageBox(nullptr, folder.message(), qm::kErrorCaption);
        return 1;
    }
    qm::Workspace workspace;
    if (std::optional<int> ended = qm::completeStart(workspace, qm::openForProgram(workspace))) return *ended;
    qm::MainWindow window(workspace);
    window.runModal();
    return 0;
}
