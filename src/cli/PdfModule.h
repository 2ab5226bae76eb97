// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool's printed page, drawn with QtGui in a module of its own (libquillmark_cli_pdf.so) that `print` loads:
// every other command then starts without reading Qt from disk.
#include "base/Status.h"
#include "model/ProfileRecord.h"

#include <string>

namespace qm::cli {

struct PdfJob {
    const ProfileRecord* record = nullptr;
    std::string file;     // the PDF to write
    std::string database; // never written over, nor its lock
    Status result;
};

// The module's one entry: draws the record's page into the job's file and sets its result.
using PrintPdf = void (*)(PdfJob* job);
inline constexpr const char* kPrintPdfSymbol = "quillmark_print_pdf";

} // namespace qm::cli
