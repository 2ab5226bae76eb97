// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/HelpDialogs.h"

#include "views/WebAddresses.h"

#include <array>

namespace qm {

const std::array<std::string_view, 21> kLookupTerms = {
    "Global",  "Detail", "Options",  "Procedures",  "Introvert", "Extrovert", "Creative",
    "Logical", "Visual", "Auditory", "Kinesthetic", "Judger",    "Perciever", "Thinker",
    "Feeler",  "Sensor", "Intuitor", "Proactive",   "Reactive",  "Internal",  "External"};

QUrl definitionSearchUrl(std::string_view term) {
    std::string address = std::string(kSearchHost) + std::string(kSearchPathAndQuery);
    const QByteArray encoded = QByteArray(term.data(), static_cast<qsizetype>(term.size())).toPercentEncoding();
    address.replace(address.find("%s"), 2, encoded.toStdString());
    return QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
}

namespace {
QUrl urlOf(std::string_view address) {
    return QUrl(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())));
}

// Opens the address in the user's browser; when none could be started, says so and shows the address, so
// that it can be copied instead of the button seeming dead.
void openOrShow(QWidget* owner, const QUrl& url) {
    if (ui::openUrl(url)) return;
    ui::messageBox(owner,
                   "No web browser could be started for this address (xdg-open, or $BROWSER). You can copy it "
                   "from here:\n\n" + url.toString(QUrl::FullyEncoded).toStdString(),
                   "Quillmark");
}
} // namespace

InstructionsDialog::InstructionsDialog(QWidget* owner) : ui::Dialog(ids::Instructions::kTemplate, owner) {}

void InstructionsDialog::onInit() {
    listReset(ids::Instructions::kTerm); // filled anew at every opening, never twice over
    for (std::string_view term : kLookupTerms)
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
        openOrShow(this, urlOf(kOverviewAddress));
        break;
    case c::kClose:
        endDialog();
        break;
    default: // Enter, Escape, the combo box's notifications
        break;
    }
}

AboutDialog::AboutDialog(QWidget* owner) : ui::Dialog(ids::About::kTemplate, owner) {}

std::string AboutDialog::credits() {
    return std::string("Quillmark ") + QM_VERSION +
           "\nCode: the Quillmark developers\nIcon: drawn for Quillmark\nArt: Corvane\nLicence: GPL-3.0-or-later";
}

void AboutDialog::onInit() {
    setItemText(ids::About::kCredits, credits());
}

void AboutDialog::onCommand(int id, int /*code*/) {
    if (id == ids::About::kWebsite)
        openOrShow(this, urlOf(kProductSite));
    else if (id == ids::About::kSuperb)
        endDialog();
}

} // namespace qm
