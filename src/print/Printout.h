// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one-page printout of the profile sheet, the same on every platform: the photograph top left, the
// general facts and the classification to its right, work, education and goals below it (PageLayout.h),
// drawn on a PrintDevice.
#include "print/PageLayout.h"
#include "print/PrintDevice.h"

#include <optional>
#include <string>

namespace qm {

// What the page is made of: the sheet's texts as shown (controls 1002, 1003, 1005), the photograph as the
// sheet keeps it (its top-left 199 x 174 pixels are printed; none without a photograph) and the names that
// name the job.
struct SheetPage {
    std::string firstNames, lastName;
    std::string general, classification, lower;
    std::optional<PagePicture> photo;
};

// How far a printout that failed came: the printer could not take it at all (there is none, it cannot be opened,
// or it refused the job or the page), or the page was drawn but could not be finished.
enum class PrintStage { Start, Finish };
struct PrintResult {
    Status status;
    PrintStage stage = PrintStage::Start;
    bool ok() const { return status.ok(); }
};

// Prints the page. A failure is the device's refusal of the job or the page, with its reason; a page or a job
// that did not end was not printed.
PrintResult printSheet(const SheetPage& page, PrintDevice& device);

} // namespace qm
