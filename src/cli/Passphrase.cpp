// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

#include "format/Seal.h"

namespace qm::cli {

Expected<std::string> readPassphrase(const std::string& prompt, std::optional<int> fd, bool confirm) {
    Expected<std::string> passphrase =
        fd ? readPassphraseLine(*fd, "descriptor " + std::to_string(*fd)) : askWithoutEcho(prompt);
    if (!passphrase.ok()) return passphrase;
    if (!fd && confirm) {
        Expected<std::string> again = askWithoutEcho("The same passphrase again: ");
        if (!again.ok()) return again;
        if (*again != *passphrase) return Status::failure(Fault::Invalid, "the two passphrases differ");
    }
    if (Status rule = checkPassphrase(*passphrase); !rule.ok()) return rule;
    return passphrase;
}

} // namespace qm::cli
