// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/BriefDialog.h"

#include "model/TextUtil.h"
#include "views/Outcomes.h"
#include "workspace/Messages.h"

namespace qm {

namespace {
// Empty unless setFileHook installed one. While set, savePdf takes its file name from the hook
// instead of asking the user.
BriefDialog::FileHook& fileHook() {
    static BriefDialog::FileHook hook;
    return hook;
}
} // namespace

std::string briefSummary(int leftOut) {
    // A count of zero or less means nothing is cut. One gives "its last line is left out."; 3
    // gives "its last 3 lines are left out."
    if (leftOut <= 0) return "The whole brief is on the page.";
    return "The brief is longer than a page: its last " +
           (leftOut == 1 ? std::string("line is") : std::to_string(leftOut) + " lines are") + " left out.";
}

BriefDialog::BriefDialog(Workspace& workspace, BriefPage page, ui::Owner owner)
    : ui::Dialog(ids::Brief::kTemplate, owner), workspace_(workspace), page_(std::move(page)) {}

void BriefDialog::setFileHook(FileHook hook) {
    fileHook() = std::move(hook);
}

void BriefDialog::run(Workspace& workspace, ProfileSheet& sheet, ui::Dialog& owner) {
    const std::int32_t slot = workspace.currentIndex();
    // No dialog opens when the sheet shows no profile or the current slot is free. A brief that
    // cannot be made is reported with its message instead.
    if (!sheet.showsProfile() || workspace.table().isFreeSlot(slot)) {
        ui::messageBox(&owner, kNoProfileForBrief, "Brief");
        return;
    }
    Expected<Brief> brief = workspace.brief(slot, kBriefMeetings);
    if (!brief.ok()) {
        ui::messageBox(&owner, "The brief could not be made: " + brief.message() + ".", kErrorCaption);
        return;
    }
    BriefDialog dialog(workspace, briefPageOf(*brief, sheet.photoPixels()), &owner);
    dialog.runModal();
}

void BriefDialog::onInit() {
    setCaption("Brief: " + oneLine(page_.firstNames + " " + page_.lastName));
    // drawPage's result is kept as the number of lines left out, which the summary then reports;
    // Print gets the focus.
    leftOut_ = drawPage();
    setItemText(ids::Brief::kSummary, briefSummary(leftOut_));
    focusItem(ids::Brief::kPrint);
}

void BriefDialog::onPaint(ui::Painter& painter) {
    paintPage(painter);
}

// The notification code is ignored, so any command from these ids acts; other ids do nothing.
void BriefDialog::onCommand(int id, int /*code*/) {
    namespace c = ids::Brief;
    switch (id) {
    case c::kPrint:
        print();
        break;
    case c::kSavePdf:
        savePdf();
        break;
    case c::kClose:
        endDialog();
        break;
    default:
        break;
    }
}

void BriefDialog::print() {
    Expected<std::unique_ptr<PrintDevice>> device = openPrintTarget();
    // A target that fails to open is carried as a PrintResult with its status, so either failure
    // reaches tellPrintFailure.
    const PrintResult printed = device.ok() ? printBrief(page_, **device) : PrintResult{device.status()};
    if (!printed.ok()) tellPrintFailure(printed);
}

void BriefDialog::savePdf() {
    const std::string file = fileHook() ? fileHook()() : askPdfFile(*this);
    // An empty name leaves the summary unchanged and writes nothing.
    if (file.empty()) return; // cancelled
    if (const Status written = writePdf(file); !written.ok()) {
        ui::messageBox(this, "The PDF was not written: " + written.message() + ".", kErrorCaption);
        return;
    }
    // On success the summary line is replaced by the file name, flattened by oneLine.
    setItemText(ids::Brief::kSummary, "Saved as " + oneLine(file) + ".");
}

} // namespace qm
