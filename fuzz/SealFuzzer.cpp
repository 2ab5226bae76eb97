// Feeds arbitrary files to the sealed form's reader: the header check and the authenticated decryption under
// one fixed key. Nothing may crash, and nothing but the bytes sealed under that key may open.
#include "Seal.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<qm::SealKey> key = [] {
        std::string error;
        return qm::SealKey::create("fuzz", qm::fastestSealCost(), error);
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    qm::readSealHeader(bytes, error);
    if (qm::unseal(bytes, *key, error)) std::abort(); // a forgery opened

    // What is sealed opens to itself.
    const std::string sealed = qm::seal(bytes, *key);
    std::optional<std::string> opened = qm::unseal(sealed, *key, error);
    if (!opened || *opened != bytes || !qm::readSealHeader(sealed, error)) std::abort();
    return 0;
}
