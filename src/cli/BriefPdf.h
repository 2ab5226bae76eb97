// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brief as one printed page in a PDF file, as `print --pdf` writes the sheet.
#include "base/Status.h"
#include "model/Brief.h"

#include <string>

namespace qm::cli {

// Writes the brief's page into `file` (never over `database` nor its lock).
Status writeBriefPdf(const Brief& brief, const std::string& file, const std::string& database);

} // namespace qm::cli
