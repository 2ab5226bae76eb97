#pragma once
// The main window: the profile sheet with the menu from which every other window opens.
#include "AppState.h"
#include "Dialog.h"
#include "ProfileSheet.h"

namespace qm {

enum MenuCommand {
    kCmdExit = 32771,
    kCmdPrint = 32772,
    kCmdSelectProfile = 32773,
    kCmdManageProfiles = 32774,
    kCmdAbout = 32775,
    kCmdInstructions = 32777,
    kCmdUpdatePsychology = 32778,
    kCmdEditProfile = 32779,
    kCmdSettings = 32780,
};

class MainWindow : public ui::Dialog {
    Q_OBJECT
public:
    explicit MainWindow(AppState& state);

    ProfileSheet& sheet() { return sheet_; }
    AppState& state() { return state_; }

protected:
    void onCommand(int id) override;
    void onClose() override { endProcess(); }
    void onPaint(QPainter& painter) override { sheet_.paintPhoto(painter); }

private:
    // Exit and the close box end the program at once; every confirmed change is already saved.
    void endProcess() { endDialog(); }

    AppState& state_;
    ProfileSheet sheet_;
};

} // namespace qm
