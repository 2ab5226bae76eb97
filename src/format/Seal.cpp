// SPDX-License-Identifier: GPL-3.0-or-later
#include "format/Seal.h"

#include "io/Cores.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm {

namespace {

// Header: magic (8) | version (1) | kdf (1: Argon2id v1.3) | cipher (1: XChaCha20-Poly1305-IETF)
//         | log2 of the chunk size (1) | passes (4, little-endian) | memory bytes (8, little-endian) | salt (16)
//         | nonce (24)
// Then the ciphertext, exactly as long as the stored form, then the 16-byte tags of its chunks. The chunks are
// sealed on their own, so that two cores share the work and the stored form is sealed where it lies; every
// chunk's nonce and additional data carry its index, and the last chunk's a final mark, so no chunk can be
// moved, dropped or cut off unnoticed.
constexpr std::size_t kVersionAt = 8, kKdfAt = 9, kCipherAt = 10, kChunkAt = 11, kPassesAt = 12, kMemoryAt = 16,
                      kSaltAt = 24, kNonceAt = 40;
constexpr std::uint8_t kChunkLog2 = 20; // 1 MiB
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::uint8_t kKdfArgon2id = 1, kCipherXChaCha20Poly1305 = 1;
static_assert(kNonceAt + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kSealHeaderSize);
static_assert(crypto_pwhash_SALTBYTES == 16);

bool ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::uint64_t readLe(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

void writeLe(std::string& out, std::uint64_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

Status unavailable() {
    return Status::failure(Fault::Unreadable, "the cryptography library could not start");
}

// Derives the key into guarded memory.
Expected<unsigned char*> derive(std::string_view passphrase, const unsigned char* salt, SealCost cost) {
    auto* key = static_cast<unsigned char*>(sodium_malloc(crypto_aead_xchacha20poly1305_ietf_KEYBYTES));
    if (!key) return Status::failure(Fault::Unreadable, "no guarded memory for the key");
    if (crypto_pwhash(key, crypto_aead_xchacha20poly1305_ietf_KEYBYTES, passphrase.data(), passphrase.size(), salt,
                      cost.passes, static_cast<std::size_t>(cost.memoryBytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
        sodium_free(key);
        return Status::failure(Fault::Unreadable, "the key could not be derived (not enough memory)");
    }
    return key;
}

// Both front ends put this after their own words that the database could not be opened: it gives the reason only.
Status badOpen() {
    return Status::failure(Fault::Refused, "the passphrase is wrong, or the file was changed or cut");
}

} // namespace

SealCost defaultSealCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

SealCost fastestSealCost() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

SealKey::~SealKey() {
    if (key_) sodium_free(key_); // wipes it
}

bool SealKey::deriveSubkey(std::uint64_t id, std::string_view context, unsigned char* out, std::size_t size) const {
    if (context.size() != crypto_kdf_CONTEXTBYTES || size < crypto_kdf_BYTES_MIN || size > crypto_kdf_BYTES_MAX)
        return false;
    static_assert(crypto_kdf_KEYBYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    char ctx[crypto_kdf_CONTEXTBYTES];
    std::memcpy(ctx, context.data(), sizeof ctx);
    return crypto_kdf_derive_from_key(out, size, id, ctx, key_) == 0;
}

bool withinSealCostBound(SealCost cost) {
    return cost.passes >= crypto_pwhash_OPSLIMIT_MIN && cost.passes <= kMaxSealCost.passes &&
           cost.memoryBytes >= crypto_pwhash_MEMLIMIT_MIN && cost.memoryBytes <= kMaxSealCost.memoryBytes;
}

Expected<std::unique_ptr<SealKey>> SealKey::create(std::string_view passphrase, SealCost cost) {
    if (!ready()) return unavailable();
    std::unique_ptr<SealKey> k(new SealKey);
    randombytes_buf(k->salt_, sizeof k->salt_);
    k->cost_ = cost;
    Expected<unsigned char*> key = derive(passphrase, k->salt_, cost);
    if (!key.ok()) return key.status();
    k->key_ = *key;
    return k;
}

Expected<SealCost> readSealHeader(std::string_view sealed) {
    if (!isSealed(sealed) || sealed.size() < kSealHeaderSize + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return Status::failure(Fault::Unreadable, "the sealed file is cut short");
    if (static_cast<std::uint8_t>(sealed[kVersionAt]) != kSealVersion ||
        static_cast<std::uint8_t>(sealed[kKdfAt]) != kKdfArgon2id ||
        static_cast<std::uint8_t>(sealed[kCipherAt]) != kCipherXChaCha20Poly1305 ||
        static_cast<std::uint8_t>(sealed[kChunkAt]) != kChunkLog2)
        return Status::failure(Fault::Unreadable,
                               "the file is sealed in a form this version of Quillmark does not know (version " +
                                   std::to_string(static_cast<unsigned char>(sealed[kVersionAt])) + ")");
    SealCost cost{static_cast<std::uint32_t>(readLe(sealed, kPassesAt, 4)), readLe(sealed, kMemoryAt, 8)};
    // A changed header must not make us spend time or memory beyond what this program ever asks for before
    // the tag says it was changed.
    if (!withinSealCostBound(cost))
        return Status::failure(Fault::Unreadable, "the sealed file asks for a key-derivation cost of " +
                                                      std::to_string(cost.passes) + " passes over " +
                                                      std::to_string(cost.memoryBytes >> 20) +
                                                      " MiB, beyond what Quillmark ever writes: the file was changed");
    return cost;
}

Expected<std::unique_ptr<SealKey>> SealKey::forFile(std::string_view sealed, std::string_view passphrase) {
    if (!ready()) return unavailable();
    Expected<SealCost> cost = readSealHeader(sealed);
    if (!cost.ok()) return cost.status();
    std::unique_ptr<SealKey> k(new SealKey);
    std::memcpy(k->salt_, sealed.data() + kSaltAt, sizeof k->salt_);
    k->cost_ = *cost;
    Expected<unsigned char*> key = derive(passphrase, k->salt_, k->cost_);
    if (!key.ok()) return key.status();
    k->key_ = *key;
    return k;
}

namespace {

struct ChunkCrypto {
    const unsigned char* header; // kSealHeaderSize bytes
    const unsigned char* key;
    std::size_t chunks;

    void nonceOf(std::size_t index, unsigned char* nonce) const {
        std::memcpy(nonce, header + kNonceAt, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        for (std::size_t b = 0; b < 8; ++b)
            nonce[16 + b] ^= static_cast<unsigned char>((static_cast<std::uint64_t>(index) >> (8 * b)) & 0xFF);
    }
    // The header, the chunk's index and whether it is the last.
    void additionalOf(std::size_t index, unsigned char* ad) const {
        std::memcpy(ad, header, kSealHeaderSize);
        for (std::size_t b = 0; b < 8; ++b)
            ad[kSealHeaderSize + b] = static_cast<unsigned char>((static_cast<std::uint64_t>(index) >> (8 * b)) & 0xFF);
        ad[kSealHeaderSize + 8] = index + 1 == chunks ? 1 : 0;
    }
};
constexpr std::size_t kAdSize = kSealHeaderSize + 9;

// Runs work(first, last) over the chunks, split between this core and one more when there is enough.
// On one core when no other is free, and the second half here too when its worker has not started by the time
// the first is done (its core is busy after all).
template <typename Work> bool onTwoCores(std::size_t chunks, Work work) {
    if (chunks < 4 || !secondCoreFree()) return work(0, chunks);
    bool other = false;
    WorkerClaim claim;
    std::thread second([&] {
        if (claim.start()) other = work(chunks / 2, chunks);
    });
    const bool mine = work(0, chunks / 2);
    if (claim.takeBack()) other = work(chunks / 2, chunks);
    second.join();
    return mine && other;
}

} // namespace

namespace {
std::size_t chunkCount(std::size_t plainSize) {
    const std::size_t size = std::size_t(1) << kChunkLog2;
    return plainSize == 0 ? 1 : (plainSize + size - 1) / size;
}
} // namespace

std::string sealHeader(const SealKey& key) {
    std::string h(kSealMagic);
    h.push_back(static_cast<char>(kSealVersion));
    h.push_back(static_cast<char>(kKdfArgon2id));
    h.push_back(static_cast<char>(kCipherXChaCha20Poly1305));
    h.push_back(static_cast<char>(kChunkLog2));
    writeLe(h, key.cost_.passes, 4);
    writeLe(h, key.cost_.memoryBytes, 8);
    h.append(reinterpret_cast<const char*>(key.salt_), sizeof key.salt_);
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    randombytes_buf(nonce, sizeof nonce);
    h.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    return h;
}

// Seals `length` bytes at `data` in place, chunk by chunk, handing each to `write` in order; with `make`, the
// bytes are made into `data` by it on this thread meanwhile, and a chunk is sealed only once it is made.
bool sealChunks(unsigned char* data, std::size_t length, const MakeInto* make, const SealKey& key,
                const PieceSink& write) {
    const std::size_t size = std::size_t(1) << kChunkLog2;
    const std::size_t chunks = chunkCount(length);
    const std::string header = sealHeader(key);
    std::string tagBytes(chunks * kTag, '\0');
    const ChunkCrypto crypto{reinterpret_cast<const unsigned char*>(header.data()), key.key_, chunks};
    auto* tags = reinterpret_cast<unsigned char*>(tagBytes.data());
    auto sealChunk = [&](std::size_t i) {
        unsigned char n[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES], ad[kAdSize];
        const std::size_t from = std::min(i * size, length);
        const std::size_t bytes = std::min(size, length - from);
        crypto.nonceOf(i, n);
        crypto.additionalOf(i, ad);
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(data + from, tags + i * kTag, nullptr, data + from, bytes,
                                                            ad, sizeof ad, nullptr, n, crypto.key);
    };
    if (!write(header)) return false;
    // Two workers take the chunks in order, and each writes its chunk itself when those before it are written:
    // sealing and writing overlap, and a chunk is written from the cache of the core that sealed it (written
    // from the other core, it was read back at a fraction of the speed).
    std::mutex m;
    std::condition_variable changed;
    std::size_t next = 0;                     // the next chunk not yet taken
    std::size_t turn = 0;                     // the next chunk to be written
    std::size_t madeUpTo = make ? 0 : length; // bytes made so far
    bool making = make != nullptr, written = true;
    auto take = [&]() -> std::optional<std::size_t> {
        std::lock_guard<std::mutex> lock(m);
        if (!written || next >= chunks) return std::nullopt;
        return next++;
    };
    auto sealAndWrite = [&](std::size_t i) {
        const std::size_t from = std::min(i * size, length);
        const std::size_t end = std::min(from + size, length);
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return madeUpTo >= end || !making || !written; });
            if (madeUpTo < end) written = false; // made short: nothing more is written
            if (!written) {
                changed.notify_all();
                return false;
            }
        }
        sealChunk(i);
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return turn == i || !written; });
        if (!written) return false;
        written = write(std::string_view(reinterpret_cast<const char*>(data) + from, end - from));
        ++turn;
        changed.notify_all();
        return written;
    };
    auto sealTaken = [&] {
        while (std::optional<std::size_t> i = take())
            if (!sealAndWrite(*i)) return;
    };
    // With no core free, or when the worker has not started by the time this thread's first part is done (the
    // text made, or else the first chunk sealed), this thread seals every chunk, in order: the same bytes.
    WorkerClaim claim;
    std::thread worker;
    if (chunks > 1 && secondCoreFree())
        worker = std::thread([&] {
            if (claim.start()) sealTaken();
        });
    if (make) {
        std::size_t madeCount = 0;
        auto giveUp = [&](bool failed) {
            std::lock_guard<std::mutex> lock(m);
            making = false; // the chunks waiting for the rest go on, or give up when it was made short
            if (failed) written = false;
            changed.notify_all();
        };
        try {
            madeCount = (*make)(reinterpret_cast<char*>(data), length, [&](std::size_t n) {
                std::lock_guard<std::mutex> lock(m);
                madeUpTo = std::min(n, length);
                changed.notify_all();
            });
        } catch (...) {
            giveUp(true);
            if (worker.joinable()) {
                claim.takeBack();
                worker.join();
            }
            throw;
        }
        giveUp(madeCount != length);
        if (worker.joinable()) claim.takeBack();
    } else if (std::optional<std::size_t> first = take()) {
        sealAndWrite(*first);
        if (worker.joinable()) claim.takeBack();
    }
    sealTaken();
    if (worker.joinable()) worker.join();
    return written && write(tagBytes);
}

bool sealInto(std::string& plain, const SealKey& key, const PieceSink& write) {
    return sealChunks(reinterpret_cast<unsigned char*>(plain.data()), plain.size(), nullptr, key, write);
}

bool sealAsMade(std::size_t length, const MakeInto& make, const SealKey& key, const PieceSink& write) {
    // Not filled first: every byte is made before it is read. Sealed in place, so it holds no plain text after.
    std::unique_ptr<unsigned char[]> room =
        std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(length, 1));
    return sealChunks(room.get(), length, &make, key, write);
}

std::string seal(std::string_view plain, const SealKey& key) {
    std::string body(plain), out;
    out.reserve(kSealHeaderSize + body.size() + chunkCount(body.size()) * kTag);
    sealInto(body, key, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

Expected<std::string> unseal(std::string_view sealed, const SealKey& key) {
    if (Expected<SealCost> cost = readSealHeader(sealed); !cost.ok()) return cost.status();
    const std::size_t size = std::size_t(1) << kChunkLog2;
    // The stored form's length follows from the file's: L + 16 * chunks(L) bytes after the header.
    const std::size_t rest = sealed.size() - kSealHeaderSize;
    const std::size_t chunks = (rest + size + kTag - 1) / (size + kTag);
    const std::size_t length = rest - chunks * kTag;
    if (rest < chunks * kTag || chunkCount(length) != chunks) return badOpen();
    std::string plain(sealed.substr(kSealHeaderSize, length));
    const auto* header = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* tags = header + kSealHeaderSize + length;
    const ChunkCrypto crypto{header, key.key_, chunks};
    auto* data = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok = onTwoCores(chunks, [&](std::size_t first, std::size_t last) {
        unsigned char n[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES], ad[kAdSize];
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t from = std::min(i * size, length);
            crypto.nonceOf(i, n);
            crypto.additionalOf(i, ad);
            if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(data + from, nullptr, data + from,
                                                                    std::min(size, length - from), tags + i * kTag, ad,
                                                                    sizeof ad, n, crypto.key) != 0)
                return false;
        }
        return true;
    });
    if (!ok) {
        sodium_memzero(plain.data(), plain.size());
        return badOpen();
    }
    return plain;
}

} // namespace qm
