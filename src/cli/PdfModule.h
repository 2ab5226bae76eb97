// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool's printed page, drawn with QtGui in a module of its own (libquillmark_cli_pdf.so) that `print` loads:
// every other command then starts without reading Qt from disk. Its second entry makes a card's photograph
// into the sheet's photograph file with Qt's image readers; its third draws a brief's page.
#include "base/Status.h"
#include "model/Brief.h"
#include "model/ProfileRecord.h"

#include <string>
#include <string_view>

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

struct PhotoJob {
    std::string_view encoded; // the photograph's own bytes (JPEG, PNG, ...)
    std::string file;         // the sheet's BMP file, when result is ok
    Status result;
};

// Makes the job's photograph into the sheet's photograph file (print/CardPhoto.h) and sets its result.
using SheetPhoto = void (*)(PhotoJob* job);
inline constexpr const char* kSheetPhotoSymbol = "quillmark_sheet_photo";

struct BriefJob {
    const Brief* brief = nullptr;
    std::string file;     // the PDF to write
    std::string database; // never written over, nor its lock
    Status result;
};

// Draws the brief's page (print/BriefPage.h), its photograph read from its file, into the job's file.
using BriefPdf = void (*)(BriefJob* job);
inline constexpr const char* kBriefPdfSymbol = "quillmark_brief_pdf";

// The tool's side: the module beside the tool, else where the package puts it, loaded on the first call and kept
// for the process (Qt's application may leave work for its end; an import asks for thousands of photographs).
// The entry named `symbol`, or why there is none.
Expected<void*> moduleEntry(const char* symbol);
template <typename Entry> Expected<Entry> moduleEntry(const char* symbol) {
    Expected<void*> entry = moduleEntry(symbol);
    if (!entry.ok()) return entry.status();
    return reinterpret_cast<Entry>(*entry);
}

} // namespace qm::cli
