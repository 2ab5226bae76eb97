// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalKey.h"

#include <sodium.h>

#include <cstring>

namespace qm {

namespace {
bool ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(JournalKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
} // namespace

JournalKey::~JournalKey() {
    if (key_) sodium_free(key_);
}

std::shared_ptr<const JournalKey> JournalKey::make(const std::function<bool(unsigned char*)>& fill) {
    if (!ready()) return nullptr;
    std::shared_ptr<JournalKey> key(new JournalKey);
    key->key_ = static_cast<unsigned char*>(sodium_malloc(kSize));
    if (!key->key_ || !fill(key->key_)) return nullptr;
    return key;
}

std::shared_ptr<const JournalKey> JournalKey::random() {
    return make([](unsigned char* out) {
        randombytes_buf(out, kSize);
        return true;
    });
}

std::string JournalKey::seal(std::string_view plain, std::string_view context) const {
    std::string out(kNonce + plain.size() + kTag, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(p, kNonce);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        p + kNonce, &written, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr, p, key_);
    return out;
}

std::optional<std::string> JournalKey::open(std::string_view sealed, std::string_view context) const {
    if (sealed.size() < kNonce + kTag) return std::nullopt;
    std::string plain(sealed.size() - kNonce - kTag, '\0');
    const auto* s = reinterpret_cast<const unsigned char*>(sealed.data());
    unsigned long long read = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &read, nullptr, s + kNonce, sealed.size() - kNonce,
            reinterpret_cast<const unsigned char*>(context.data()), context.size(), s, key_) != 0)
        return std::nullopt;
    return plain;
}

std::int64_t hashTag(std::string_view bytes, const unsigned char* key, std::size_t keySize) {
    unsigned char out[8];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key,
                       keySize);
    std::uint64_t t = 0;
    for (int i = 0; i < 8; ++i)
        t |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    return static_cast<std::int64_t>(t >> 1);
}

std::int64_t JournalKey::tag(std::string_view bytes) const {
    return hashTag(bytes, key_, kSize);
}

std::int64_t JournalKey::tag(std::int64_t value) const {
    char in[8];
    for (int i = 0; i < 8; ++i)
        in[i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
    return tag(std::string_view(in, sizeof in));
}

} // namespace qm
