// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Help menu's dialogs: Instructions (look a term's definition up on the web, or open an overview of the
// method) and About.
#include "ui/Dialog.h"

#include <array>
#include <string_view>

namespace qm {

// The 21 terms; the combo box shows them in list order (model/ListOrder.h), alphabetically.
extern const std::array<std::string_view, 21> kLookupTerms;

class InstructionsDialog : public ui::Dialog {
public:
    explicit InstructionsDialog(ui::Owner owner);

protected:
    void onInit() override;
    void onCommand(int id, int code) override;
};

class AboutDialog : public ui::Dialog {
public:
    explicit AboutDialog(ui::Owner owner);
    // The credits with the program's version and licence.
    static std::string credits();

protected:
    void onInit() override;
    void onCommand(int id, int code) override;
};

} // namespace qm
