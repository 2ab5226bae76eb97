// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary files to the sealed form's reader: the header check and the authenticated decryption under
// one fixed key. Nothing may crash, and nothing but the bytes sealed under that key may open.
#include "format/Seal.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<qm::SealKey> key = std::move(*qm::SealKey::create("fuzz", qm::fastestSealCost()));
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)qm::readSealHeader(bytes);
    if (qm::unseal(bytes, *key).ok()) std::abort(); // a forgery opened

    // What is sealed opens to itself.
    const std::string sealed = qm::seal(bytes, *key);
    qm::Expected<std::string> opened = qm::unseal(sealed, *key);
    if (!opened.ok() || *opened != bytes || !qm::readSealHeader(sealed).ok()) std::abort();
    return 0;
}
