// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/HelpDialogs.h"

#include "model/ListOrder.h"
#include "views/WebAddresses.h"

#include <array>
#include <vector>

namespace qm {

const std::array<std::string_view, 21> kLookupTerms = {
    "Global",  "Detail", "Options",  "Procedures",  "Introvert", "Extrovert", "Creative",
    "Logical", "Visual", "Auditory", "Kinesthetic", "Judger",    "Perciever", "Thinker",
    "Feeler",  "Sensor", "Intuitor", "Proactive",   "Reactive",  "Internal",  "External"};

std::string definitionSearchUrl(std::string_view term) {
    std::string encoded;
    for (unsigned char byte : term) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += static_cast<char>(byte);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            encoded += {'%', hex[byte >> 4], hex[byte & 15]};
        }
    }
    std::string address = std::string(kSearchHost) + std::string(kSearchPathAndQuery);
    address.replace(address.find("%s"), 2, encoded);
    return address;
}

namespace {
#ifdef _WIN32
constexpr const char* kNoBrowser = "No web browser could be started for this address. You can copy it from here:\n\n";
#else
constexpr const char* kNoBrowser =
    "No web browser could be started for this address (xdg-open, or $BROWSER). You can copy it from here:\n\n";
#endif

// Opens the address in the user's browser; when none could be started, says so and shows the address, so
// that it can be copied instead of the button seeming dead.
void openOrShow(ui::Owner owner, const std::string& address) {
    if (ui::openUrl(address)) return;
    ui::messageBox(owner, kNoBrowser + address, "Quillmark");
}
} // namespace

InstructionsDialog::InstructionsDialog(ui::Owner owner) : ui::Dialog(ids::Instructions::kTemplate, owner) {}

void InstructionsDialog::onInit() {
    listReset(ids::Instructions::kTerm); // filled anew at every opening, never twice over
    std::vector<std::string_view> terms(kLookupTerms.begin(), kLookupTerms.end());
    sortForList(terms, [](std::string_view term) { return term; });
    for (std::string_view term : terms)
        listAdd(ids::Instructions::kTerm, term);
    listSelect(ids::Instructions::kTerm, -1); // the edit field starts empty
    setItemText(ids::Instructions::kTerm, "");
}

void InstructionsDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::Instructions;
    switch (id) {
    case c::kLookup:
        // The term as chosen or typed, at most 255 bytes.
        openOrShow(this, definitionSearchUrl(itemText(c::kTerm, 256)));
        break;
    case c::kMoreInformation:
        openOrShow(this, std::string(kOverviewAddress));
        break;
    case c::kClose:
        endDialog();
        break;
    default: // Enter, Escape, the combo box's notifications
        break;
    }
}

AboutDialog::AboutDialog(ui::Owner owner) : ui::Dialog(ids::About::kTemplate, owner) {}

std::string AboutDialog::credits() {
    // The product as the main window's caption names it, an empty line, the credits, then the version and the
    // licence (the GPL asks an interactive program to show its notices).
    return std::string("Quillmark\n\nCode: the Quillmark developers\nIcon: drawn for Quillmark\nArt: Corvane\nv") +
           QM_VERSION + ", GPL-3.0-or-later";
}

void AboutDialog::onInit() {
    setItemText(ids::About::kCredits, credits());
}

void AboutDialog::onCommand(int id, int /*code*/) {
    if (id == ids::About::kWebsite)
        openOrShow(this, std::string(kProductSite));
    else if (id == ids::About::kSuperb)
        endDialog();
}

} // namespace qm
