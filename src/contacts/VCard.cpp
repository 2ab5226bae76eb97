// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/VCard.h"

namespace qm {

bool looksLikeVCard(std::string_view) {
    return false;
}

ContactFile readVCards(std::string_view) {
    return {};
}

} // namespace qm
