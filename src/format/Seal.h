// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sealed stored form: the usual stored form (plain or scrambled text, gzipped as the settings say)
// encrypted and authenticated under a key derived from a passphrase. Read by its content, like gzip.
// docs/file-format.md describes it byte by byte.
#include "base/Status.h"
#include "io/FileIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kSealMagic = "QMSEALED";
inline constexpr std::uint8_t kSealVersion = 1;
inline constexpr std::size_t kSealHeaderSize = 64;

// Argon2id's cost, kept in each file's header so that it can rise later without breaking files.
struct SealCost {
    std::uint32_t passes;
    std::uint64_t memoryBytes;
};
// Unlocks in well under a second here: 2 passes over 64 MiB (libsodium's "interactive" cost).
SealCost defaultSealCost();
// The least libsodium allows: for tests only.
SealCost fastestSealCost();
// The most a sealed file may ask for: what this program ever writes (the default cost) with a margin. A file
// asking for more is refused before any key is derived, so a changed header cannot hold a start for minutes.
inline constexpr SealCost kMaxSealCost{4, std::uint64_t(1) << 30};
bool withinSealCostBound(SealCost cost);

// One rule for every passphrase, typed in the window or read by the tool: 1 to kMaxPassphraseBytes bytes of
// UTF-8 without a NUL, so that what one front end seals the other can open.
inline constexpr std::size_t kMaxPassphraseBytes = 4095;
Status checkPassphrase(std::string_view passphrase);

bool isSealed(std::string_view bytes);

// The cost a sealed file's header asks for; Fault::Unreadable for a header this version cannot read (cut
// short, an unknown version or algorithm, a cost out of bounds).
Expected<SealCost> readSealHeader(std::string_view sealed);

// Makes a text into `room` (`length` bytes) from its start, telling `made(n)` whenever its first n bytes are
// final; returns how many bytes it made.
using MadeSoFar = std::function<void(std::size_t)>;
using MakeInto = std::function<std::size_t(char* room, std::size_t length, const MadeSoFar& made)>;

// A key derived from a passphrase, in memory libsodium guards (no swap, wiped when freed), with the salt and
// cost it was derived with, so that every save under it is sealed the same way.
class SealKey {
public:
    ~SealKey();
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;

    // A new key with a fresh random salt (sealing a database for the first time).
    static Expected<std::unique_ptr<SealKey>> create(std::string_view passphrase, SealCost cost);
    // The key a sealed file's header asks for; a failure when the header is not one this version reads.
    static Expected<std::unique_ptr<SealKey>> forFile(std::string_view sealed, std::string_view passphrase);

    const SealCost& cost() const { return cost_; }
    // A key for another use, derived from this one with libsodium's KDF under `id` and an 8-character
    // context, so that no two uses share a key. False when `size` is not one the KDF makes.
    bool deriveSubkey(std::uint64_t id, std::string_view context, unsigned char* out, std::size_t size) const;

private:
    SealKey() = default;
    friend std::string sealHeader(const SealKey&);
    friend bool sealChunks(unsigned char*, std::size_t, const MakeInto*, const SealKey&, const PieceSink&);
    friend Expected<std::string> unseal(std::string_view, const SealKey&);
    unsigned char* key_ = nullptr; // 32 bytes from sodium_malloc
    unsigned char salt_[16] = {};
    SealCost cost_{};
};

// Seals the bytes where they lie under the key, with a fresh random nonce, and hands the sealed file to
// `write` piece by piece as it is made (the header, the sealed bytes chunk by chunk, the tags): the writing
// overlaps the sealing. False when `write` refused a piece.
std::string sealHeader(const SealKey& key);
bool sealInto(std::string& plain, const SealKey& key, const PieceSink& write);
// The same for a text still being made, into room for its `length` bytes (see MakeInto). Each chunk is sealed
// as soon as it is made: with a core free, the other core seals while this one still makes the rest. False when
// `write` refused a piece or `make` did not make exactly `length` bytes.
bool sealAsMade(std::size_t length, const MakeInto& make, const SealKey& key, const PieceSink& write);
// The whole sealed file, for callers that want it in one piece.
std::string seal(std::string_view plain, const SealKey& key);
// The bytes inside a sealed file; Fault::Refused when the passphrase is wrong or the file was changed or cut
// (the two cannot be told apart), Fault::Unreadable when its version is unknown.
Expected<std::string> unseal(std::string_view sealed, const SealKey& key);

} // namespace qm
