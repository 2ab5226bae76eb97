// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/SealedForm.h"

#include "journal/Packed.h"
#include "journal/SearchIndex.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace qm {
namespace {

using sqlite::Connection;
using sqlite::Statement;

// Passed to sealPacked in storeTotals and to openPacked in sealedTotals, so both must use this
// same string.
constexpr std::string_view kTotalsContext = "quillmark journal 1 totals";
// Used by insertWrap to seal a wrap and by unwrapKey and dropOtherWraps to open one, so all three
// must use this same string.
constexpr std::string_view kWrapContext = "quillmark journal key";

// A sealed value is padded to one of a few sizes (256 or 1024 bytes, else a multiple of 4096), so that its
// length tells neither the entry's kind, nor its counter, nor how long its note is.
std::string padded(std::string plain) {
    // The block is chosen by the unpadded size. For example, 100 bytes pads to 256, 255 to 256,
    // 256 to 1024, 1023 to 1024 and 5000 to 8192. sodium_pad always adds at least one byte, so a
    // value that fills its block exactly moves up to the next padded size.
    const std::size_t block = plain.size() < 256 ? 256 : plain.size() < 1024 ? 1024 : 4096;
    std::size_t length = 0;
    // The buffer grows by a whole block first: the padded length is at most the unpadded size plus
    // one block, so sodium_pad always has room. The resize below then cuts it to the padded
    // length.
    plain.resize(plain.size() + block);
    const std::size_t unpadded = plain.size() - block;
    sodium_pad(&length, reinterpret_cast<unsigned char*>(plain.data()), unpadded, block, plain.size());
    plain.resize(length);
    return plain;
}

// Reverses padded(). Each block size whose multiple the length is gets tried, smallest first. When
// the pad marker is not in the last block of that size, sodium_unpad fails and the next size is
// tried. An empty value, or one no size opens, gives none.
std::optional<std::string> unpadded(std::string plain) {
    std::size_t length = 0;
    // A 4096-multiple is also a multiple of 256 and 1024. A smaller block that finds the marker
    // finds it at the same place, so the result does not depend on which try succeeds.
    for (std::size_t block : {std::size_t(256), std::size_t(1024), std::size_t(4096)})
        if (plain.size() % block == 0 && !plain.empty() &&
            sodium_unpad(&length, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), block) == 0) {
            plain.resize(length);
            return plain;
        }
    return std::nullopt;
}

// What a plain journal finds a profile's identity by beside its slot: a hash of its names.
std::int64_t plainNamesKey(std::string_view first, std::string_view last) {
    // Stored in the names column of a plain journal. A sealed one stores the key's tag of the same
    // bytes instead (see namesKey).
    return hashTag(namesBytes(first, last));
}

// The journal's key `key` wrapped under `under`, as a new row.
bool insertWrap(Connection& db, const JournalKey& under, const JournalKey& key) {
    // Each call adds a row; dropOtherWraps later removes the wraps the database key does not open.
    Statement insert(db.handle(), "INSERT INTO wrapped_key (key) VALUES (?)");
    return insert
        .bind(1,
              under.seal(std::string_view(reinterpret_cast<const char*>(key.bytes()), JournalKey::kSize), kWrapContext))
        .run();
}

// The first value counts profiles, the second entries. For example, a bulk row with id 10 and last
// 14 adds 5 entries. These are the numbers that storeTotals seals and that checkTotals compares
// against.
std::optional<SealedForm::Totals> countRows(Connection& db) {
    // A bulk row counts every entry it holds.
    Statement q(db.handle(), "SELECT (SELECT COUNT(*) FROM profile), (SELECT COUNT(*) FROM entry) + "
                             "(SELECT IFNULL(SUM(last - id + 1), 0) FROM bulk)");
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return std::pair{q.integer(0), q.integer(1)};
}

// The identities' rows in the other form. `counted`: each identity's entries as the file holds them.
Status rewriteIdentities(Connection& db, const JournalKey& key, bool toSealed,
                         std::map<std::int64_t, std::int64_t>& counted) {
    // Both the plain columns and the sealed one are read, because which of them holds the values
    // depends on the direction of the rewrite.
    Statement rows(db.handle(), "SELECT id, slot, firstNames, lastName, ended, sealed, entries, record FROM profile");
    Statement update(db.handle(), "UPDATE profile SET slot = ?, firstNames = ?, lastName = ?, sealed = ?, "
                                  "entries = ?, record = ?, names = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0);
        const bool ended = rows.integer(4) != 0;
        std::string slot = text64(rows.integer(1)), first = rows.bytes(2), last = rows.bytes(3);
        std::string entries = text64(rows.integer(6)), record = rows.bytes(7);
        // A null sealed column marks a plain row. Every row must be in the form being left; a row
        // already in the target form is taken as changed from outside.
        if (rows.isNull(5) == toSealed) { // in the form the journal has
            if (!toSealed) {
                std::optional<std::vector<std::string>> v = openPacked(key, rows.bytes(5), profileContext(id), 6);
                // When unsealing, the sealed ended flag and entry count must match the plain ended
                // column and the count rewriteRows took from the rows. A mismatch means rows were
                // added or removed outside the journal.
                if (!v || ((*v)[3] == "1") != ended || number64((*v)[4]) != counted[id]) return notAsWritten(db.file());
                slot = (*v)[0], first = (*v)[1], last = (*v)[2], entries = (*v)[4], record = (*v)[5];
            } else {
                // The plain entries column is not checked, so the sealed value takes the count
                // that rewriteRows made from the rows.
                entries = text64(counted[id]); // what the file holds, whatever the plain column says
            }
        } else {
            return notAsWritten(db.file());
        }
        // Both must parse as numbers: slot becomes a plain column again, and entries is bound as
        // an integer.
        const std::optional<std::int64_t> slotNumber = number64(slot), count = number64(entries);
        if (!slotNumber || !count) return notAsWritten(db.file());
        // Sealed rows blank the plain name and record columns, zero the entries column, and keep
        // only tags of the slot and names for lookups. Plain rows store the slot itself and
        // plainNamesKey, matching slotKey and namesKey.
        const bool done =
            toSealed ? update.bind(1, key.tag(*slotNumber))
                           .bind(2, "")
                           .bind(3, "")
                           .bindSealed(4, sealPacked(key, {slot, first, last, ended ? "1" : "0", entries, record},
                                                     profileContext(id)))
                           .bind(5, 0)
                           .bind(6, "")
                           .bind(7, key.tag(namesBytes(first, last)))
                           .bind(8, id)
                           .run()
                     : update.bind(1, *slotNumber)
                           .bind(2, first)
                           .bind(3, last)
                           .bindSealed(4, std::nullopt)
                           .bind(5, *count)
                           .bind(6, record)
                           .bind(7, plainNamesKey(first, last))
                           .bind(8, id)
                           .run();
        if (!done) return db.failed("rewritten");
    }
    if (rc != SQLITE_DONE) return db.failed("rewritten");
    return {};
}

// The id, profile, batch and undoes columns stay plain in both forms, because they make the
// context each entry is sealed under.
Status rewriteEntries(Connection& db, const JournalKey& key, bool toSealed) {
    Statement rows(db.handle(),
                   "SELECT id, profile, time, kind, what, before, after, note, batch, undoes, sealed FROM entry");
    Statement update(db.handle(), "UPDATE entry SET time = ?, kind = ?, what = ?, before = ?, after = ?, note = ?, "
                                  "sealed = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0), profile = rows.integer(1);
        const std::string context = entryContext(id, profile, rows.integer(8), rows.integer(9));
        std::vector<std::string> v{rows.bytes(2), rows.bytes(3), rows.bytes(4),
                                   rows.bytes(5), rows.bytes(6), rows.bytes(7)};
        // Same rule as for identities: a row already in the target form stops the rewrite.
        if (rows.isNull(10) != toSealed) return notAsWritten(db.file());
        if (!toSealed) {
            std::optional<std::vector<std::string>> opened = openPacked(key, rows.bytes(10), context, 6);
            if (!opened) return notAsWritten(db.file());
            v = std::move(*opened);
        }
        // Sealed rows empty the six value columns and keep all six values packed, padded and
        // sealed in the sealed column.
        const bool done = toSealed ? update.bindText(1, "")
                                         .bindText(2, "")
                                         .bindText(3, "")
                                         .bind(4, "")
                                         .bind(5, "")
                                         .bind(6, "")
                                         .bindSealed(7, sealPacked(key, {v[0], v[1], v[2], v[3], v[4], v[5]}, context))
                                         .bind(8, id)
                                         .run()
                                   : update.bindText(1, v[0])
                                         .bindText(2, v[1])
                                         .bindText(3, v[2])
                                         .bind(4, v[3])
                                         .bind(5, v[4])
                                         .bind(6, v[5])
                                         .bindSealed(7, std::nullopt)
                                         .bind(8, id)
                                         .run();
        if (!done) return db.failed("rewritten");
    }
    if (rc != SQLITE_DONE) return db.failed("rewritten");
    return {};
}

// A bulk row is sealed whole, as one value.
Status rewriteBulks(Connection& db, const JournalKey& key, bool toSealed) {
    // The context includes the row's first and last id, profile and batch, so these columns stay
    // plain.
    Statement rows(db.handle(), "SELECT id, last, profile, batch, body, sealed FROM bulk");
    Statement update(db.handle(), "UPDATE bulk SET body = ?, sealed = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0);
        const std::string context = bulkContext(id, rows.integer(1), rows.integer(2), rows.integer(3));
        // Same rule as for identities: a row already in the target form stops the rewrite.
        if (rows.isNull(5) != toSealed) return notAsWritten(db.file());
        std::string body = rows.bytes(4);
        if (!toSealed) {
            std::optional<std::vector<std::string>> opened = openPacked(key, rows.bytes(5), context, 1);
            if (!opened) return notAsWritten(db.file());
            body = std::move(opened->front());
        }
        const bool done = toSealed
                              ? update.bind(1, "").bindSealed(2, sealPacked(key, {body}, context)).bind(3, id).run()
                              : update.bind(1, body).bindSealed(2, std::nullopt).bind(3, id).run();
        // The plain body is wiped once bound, whichever way the rewrite goes.
        sodium_memzero(body.data(), body.size());
        if (!done) return db.failed("rewritten");
    }
    if (rc != SQLITE_DONE) return db.failed("rewritten");
    return {};
}

// Intent bodies are sealed with key.seal directly, without padding or packing. Their sealed state
// is an integer flag, not a null column.
Status rewriteIntents(Connection& db, const JournalKey& key, bool toSealed) {
    Statement rows(db.handle(), "SELECT id, body, sealed FROM intent");
    Statement update(db.handle(), "UPDATE intent SET body = ?, sealed = ? WHERE id = ?");
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        const std::int64_t id = rows.integer(0);
        // Same rule as for identities: a row already in the target form stops the rewrite.
        if ((rows.integer(2) != 0) == toSealed) return notAsWritten(db.file());
        std::optional<std::string> body = rows.bytes(1);
        // When unsealing, a body that does not open under its intent's context leaves body empty
        // and stops the rewrite.
        if (!toSealed) body = key.open(*body, intentContext(id));
        if (!body) return notAsWritten(db.file());
        if (!update.bind(1, toSealed ? key.seal(*body, intentContext(id)) : *body)
                 .bind(2, toSealed ? 1 : 0)
                 .bind(3, id)
                 .run())
            return db.failed("rewritten");
    }
    if (rc != SQLITE_DONE) return db.failed("rewritten");
    return {};
}

} // namespace

// Each context names its row's id, and for entries and bulk rows also their plain key columns. A
// value must be opened with the context made from the row's current columns.
std::string profileContext(std::int64_t id) {
    return "quillmark journal 1 profile " + std::to_string(id);
}

std::string entryContext(std::int64_t id, std::int64_t profile, std::int64_t batch, std::int64_t undoes) {
    return "quillmark journal 1 entry " + std::to_string(id) + " profile " + std::to_string(profile) + " batch " +
           std::to_string(batch) + " undoes " + std::to_string(undoes);
}

// The contexts of the earliest sealed form, which Schema's resealEntries and resealIdentities open
// old values with.
std::string oldContext(std::string_view table, std::int64_t row) {
    return "quillmark journal " + std::string(table) + " " + std::to_string(row);
}

std::string bulkContext(std::int64_t first, std::int64_t last, std::int64_t profile, std::int64_t batch) {
    return "quillmark journal 1 bulk " + std::to_string(first) + " last " + std::to_string(last) + " profile " +
           std::to_string(profile) + " batch " + std::to_string(batch);
}

std::string intentContext(std::int64_t id) {
    return "quillmark journal 1 intent " + std::to_string(id);
}

// Opens, unpads and unpacks into `count` fields. Any step failing gives none, which callers report
// as notAsWritten.
std::optional<std::vector<std::string>> openPacked(const JournalKey& key, std::string_view sealed,
                                                   const std::string& context, std::size_t count) {
    std::optional<std::string> opened = key.open(sealed, context);
    if (!opened) return std::nullopt;
    std::optional<std::string> plain = unpadded(std::move(*opened));
    return plain ? unpack(*plain, count) : std::nullopt;
}

// The reverse of openPacked: packs the values, pads them, then seals them.
std::string sealPacked(const JournalKey& key, std::initializer_list<std::string_view> values,
                       const std::string& context) {
    return key.seal(padded(pack(values)), context);
}

// The NUL between the names keeps ("ab", "c") and ("a", "bc") apart.
std::string namesBytes(std::string_view first, std::string_view last) {
    std::string both(first);
    both.push_back('\0');
    both.append(last);
    return both;
}

Status notAsWritten(const std::string& journalFile) {
    return Status::failure(Fault::Unreadable, "the journal " + journalFile +
                                                  " was changed outside Quillmark: an entry is not as it was written");
}

// Matches the slot column written by rewriteIdentities: a tag under the key when sealed, the slot
// itself when plain.
std::int64_t SealedForm::slotKey(std::int32_t slot) const {
    return sealed_ ? key_->tag(slot) : slot;
}

std::int64_t SealedForm::namesKey(std::string_view first, std::string_view last) const {
    return sealed_ ? key_->tag(namesBytes(first, last)) : plainNamesKey(first, last);
}

// Tries each wrapped_key row under the database key. The first that opens to kSize bytes becomes
// key_ in guarded memory, and the opened copy is wiped.
Status SealedForm::unwrapKey(Connection& db) {
    // A key already held is kept, so a second call reads nothing.
    if (key_) return {};
    Statement wraps(db.handle(), "SELECT key FROM wrapped_key");
    int rc;
    while ((rc = wraps.step()) == SQLITE_ROW) {
        // prepareSchema calls this only when form.databaseKey() is set.
        std::optional<std::string> key = databaseKey_->open(wraps.bytes(0), kWrapContext);
        if (key && key->size() == JournalKey::kSize) {
            key_ = JournalKey::make([&](unsigned char* out) {
                std::copy(key->begin(), key->end(), out);
                return true;
            });
            sodium_memzero(key->data(), key->size());
            if (!key_) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
            return {};
        }
    }
    // When the statement did not prepare, the loop found no rows; that is not reported as a read
    // failure, and the checks below decide.
    if (rc != SQLITE_DONE && wraps.ok()) return db.failed("read");
    // A sealed journal whose wraps the database key opens none of can't be read at all.
    if (sealed_)
        return Status::failure(Fault::Refused,
                               "the journal " + db.file() + " is sealed under another passphrase than its database's");
    return {}; // plain rows need no key: sealing them makes a new one
}

// Deleted content is overwritten (secure_delete), so no plain value stays in the file.
Status SealedForm::rewriteRows(Connection& db, bool toSealed) {
    // The first sealing makes a random key and stores it wrapped under the database key before any
    // row is sealed with it.
    if (toSealed && !key_) {
        if (!databaseKey_)
            return Status::failure(Fault::Refused, "the journal " + db.file() + " has no key to be sealed under");
        key_ = JournalKey::random();
        if (!key_) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
        if (!insertWrap(db, *databaseKey_, *key_)) return db.failed("rewritten");
    }
    // Trusted whole only if whole: a sealed journal's totals and each identity's count must match its rows.
    if (!toSealed)
        if (Status whole = checkTotals(db); !whole.ok()) return whole;
    std::map<std::int64_t, std::int64_t> counted;
    {
        // Each identity's entries in entry rows, later compared to or sealed as its entries value.
        Statement q(db.handle(), "SELECT profile, COUNT(*) FROM entry GROUP BY profile");
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            counted[q.integer(0)] = q.integer(1);
        if (rc != SQLITE_DONE) return db.failed("read");
        // A bulk row holds one entry of each identity it covers.
        Statement bulk(db.handle(),
                       "SELECT profile, last - id + 1, (SELECT IFNULL(MAX(id), 0) FROM profile) FROM bulk");
        // A bulk row counts one entry for each identity from `profile` up to `profile` plus count
        // minus one. For example, profile 3, id 10 and last 14 covers profiles 3 to 7. When the
        // largest profile id is 6, then 5 > 6 - 3 + 1 and the row is refused.
        while ((rc = bulk.step()) == SQLITE_ROW) {
            const std::int64_t from = bulk.integer(0), count = bulk.integer(1);
            // Beyond the identities the file has, a row was put there from outside.
            if (from < 1 || count < 1 || count > bulk.integer(2) - from + 1) return notAsWritten(db.file());
            for (std::int64_t p = from; p < from + count; ++p)
                ++counted[p];
        }
        if (rc != SQLITE_DONE) return db.failed("read");
    }
    // Identities go first because they use `counted`. The other tables only depend on their own
    // rows.
    if (Status done = rewriteIdentities(db, *key_, toSealed, counted); !done.ok()) return done;
    if (Status done = rewriteEntries(db, *key_, toSealed); !done.ok()) return done;
    if (Status done = rewriteBulks(db, *key_, toSealed); !done.ok()) return done;
    if (Status done = rewriteIntents(db, *key_, toSealed); !done.ok()) return done;
    // A sealed journal keeps no index of its words in the file.
    if (toSealed)
        if (Status dropped = searchindex::drop(db); !dropped.ok()) return dropped;
    // The totals are cleared here; a sealed journal's are recounted just below, and a plain one
    // keeps none.
    Statement form(db.handle(), "INSERT OR REPLACE INTO form (id, sealed, totals) VALUES (1, ?, NULL)");
    if (!form.bind(1, toSealed ? 1 : 0).run()) return db.failed("rewritten");
    if (toSealed)
        if (Status counted = storeTotals(db, std::nullopt); !counted.ok()) return counted;
    // The form is changed only after every step succeeded, so a failure leaves sealed_ as it was.
    sealed_ = toSealed;
    return {};
}

// Adds a wrap of the journal's key under `next`, making a random key for a plain journal.
// dropOtherWraps can then remove the wraps under the old key.
Status SealedForm::wrapKeyUnder(Connection& db, const JournalKey& next) {
    std::shared_ptr<const JournalKey> key =
        key_ ? key_ : JournalKey::random(); // a plain journal's: wrapped under `next` only
    if (!key) return Status::failure(Fault::Unreadable, "no guarded memory for the journal's key");
    if (!insertWrap(db, next, *key)) return db.failed("written");
    key_ = std::move(key);
    return {};
}

// Keeps the first wrap the database key opens and deletes every other row. Without a database key,
// every row is deleted and key_ is dropped.
Status SealedForm::dropOtherWraps(Connection& db) {
    std::vector<std::int64_t> stale;
    bool kept = false;
    {
        Statement wraps(db.handle(), "SELECT id, key FROM wrapped_key");
        int rc;
        while ((rc = wraps.step()) == SQLITE_ROW) {
            std::optional<std::string> key =
                databaseKey_ ? databaseKey_->open(wraps.bytes(1), kWrapContext) : std::nullopt;
            if (key && !kept)
                kept = true;
            else
                stale.push_back(wraps.integer(0));
            if (key) sodium_memzero(key->data(), key->size());
        }
        if (rc != SQLITE_DONE) return db.failed("read");
    }
    // The deletions and the replacement wrap go in one transaction, so the file is never left
    // without the kept wrap when there is a key to wrap.
    if (Status began = db.begin("written"); !began.ok()) return began;
    Statement drop(db.handle(), "DELETE FROM wrapped_key WHERE id = ?");
    for (std::int64_t id : stale)
        if (!drop.bind(1, id).run()) {
            return db.rollback(db.failed("written"));
        }
    // When no row opened under the database key, the current key is wrapped under it anew.
    if (databaseKey_ && key_ && !kept && !insertWrap(db, *databaseKey_, *key_))
        return db.rollback(db.failed("written"));
    if (Status committed = db.commit("written"); !committed.ok()) return committed;
    if (!databaseKey_) key_.reset();
    return {};
}

// With `add`, the sealed totals grow by it: kept (4, 120) and add (1, 3) give (5, 123). Without
// it, the totals are recounted from the rows. This needs key_.
Status SealedForm::storeTotals(Connection& db, std::optional<Totals> add) {
    std::optional<Totals> totals;
    if (add) {
        Expected<Totals> kept = sealedTotals(db);
        if (!kept.ok()) return kept.status();
        totals = std::pair{kept->first + add->first, kept->second + add->second};
    } else {
        totals = countRows(db);
        if (!totals) return db.failed("read");
    }
    Statement update(db.handle(), "UPDATE form SET totals = ? WHERE id = 1");
    if (!update.bind(1, sealPacked(*key_, {text64(totals->first), text64(totals->second)}, std::string(kTotalsContext)))
             .run())
        return db.failed("written");
    return {};
}

// The totals as sealed in `form`; a value that does not open is a change from outside.
Expected<SealedForm::Totals> SealedForm::sealedTotals(Connection& db) {
    // A missing form row is a read failure. A null or unopenable totals value is notAsWritten.
    Statement q(db.handle(), "SELECT totals FROM form WHERE id = 1");
    if (q.step() != SQLITE_ROW) return db.failed("read");
    std::optional<std::vector<std::string>> v =
        q.isNull(0) ? std::nullopt : openPacked(*key_, q.bytes(0), std::string(kTotalsContext), 2);
    const std::optional<std::int64_t> profiles = v ? number64((*v)[0]) : std::nullopt;
    const std::optional<std::int64_t> entries = v ? number64((*v)[1]) : std::nullopt;
    if (!profiles || !entries) return notAsWritten(db.file());
    return std::pair{*profiles, *entries};
}

// Compares the sealed totals with a fresh count. Any difference in profiles or entries counts as a
// change from outside.
Status SealedForm::checkTotals(Connection& db) {
    Expected<Totals> kept = sealedTotals(db);
    if (!kept.ok()) return kept.status();
    const std::optional<Totals> counted = countRows(db);
    if (!counted) return db.failed("read");
    return *kept == *counted ? Status{} : notAsWritten(db.file());
}

} // namespace qm
