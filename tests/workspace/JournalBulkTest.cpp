// SPDX-License-Identifier: GPL-3.0-or-later
// A large import's entries kept in one bulk row: every reader sees what it sees of entries kept a row each, a
// stop between the intent and its confirmation leaves the journal with the database, a sealed bulk row changed
// from outside is refused, and a journal of the form before it is brought forward.
#include "TestSupport.h"
#include "io/FileIo.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kJournal = "profiles-db.psf.journal";

// The bulk form from `entries` on, for one test; the usual threshold again afterwards.
struct BulkFrom {
    explicit BulkFrom(std::size_t entries) { Journal::setBulkFrom(entries); }
    ~BulkFrom() { Journal::setBulkFrom(Journal::kBulkFrom); }
    BulkFrom(const BulkFrom&) = delete;
    BulkFrom& operator=(const BulkFrom&) = delete;
};

struct Desk {
    test::TempDir dir;
    MemorySettings kept;
    std::unique_ptr<Workspace> w;
    std::time_t now = 1'800'000'000;

    explicit Desk(const char* passphrase = "") {
        reopen();
        if (*passphrase) {
            EXPECT_TRUE(w->seal(passphrase, fastestSealCost()).ok());
        }
    }
    Workspace& reopen(std::string_view passphrase = {}) {
        if (w) kept = dynamic_cast<MemorySettings&>(w->settings());
        w.reset();
        w = std::make_unique<Workspace>(std::make_unique<MemorySettings>(kept));
        w->setClock([this] { return ++now; });
        w->open();
        if (!passphrase.empty()) {
            EXPECT_TRUE(w->unlock(passphrase).ok());
            w->open();
        }
        return *w;
    }
    std::int32_t slotOf(std::string_view first, std::string_view last) const {
        const std::optional<std::int32_t> slot = findByNames(w->table(), first, last);
        EXPECT_TRUE(slot) << first << ' ' << last;
        return slot.value_or(0);
    }
};

ContactCard card(std::string first, std::string last, std::string uid = {}, std::string rest = {}) {
    ContactCard c;
    c.where = "card";
    c.firstNames = std::move(first);
    c.lastName = std::move(last);
    c.uid = std::move(uid);
    c.rest = std::move(rest);
    return c;
}

ContactFile fourCards() {
    ContactFile file;
    file.cards = {card("Ann", "Lee", "uid-ann", "Telephone: 1"), card("Bob", "Roe", "uid-bob"), card("Cy", "Poe"),
                  card("Di", "Fox", "uid-di")};
    return file;
}

std::string line(const JournalEntry& e) {
    return std::to_string(e.id) + " " + e.time + " " + std::string(kindName(e.kind)) + " " + e.what + " [" + e.before +
           "] [" + e.after + "] [" + e.note + "] batch " + std::to_string(e.batch) + " undoes " +
           std::to_string(e.undoes) + (e.damaged ? " damaged" : "");
}

Lines historyOf(Workspace& w, std::int32_t slot) {
    w.select(slot);
    Expected<std::vector<JournalEntry>> e = w.journalOfCurrent();
    if (!e.ok()) return {"refused: " + e.message()};
    Lines out;
    for (const JournalEntry& x : *e)
        out.push_back(line(x));
    return out;
}

std::int64_t count(const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(kJournal, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::int64_t*>(out) = values[0] ? std::stoll(values[0]) : 0;
                return 0;
            },
            &n, nullptr);
    sqlite3_close(db);
    return n;
}

int exec(const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(kJournal, &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// What every reader of entries says, after an import and the changes a user makes on it: each profile's history,
// the search (words of added, deleted and noted entries), the deleted profiles, the marks that tell a card seen
// before, and the newest import with its entries.
Lines everyReader(Desk& d) {
    Workspace& w = *d.w;
    Lines out;
    for (std::int32_t slot = 0; slot < w.table().capacity(); ++slot) {
        if (w.table().isFreeSlot(slot)) continue;
        out.push_back("history of slot " + std::to_string(slot));
        for (const std::string& l : historyOf(w, slot))
            out.push_back("  " + l);
    }
    for (const char* query : {"added", "import", "sailing", "deleted"}) {
        SearchOptions all;
        all.all = true;
        Expected<std::vector<SearchHit>> hits = w.search(query, all);
        if (!hits.ok()) {
            out.push_back(std::string("search refused: ") + hits.message());
            continue;
        }
        for (const SearchHit& h : *hits)
            out.push_back(std::string("search ") + query + ": " + std::to_string(h.entry) + " " + std::string(h.kind) +
                          " " + h.what + " " + h.firstNames + " " + h.lastName + (h.deleted ? " deleted" : "") + " " +
                          h.snippet);
    }
    // The brief reads a history itself, back to its meetings; due reads every history's newest meeting.
    for (std::int32_t slot = 0; slot < w.table().capacity(); ++slot) {
        if (w.table().isFreeSlot(slot)) continue;
        Expected<Brief> brief = w.brief(slot, 3);
        if (!brief.ok()) {
            out.push_back("brief refused: " + brief.message());
            continue;
        }
        for (const BriefSection& section : briefSections(*brief))
            for (const std::string& l : section.lines)
                out.push_back("brief " + std::to_string(slot) + ": " + l);
    }
    if (Expected<std::vector<DueProfile>> due = w.due(0); due.ok())
        for (const DueProfile& p : *due)
            out.push_back("due " + p.firstNames + " " + p.lastName + (p.days ? " met" : " never"));
    else
        out.push_back("due refused: " + due.message());
    Expected<std::vector<JournalEntry>> deleted = w.deletedProfiles();
    if (deleted.ok())
        for (const JournalEntry& e : *deleted)
            out.push_back("deleted " + e.firstNames + " " + e.lastName + " " + line(e));
    Expected<ImportPlan> again = w.planImport(fourCards(), false);
    if (again.ok())
        for (const CardPlan& c : again->cards)
            out.push_back("again: " + std::string(actionName(c.action)) + " " + c.name + " " + c.why);
    Expected<ImportSummary> last = w.lastImport();
    if (last.ok())
        out.push_back("last import " + std::to_string(last->batch) + " " + last->time + " added " +
                      std::to_string(last->added));
    return out;
}

// An import of four cards before and after a profile of its own, then a note on one imported entry, a score and
// an imported profile's add taken back (its deletion names the import's batch).
Lines importAndUse(std::size_t bulkFrom, const char* passphrase, bool reopen = true) {
    BulkFrom from(bulkFrom);
    Desk d(passphrase);
    EXPECT_TRUE(d.w->addProfile("Eve", "Stone").ok());
    EXPECT_TRUE(d.w->save().ok());
    EXPECT_TRUE(d.w->importCards(fourCards(), {}).ok());
    EXPECT_TRUE(d.w->journalStatus().ok()) << d.w->journalStatus().message();
    const bool bulk = bulkFrom != 0;
    EXPECT_EQ(count("SELECT COUNT(*) FROM bulk"), bulk ? 1 : 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry"), bulk ? 1 : 5);
    d.w->select(d.slotOf("Bob", "Roe"));
    const std::vector<JournalEntry> bob = *d.w->journalOfCurrent();
    EXPECT_TRUE(d.w->setNote(bob.front().id, "talked of sailing").ok());
    d.w->select(d.slotOf("Cy", "Poe"));
    d.w->score(&ProfileRecord::awayScore);
    EXPECT_TRUE(d.w->save().ok());
    d.w->select(d.slotOf("Di", "Fox"));
    EXPECT_TRUE(d.w->undoLastChange().ok());
    if (reopen) d.reopen(passphrase);
    return everyReader(d);
}

} // namespace

TEST(JournalBulk, EveryReaderSeesTheEntriesOfABulkRowAsRowsOfTheirOwn) {
    for (const char* passphrase : {"", "sesame"}) {
        SCOPED_TRACE(*passphrase ? "sealed" : "plain");
        const Lines rows = importAndUse(0, passphrase);
        const Lines bulk = importAndUse(3, passphrase);
        EXPECT_EQ(bulk, rows);
        // The readers were asked something: every profile's history, a hit of each search, the deletion.
        EXPECT_GE(rows.size(), 20u);
        EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                               [](const std::string& l) { return l.find("sailing") != std::string::npos; }),
                  rows.end());
    }
}

TEST(JournalBulk, ABulkImportIsTakenBackWholeAndItsHistoryStays) {
    for (const char* passphrase : {"", "sesame"}) {
        SCOPED_TRACE(*passphrase ? "sealed" : "plain");
        BulkFrom from(3);
        Desk d(passphrase);
        ASSERT_TRUE(d.w->importCards(fourCards(), {}).ok());
        ASSERT_EQ(count("SELECT COUNT(*) FROM bulk"), 1);
        ChangeResult undone = d.w->undoImport();
        ASSERT_TRUE(undone.ok()) << undone.refused.message();
        EXPECT_EQ(d.w->table().usedCount(), 0);
        Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
        ASSERT_TRUE(deleted.ok()) << deleted.message();
        EXPECT_EQ(deleted->size(), 4u);
        EXPECT_EQ(d.w->lastImport()->batch, 0) << "nothing left to take back";
        // A profile brought back goes on with its history, its add in the bulk row.
        ASSERT_TRUE(d.w->restoreProfile(deleted->back().id).ok());
        const Lines history = historyOf(*d.w, d.w->currentIndex());
        ASSERT_EQ(history.size(), 3u) << ::testing::PrintToString(history);
        EXPECT_NE(history[2].find("added import"), std::string::npos) << history[2];
    }
}

// A plain journal's bulk row sealed with its database, and unsealed again: the histories it holds stay whole.
TEST(JournalBulk, ABulkRowIsSealedAndUnsealedWithItsJournal) {
    BulkFrom from(3);
    Desk d;
    ASSERT_TRUE(d.w->importCards(fourCards(), {}).ok());
    const std::int32_t bob = d.slotOf("Bob", "Roe");
    const Lines plain = historyOf(*d.w, bob);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM bulk WHERE sealed IS NOT NULL AND body = x''"), 1);
    d.reopen("sesame");
    EXPECT_EQ(historyOf(*d.w, bob), plain);
    ASSERT_TRUE(d.w->unseal().ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM bulk WHERE sealed IS NULL"), 1);
    d.reopen();
    EXPECT_EQ(historyOf(*d.w, bob), plain);
}

// The import's save stopped at each of its writes (the database's write comes between the journal's intent and
// its confirmation): once opened again, each profile the database holds has its add and the journal no other.
TEST(JournalBulk, AStopBetweenTheIntentAndItsConfirmationLeavesTheJournalWithTheDatabase) {
    BulkFrom from(3);
    int stops = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("stopped at write " + std::to_string(n));
        Desk d;
        const pid_t child = ::fork();
        if (child == 0) {
            static int left = 0;
            left = n;
            setAfterDurableWrite([] {
                if (--left == 0) ::_exit(42);
            });
            (void)d.w->importCards(fourCards(), {});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool stopped = WIFEXITED(status) && WEXITSTATUS(status) == 42;
        d.reopen();
        const std::int32_t held = d.w->table().usedCount();
        EXPECT_TRUE(held == 0 || held == 4) << held;
        for (std::int32_t slot = 0; slot < held; ++slot) {
            const Lines history = historyOf(*d.w, slot);
            ASSERT_EQ(history.size(), 1u) << ::testing::PrintToString(history);
            EXPECT_NE(history[0].find("added import"), std::string::npos) << history[0];
        }
        EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM entry) + (SELECT IFNULL(SUM(last - id + 1), 0) FROM bulk)"),
                  held);
        stops += stopped;
        if (!stopped) break;
    }
    EXPECT_GE(stops, 1);
}

// A sealed journal's bulk row changed, moved or taken out from outside: the histories it holds are refused, not
// shown, and the journal is not unsealed on its word.
TEST(JournalBulk, ASealedBulkRowChangedFromOutsideIsRefused) {
    BulkFrom from(3);
    for (const char* sql : {"UPDATE bulk SET sealed = zeroblob(length(sealed))", "UPDATE bulk SET last = last - 1",
                            "UPDATE bulk SET profile = profile + 1", "UPDATE bulk SET batch = batch + 1",
                            "UPDATE bulk SET body = x'00', sealed = NULL", "DELETE FROM bulk"}) {
        SCOPED_TRACE(sql);
        Desk d("sesame");
        ASSERT_TRUE(d.w->importCards(fourCards(), {}).ok());
        const std::int32_t ann = d.slotOf("Ann", "Lee");
        ASSERT_EQ(historyOf(*d.w, ann).size(), 1u);
        d.w.reset();
        ASSERT_EQ(exec(sql), SQLITE_OK);
        d.reopen("sesame");
        const Lines history = historyOf(*d.w, ann);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_NE(history[0].find("changed outside Quillmark"), std::string::npos) << history[0];
        EXPECT_FALSE(d.w->unseal().ok());
    }
}

// A journal of form 4 (no bulk table) opens with its history, is brought to this form, and takes a bulk import.
TEST(JournalBulk, AJournalOfTheFormBeforeIsBroughtForward) {
    BulkFrom from(3);
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Eve", "Stone").ok());
    ASSERT_TRUE(d.w->save().ok());
    d.w.reset();
    ASSERT_EQ(exec("DROP TABLE bulk; PRAGMA user_version = 4"), SQLITE_OK);
    d.reopen();
    const Lines eve = historyOf(*d.w, 0);
    ASSERT_EQ(eve.size(), 1u);
    EXPECT_NE(eve[0].find(" added "), std::string::npos) << eve[0];
    EXPECT_EQ(count("PRAGMA user_version"), Journal::kVersion);
    ASSERT_TRUE(d.w->importCards(fourCards(), {}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM bulk"), 1);
    EXPECT_EQ(historyOf(*d.w, d.slotOf("Di", "Fox")).size(), 1u);
}
