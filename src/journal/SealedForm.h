// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The form of a journal's rows, plain or sealed, and the keys of a sealed one. A sealed row keeps its values
// packed, padded and sealed under the journal's own key (JournalKey.h), bound to the row they belong to; the
// plain columns keep only what finds a row (keyed hashes of slots and names). The journal's key is kept in the
// file wrapped under the database's.
#include "base/Status.h"
#include "journal/JournalKey.h"
#include "journal/Sqlite.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// What each sealed value is bound to: its table, its own row and every plain column that says where it
// belongs, so that no sealed value can be copied, swapped or moved unnoticed.
std::string profileContext(std::int64_t id);
std::string entryContext(std::int64_t id, std::int64_t profile, std::int64_t batch, std::int64_t undoes);
std::string intentContext(std::int64_t id);
// A bulk row: its entries first..last, their first identity and their batch.
std::string bulkContext(std::int64_t first, std::int64_t last, std::int64_t profile, std::int64_t batch);
// The earlier form's contexts, read once by the migration.
std::string oldContext(std::string_view table, std::int64_t row);

// Values packed, padded and sealed; opened, exactly `count` of them, or none.
std::string sealPacked(const JournalKey& key, std::initializer_list<std::string_view> values,
                       const std::string& context);
std::optional<std::vector<std::string>> openPacked(const JournalKey& key, std::string_view sealed,
                                                   const std::string& context, std::size_t count);

// A profile's names as one value: first names, a NUL (never in a name), last name.
std::string namesBytes(std::string_view first, std::string_view last);

// The failure a sealed value that does not open, or a row that is not as it was written, is: the journal was
// changed from outside.
Status notAsWritten(const std::string& journalFile);

class SealedForm {
public:
    using Totals = std::pair<std::int64_t, std::int64_t>; // identities, entries

    // The key derived from the database's; none when the database is not sealed.
    void setDatabaseKey(std::shared_ptr<const JournalKey> key) { databaseKey_ = std::move(key); }
    const JournalKey* databaseKey() const { return databaseKey_.get(); }
    // The open file's form.
    bool sealed() const { return sealed_; }
    void setSealed(bool sealed) { sealed_ = sealed; }
    // The journal's own key, once unwrapped or made.
    bool hasKey() const { return key_ != nullptr; }
    const JournalKey& key() const { return *key_; }
    // The file is closed: its form and its key are read again at the next open.
    void forgetFile() {
        key_.reset();
        sealed_ = false;
    }
    // The database is no longer sealed: the key goes too.
    void forgetKey() { key_.reset(); }

    // What a row is found by beside its identity: a slot, and a hash of the names. In a sealed journal keyed
    // hashes, so that the file does not show which slots have a history or which profiles share names.
    std::int64_t slotKey(std::int32_t slot) const;
    std::int64_t namesKey(std::string_view first, std::string_view last) const;

    // The journal's own key, from the wrap the database's key opens; a sealed journal that none opens is
    // refused.
    Status unwrapKey(sqlite::Connection& db);
    // Rewrites every row in the other form, inside the caller's transaction; a new journal key is made and
    // wrapped when there is none yet. Every row must be in the form the journal has: one that is not was put
    // there from outside.
    Status rewriteRows(sqlite::Connection& db, bool toSealed);
    // The journal's key (a new one for a plain journal) wrapped under `next` too.
    Status wrapKeyUnder(sqlite::Connection& db, const JournalKey& next);
    // Wraps under keys the database no longer has go; the journal's key stays wrapped under the one it has.
    Status dropOtherWraps(sqlite::Connection& db);

    // A sealed journal keeps its numbers of identities and entries sealed, so that a profile taken out with
    // all its entries is noticed where the journal is trusted whole: before it is unsealed. `add` counts rows
    // written just now; none: the rows are counted.
    Status storeTotals(sqlite::Connection& db, std::optional<Totals> add);
    Status checkTotals(sqlite::Connection& db);

private:
    Expected<Totals> sealedTotals(sqlite::Connection& db);

    std::shared_ptr<const JournalKey> databaseKey_; // the database's, derived; none when it is not sealed
    std::shared_ptr<const JournalKey> key_;         // the journal's own, once unwrapped or made
    bool sealed_ = false;                           // the open file's form
};

} // namespace qm
