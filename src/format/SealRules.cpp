// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of sealed files apart from the sealing itself: how one is recognised, and which
// passphrases are taken.
#include "format/Seal.h"

#include "model/TextUtil.h"

namespace qm {

bool isSealed(std::string_view bytes) {
    return bytes.substr(0, kSealMagic.size()) == kSealMagic;
}

Status checkPassphrase(std::string_view passphrase) {
    if (passphrase.empty()) return Status::failure(Fault::Invalid, "an empty passphrase opens nothing");
    if (passphrase.size() > kMaxPassphraseBytes)
        return Status::failure(Fault::Invalid,
                               "a passphrase holds at most " + std::to_string(kMaxPassphraseBytes) + " bytes");
    if (passphrase.find('\0') != std::string_view::npos)
        return Status::failure(Fault::Invalid, "a passphrase must not hold a NUL character");
    if (!isValidUtf8(passphrase))
        return Status::failure(Fault::Invalid, "a passphrase must be UTF-8 text, as the program's window types it");
    return {};
}

} // namespace qm
