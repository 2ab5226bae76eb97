// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SheetPhoto.h"

#include "print/CardPhoto.h"

namespace qm {

Expected<std::string> sheetPhotoOfCard(std::string_view encoded) {
    return sheetPhotoFileOf(encoded);
}

} // namespace qm
