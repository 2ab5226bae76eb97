// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder until the brief's page is drawn.
#include "cli/BriefPdf.h"

namespace qm::cli {

Status writeBriefPdf(const Brief& /*brief*/, const std::string& /*file*/, const std::string& /*database*/) {
    return Status::failure(Fault::Refused, "the brief's page is not built yet");
}

} // namespace qm::cli
