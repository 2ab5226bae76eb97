// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's photographs on Windows: the print layer's reader on the Imaging Component, in the process.
#include "cli/Photo.h"

#include "print/CardPhoto.h"

namespace qm::cli {

Expected<std::string> sheetPhotoFileOf(std::string_view encoded) {
    return qm::sheetPhotoFileOf(encoded);
}

} // namespace qm::cli
