// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ContactsCsv.h"

namespace qm {

bool looksLikeContactsCsv(std::string_view) {
    return false;
}

Expected<ContactFile> readContactsCsv(std::string_view) {
    return Status::failure(Fault::Invalid, "not read yet");
}

} // namespace qm
