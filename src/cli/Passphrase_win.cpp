// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

namespace qm::cli {

Expected<std::string> readPassphrase(const std::string&, std::optional<int>, bool) {
    return Status::failure(Fault::Refused, "passphrases are not read on this system yet");
}

bool standardErrorIsTerminal() {
    return false;
}

} // namespace qm::cli
