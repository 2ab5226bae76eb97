// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The print layer's photograph of a card for the import, behind a header of its own: print/CardPhoto.h and
// workspace/ContactImport.h each name a largest photograph, and cannot both be included in one file.
#include "base/Status.h"

#include <string>
#include <string_view>

namespace qm {

// The sheet's photograph file made from a card's photograph (print/CardPhoto.h's sheetPhotoFileOf).
Expected<std::string> sheetPhotoOfCard(std::string_view encoded);

} // namespace qm
