// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's photographs on Linux: read with Qt in the tool's module, so that the tool itself links no Qt.
#include "cli/Photo.h"

#ifdef QM_CLI_PRINT
#include "cli/PdfModule.h"
#endif

namespace qm::cli {

Expected<std::string> sheetPhotoFileOf(std::string_view encoded) {
#ifdef QM_CLI_PRINT
    static const Expected<SheetPhoto> entry = moduleEntry<SheetPhoto>(kSheetPhotoSymbol); // once a process
    if (!entry.ok()) return entry.status();
    PhotoJob job{encoded, {}, {}};
    (*entry)(&job);
    if (!job.result.ok()) return job.result;
    return std::move(job.file);
#else
    (void)encoded;
    return Status::failure(Fault::Refused, "this build of quillmark-cli reads no photographs");
#endif
}

} // namespace qm::cli
