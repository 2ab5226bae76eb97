// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sealed database's sync folder is sealed too: the folder may sit on another company's servers, so its feeds
// show no name, time, value or note without the passphrase.
//
// Every machine seals with the same passphrase. A sealed feed carries, after its first line, the seal header
// of a database file (salt and Argon2id cost, docs/file-format.md): the key is derived from the passphrase
// under that salt and cost, and each change is sealed under a subkey of it with a nonce of its own. A machine
// that starts a feed takes the salt of a sealed feed already in the folder, so that one derivation opens them
// all. The store beside the database is sealed under a subkey of the database's own key.
#include "base/Status.h"
#include "format/Seal.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::sync {

using ChangeKey = std::array<unsigned char, 32>;

// A change's body sealed under the key, bound to its machine (a change copied into another feed does not open).
std::string sealBody(const ChangeKey& key, std::string_view machine, std::string_view body);
std::optional<std::string> openBody(const ChangeKey& key, std::string_view machine, std::string_view sealed);

// The key the store is sealed under, from the database's.
std::optional<ChangeKey> storeKeyOf(const SealKey& databaseKey);

// What this machine's feed is sealed under: the seal header its feed begins with, and the key.
struct FeedSeal {
    std::string header;
    ChangeKey key;
};

class FeedKeys {
public:
    FeedKeys(std::string_view passphrase, SealCost cost);
    ~FeedKeys();
    FeedKeys(const FeedKeys&) = delete;
    FeedKeys& operator=(const FeedKeys&) = delete;

    // The key that opens feeds with this seal header (derived once per header); Fault::Refused when the
    // passphrase does not give one the header's feed opens with is the caller's to tell.
    Expected<ChangeKey> keyFor(std::string_view sealHeader);
    // The seal header and key this machine's feed is written under: `found`'s (a sealed feed in the folder)
    // when there is one, else a new salt under the database's cost. Kept once chosen.
    Expected<FeedSeal> own(std::string_view found);

private:
    char* passphrase_ = nullptr; // sodium_malloc'd, wiped when freed
    std::size_t size_ = 0;
    SealCost cost_;
    std::map<std::string, ChangeKey> keys_; // by seal header
    std::string ownHeader_;
};

} // namespace qm::sync
