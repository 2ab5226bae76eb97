// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A contact card's photograph made into the sheet's photograph file, for any command: on Linux through the
// tool's Qt module (loaded once), on Windows by the Imaging Component in the process.
#include "base/Status.h"

#include <string>
#include <string_view>

namespace qm::cli {

// The sheet's BMP file of the photograph's bytes, as print/CardPhoto.h makes it: Fault::Invalid for what is no
// picture or too large a one; Fault::Refused from a build without the module (no Qt).
Expected<std::string> sheetPhotoFileOf(std::string_view encoded);

} // namespace qm::cli
