// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keys of a sealed journal. The journal seals its entries under a random key of its own; that key is kept
// in the journal's file wrapped (sealed) under a key derived from the database's. So a new passphrase wraps 32
// bytes anew instead of sealing every entry again, and while a new key is being taken the journal's key is
// wrapped under both, so that a stop at any moment leaves it readable under the database's key.
#include "base/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// 32 secret bytes in memory that is never swapped out and is wiped when freed.
// The first 8 bytes of the BLAKE2b hash of the bytes (keyed when `key` is given), as an unsigned little-endian
// number shifted right by one: a non-negative SQLite integer.
std::int64_t hashTag(std::string_view bytes, const unsigned char* key = nullptr, std::size_t keySize = 0);

class JournalKey {
public:
    static constexpr std::size_t kSize = 32;
    ~JournalKey();
    JournalKey(const JournalKey&) = delete;
    JournalKey& operator=(const JournalKey&) = delete;

    // A key whose bytes `fill` writes (false: it could not); null when no guarded memory could be had.
    static std::shared_ptr<const JournalKey> make(const std::function<bool(unsigned char*)>& fill);
    static std::shared_ptr<const JournalKey> random();
    const unsigned char* bytes() const { return key_; }

    // nonce (24) | ciphertext | tag (16), XChaCha20-Poly1305 with a random nonce; `context` is authenticated
    // with it, so that a sealed value cannot be moved to another place in the file unnoticed.
    std::string seal(std::string_view plain, std::string_view context) const;
    std::optional<std::string> open(std::string_view sealed, std::string_view context) const;
    // A keyed hash of a number (a slot), so that the file does not show which slots have a history.
    std::int64_t tag(std::int64_t value) const;
    // The same of any bytes (a profile's names).
    std::int64_t tag(std::string_view bytes) const;

private:
    JournalKey() = default;
    unsigned char* key_ = nullptr;
};

} // namespace qm
