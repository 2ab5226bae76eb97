// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's page drawn by the tool's printing module, as `print` draws the sheet's.
#include "cli/BriefPdf.h"

#ifdef QM_CLI_PRINT
#include "cli/PdfModule.h"
#endif

namespace qm::cli {

Status writeBriefPdf(const Brief& brief, const std::string& file, const std::string& database) {
#ifdef QM_CLI_PRINT
    Expected<BriefPdf> draw = moduleEntry<BriefPdf>(kBriefPdfSymbol);
    if (!draw.ok()) return draw.status();
    BriefJob job{&brief, file, database, {}};
    (*draw)(&job);
    return job.result;
#else
    // The Windows tool draws no pages (it has no `print` either): the program's Brief window prints one.
    (void)brief;
    (void)file;
    (void)database;
    return Status::failure(Fault::Refused, "this build of the tool cannot draw a page, so it writes no PDF; the "
                                           "program's Options > Brief... prints the brief");
#endif
}

} // namespace qm::cli
