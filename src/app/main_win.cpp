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
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>

namespace {

// The Start menu's entry, one for all users, starts the program with --documents: the database is then in the
// user's own Documents folder, as Windows knows it when the program starts (moved or redirected, too), where a
// shortcut's working folder would be one user's, fixed when it was made.
bool startedForDocuments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool asked = false;
    for (int i = 1; arguments && i < count; ++i)
        asked = asked || std::wcscmp(arguments[i], L"--documents") == 0;
    LocalFree(arguments);
    return asked;
}

qm::Status enterDocuments() {
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &path);
    std::filesystem::path folder = SUCCEEDED(found) && path ? std::filesystem::path(path) : std::filesystem::path();
    CoTaskMemFree(path);
    if (folder.empty()) return qm::Status::failure(qm::Fault::Unreadable, "Your Documents folder cannot be found.");
    return qm::enterFolder(folder, "Your Documents folder");
}

} // namespace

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
    // Where the database is: the folder QUILLMARK_DIR names, else the user's Documents when started from the
    // Start menu (--documents), else here.
    qm::Expected<std::optional<std::filesystem::path>> folder = qm::enterChosenFolder();
    if (!folder.ok()) {
        qm::ui::messageBox(nullptr, folder.message(), qm::kErrorCaption);
        return 1;
    }
    if (!*folder && startedForDocuments()) {
        if (qm::Status entered = enterDocuments(); !entered.ok()) {
            qm::ui::messageBox(nullptr, entered.message(), qm::kErrorCaption);
            return 1;
        }
    }
    qm::Workspace workspace;
    if (std::optional<int> ended = qm::completeStart(workspace, qm::openForProgram(workspace))) return *ended;
    qm::MainWindow window(workspace);
    window.runModal();
    return 0;
}
