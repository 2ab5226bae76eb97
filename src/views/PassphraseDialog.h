#pragma once
// Asked at start when the database is sealed: its passphrase opens it. A wrong one says so and asks again;
// Cancel (or the close box) ends the program with nothing written.
#include "AppState.h"
#include "Dialog.h"

namespace qm {

class PassphraseDialog : public ui::Dialog {
public:
    PassphraseDialog(AppState& state, QWidget* owner = nullptr);
    static constexpr int kOpened = 1;

protected:
    void onInit() override;
    void onCommand(int id, int code) override;

private:
    AppState& state_;
};

} // namespace qm
