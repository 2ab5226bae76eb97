// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Passphrase.h"

#include "format/Seal.h"

#include <unistd.h> // read(): in mingw-w64 too

namespace qm::cli {

Expected<std::string> readPassphraseLine(int fd, const std::string& from) {
    std::string line;
    char c;
    for (;;) {
        const auto n = ::read(fd, &c, 1);
        if (n < 0) return Status::failure(Fault::Invalid, "the passphrase could not be read from " + from);
        if (n == 0 || c == '\n') break;
        if (line.size() > kMaxPassphraseBytes)
            return Status::failure(Fault::Invalid, "the passphrase from " + from + " is longer than " +
                                                       std::to_string(kMaxPassphraseBytes) + " bytes");
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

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
