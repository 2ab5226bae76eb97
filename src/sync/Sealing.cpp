// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Sealing.h"

#include <sodium.h>

#include <cstring>

namespace qm::sync {

namespace {
// The XChaCha20-Poly1305 IETF nonce is 24 bytes and its tag is 16.
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
const auto* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
} // namespace

// The sealed layout is a random nonce, then the ciphertext with its tag. The machine id is bound
// as associated data, so opening under another machine id fails.
std::string sealBody(const ChangeKey& key, std::string_view machine, std::string_view body) {
    std::string out(kNonce + body.size() + kTag, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // A fresh nonce is drawn for each seal; the 192-bit nonce is large enough to be drawn at
    // random.
    randombytes_buf(o, kNonce);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(o + kNonce, &written, bytesOf(body), body.size(), bytesOf(machine),
                                               machine.size(), nullptr, o, key.data());
    out.resize(kNonce + written);
    return out;
}

// Input shorter than a nonce plus a tag is rejected before the subtraction below, which would
// otherwise wrap.
std::optional<std::string> openBody(const ChangeKey& key, std::string_view machine, std::string_view sealed) {
    if (sealed.size() < kNonce + kTag) return std::nullopt;
    std::string out(sealed.size() - kNonce - kTag, '\0');
    unsigned long long read = 0;
    // Decryption fails on a wrong key, a wrong machine id, or altered bytes, and the result is
    // then empty.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &read, nullptr,
                                                   bytesOf(sealed) + kNonce, sealed.size() - kNonce, bytesOf(machine),
                                                   machine.size(), bytesOf(sealed), key.data()) != 0)
        return std::nullopt;
    out.resize(read);
    return out;
}

std::optional<ChangeKey> storeKeyOf(const SealKey& databaseKey) {
    ChangeKey key{};
    // Uses a different subkey id and context from changeKeyOf, so the store key and the change
    // keys differ.
    if (!databaseKey.deriveSubkey(4, "QMsyncst", key.data(), key.size())) return std::nullopt;
    return key;
}

FeedKeys::FeedKeys(std::string_view passphrase, SealCost cost) : size_(passphrase.size()), cost_(cost) {
    // The passphrase is held in sodium_malloc memory. If allocation fails, passphrase_ stays null
    // and keyFor and own report it.
    passphrase_ = static_cast<char*>(sodium_malloc(passphrase.size() + 1));
    if (passphrase_) std::memcpy(passphrase_, passphrase.data(), passphrase.size());
}

FeedKeys::~FeedKeys() {
    sodium_free(passphrase_);
    // Cached keys are zeroed before the map releases them.
    for (auto& [header, key] : keys_)
        sodium_memzero(key.data(), key.size());
}

namespace {
Expected<ChangeKey> changeKeyOf(const SealKey& key) {
    ChangeKey out{};
    if (!key.deriveSubkey(3, "QMfeedch", out.data(), out.size()))
        return Status::failure(Fault::Invalid, "no key could be made for the sync folder");
    return out;
}
} // namespace

Expected<ChangeKey> FeedKeys::keyFor(std::string_view sealHeader) {
    if (!passphrase_) return Status::failure(Fault::Invalid, "no memory to hold the passphrase");
    const std::string header(sealHeader.substr(0, kSealHeaderSize));
    // Keys are cached by header, so each header derives its key from the passphrase only once.
    if (auto it = keys_.find(header); it != keys_.end()) return it->second;
    // Read as a sealed file's header: the bytes after it are never looked at, only counted.
    const std::string asFile = header + std::string(crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    Expected<std::unique_ptr<SealKey>> key = SealKey::forFile(asFile, std::string_view(passphrase_, size_));
    if (!key.ok()) return key.status();
    Expected<ChangeKey> out = changeKeyOf(**key);
    if (out.ok()) keys_[header] = *out;
    return out;
}

Expected<FeedSeal> FeedKeys::own(std::string_view found) {
    // The header is fixed on the first call: taken from a found feed, or else made from a new
    // SealKey. Later calls ignore found.
    if (ownHeader_.empty()) {
        if (!found.empty()) {
            ownHeader_ = std::string(found.substr(0, kSealHeaderSize));
        } else {
            if (!passphrase_) return Status::failure(Fault::Invalid, "no memory to hold the passphrase");
            Expected<std::unique_ptr<SealKey>> key = SealKey::create(std::string_view(passphrase_, size_), cost_);
            if (!key.ok()) return key.status();
            Expected<ChangeKey> k = changeKeyOf(**key);
            if (!k.ok()) return k.status();
            ownHeader_ = sealHeader(**key);
            // The new key is cached so that keyFor below returns it without deriving it again.
            keys_[ownHeader_] = *k;
        }
    }
    Expected<ChangeKey> key = keyFor(ownHeader_);
    if (!key.ok()) return key.status();
    return FeedSeal{ownHeader_, *key};
}

} // namespace qm::sync
