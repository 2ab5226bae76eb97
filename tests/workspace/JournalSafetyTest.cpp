// SPDX-License-Identifier: GPL-3.0-or-later
// The journal when things go wrong: a file at its path that cannot take entries, one changed from outside,
// fields out of form, earlier forms, permissions and links.
#include "TestSupport.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJournal = "profiles-db.psf.journal";
constexpr const char* kPending = "profiles-db.psf.journal-pending";

struct Desk {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;

    MemorySettings kept;

    Desk() { reopen(); }
    // Ends the workspace (its settings kept for the next one), so that the files can be changed from outside.
    void close() {
        kept = *settings;
        settings = &kept;
        w.reset();
    }
    Workspace& reopen(std::string_view passphrase = {}) {
        auto s = std::make_unique<MemorySettings>(settings ? *settings : MemorySettings());
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        w->database().setLockWait(std::chrono::milliseconds(200));
        w->open();
        if (!passphrase.empty()) {
            EXPECT_TRUE(w->unlock(passphrase).ok());
            w->open();
        }
        return *w;
    }
    std::vector<std::string> history(std::int32_t slot = 0) {
        w->select(slot);
        Expected<std::vector<JournalEntry>> e = w->journalOfCurrent();
        EXPECT_TRUE(e.ok()) << e.message();
        std::vector<std::string> out;
        if (e.ok())
            for (const JournalEntry& x : *e)
                out.push_back(std::string(kindName(x.kind)) + (x.what.empty() ? "" : " " + x.what));
        return out;
    }
};

int exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(file.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// What is at a path, to tell that a failure left it as it was.
std::string snapshot(const std::string& path) {
    switch (fileKindOf(path)) {
    case FileKind::Regular:
        return "file:" + test::readFile(path);
    case FileKind::Folder:
        return "folder";
    case FileKind::Other:
        return "other";
    case FileKind::Link:
        return "link";
    case FileKind::Missing:
        return "missing";
    }
    return "";
}

// A way the journal cannot take entries, made and then mended.
struct Failure {
    const char* name;
    std::function<void()> make;
    std::function<void()> mend; // afterwards the journal can be written again
    bool journalKept;           // the journal (and its history) is still there once mended
};

struct Hold {
    sqlite3* db = nullptr;
};

std::vector<Failure> failures(Hold& hold) {
    auto removeIt = [] { fs::remove_all(kJournal); };
    return {
        {"held by another process",
         [&hold] {
             sqlite3_open(kJournal, &hold.db);
             sqlite3_exec(hold.db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
         },
         [&hold] {
             sqlite3_exec(hold.db, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(hold.db);
             hold.db = nullptr;
         },
         true},
        {"full disk",
         [] {
             // The journal's file may not grow: its writes fail as on a full disk, small files still fit.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{2048, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         true},
        {"random bytes", [] { test::writeFile(kJournal, std::string(4096, '\x5A') + "not a journal"); }, removeIt,
         false},
        {"cut off",
         [] {
             const std::string whole = test::readFile(kJournal);
             test::writeFile(kJournal, whole.substr(0, whole.size() / 2));
         },
         removeIt, false},
        {"FIFO",
         [] {
             fs::remove(kJournal);
             ::mkfifo(kJournal, 0600);
         },
         removeIt, false},
        {"folder",
         [] {
             fs::remove(kJournal);
             fs::create_directory(kJournal);
             test::writeFile(std::string(kJournal) + "/inside", "x");
         },
         removeIt, false},
        {"another program's SQLite file",
         [] {
             fs::remove(kJournal);
             exec(kJournal,
                  "CREATE TABLE invoice (id INTEGER PRIMARY KEY, total REAL); INSERT INTO invoice VALUES (1, 9.5)");
         },
         removeIt, false},
    };
}

} // namespace

// Each way the journal can fail, with each command that writes it: the failure is told with the journal's
// name, the file at its path is left as it was, the database keeps the change (or, for a key change, is not
// changed at all), and once the journal can be written again the history has every change.
TEST(JournalSafety, EveryFailureIsToldAndNoChangeGoesMissing) {
    Hold hold;
    for (const char* op : {"score", "note", "import", "delete", "seal", "unseal"}) {
        for (const Failure& f : failures(hold)) {
            SCOPED_TRACE(std::string(op) + " with a journal " + f.name);
            Desk d;
            ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
            ASSERT_TRUE(d.w->addProfile("Bob", "Stone").ok());
            ASSERT_TRUE(d.w->save().ok());
            if (std::string(op) == "unseal") {
                ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
                d.reopen("sesame");
            }
            d.w->select(0);
            const std::string database = test::readFile("profiles-db.psf");

            f.make();
            const std::string before = snapshot(kJournal);
            Status told;
            std::vector<std::string> expected; // what the history of slot 0 gains
            bool keyChange = false;
            if (std::string(op) == "score") {
                d.w->score(&ProfileRecord::awayScore);
                SaveResult saved = d.w->save();
                EXPECT_TRUE(saved.ok());
                told = saved.journal;
                expected = {"scored awayScore"};
            } else if (std::string(op) == "note") {
                told = d.w->addNote("seen at the market");
            } else if (std::string(op) == "import") {
                ASSERT_TRUE(d.w->addProfile(test::named("Cleo", "Marsh")).ok());
                SaveResult saved = d.w->save();
                EXPECT_TRUE(saved.ok());
                told = saved.journal;
            } else if (std::string(op) == "delete") {
                d.w->deleteProfile(1);
                SaveResult saved = d.w->save();
                EXPECT_TRUE(saved.ok());
                told = saved.journal;
            } else {
                keyChange = true;
                SaveResult saved = std::string(op) == "seal" ? d.w->seal("sesame", fastestSealCost()) : d.w->unseal();
                told = saved.status;
            }
            const bool leftAsItWas = snapshot(kJournal) == before;
            f.mend();
            EXPECT_FALSE(told.ok()) << "the failure is told";
            EXPECT_NE(told.message().find(kJournal), std::string::npos) << told.message();
            if (!f.journalKept) {
                EXPECT_TRUE(leftAsItWas) << "the file at the journal's path is left as it was";
            }
            if (keyChange) {
                EXPECT_EQ(test::readFile("profiles-db.psf"), database) << "the key is not changed";
            } else if (std::string(op) != "note") {
                EXPECT_NE(test::readFile("profiles-db.psf"), database) << "the database keeps the change";
            }

            if (!f.journalKept) fs::remove_all(kJournal);
            const std::string passphrase = std::string(op) == "unseal" ? "sesame" : "";
            d.reopen(passphrase);
            std::vector<std::string> history = d.history(0);
            for (const std::string& entry : expected)
                EXPECT_EQ(std::count(history.begin(), history.end(), entry), 1) << entry;
            if (f.journalKept) {
                EXPECT_EQ(history.back(), "added") << "the history before the failure stays";
            }
            if (std::string(op) == "import") {
                EXPECT_EQ(d.history(2), (std::vector<std::string>{"added"}));
            }
            if (std::string(op) == "delete") {
                d.w->select(1);
                EXPECT_TRUE(isFree(d.w->currentProfile()));
            }
            EXPECT_FALSE(fs::exists(kPending)) << "the waiting entries were written, once";
        }
    }
}

// The entries that waited are written once, even when a stop comes after they were written and before their
// file was removed.
TEST(JournalSafety, WaitingEntriesAreWrittenOnce) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(d.w->save().ok());
    fs::rename(kJournal, "aside");
    fs::create_directory(kJournal);
    d.w->select(0);
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_FALSE(d.w->save().journal.ok());
    fs::remove(kJournal);
    fs::rename("aside", kJournal);
    fs::copy_file(kPending, "pending-copy");
    d.reopen();
    EXPECT_EQ(d.history(), (std::vector<std::string>{"scored visualScore", "added"}));
    fs::rename("pending-copy", kPending); // as if the stop came before the file was removed
    d.reopen();
    EXPECT_EQ(d.history(), (std::vector<std::string>{"scored visualScore", "added"}));
    EXPECT_FALSE(fs::exists(kPending));
}

namespace {

// A sealed journal with Ann's history: added, three scores (the last one undone) and a note.
void sealedHistory(Desk& d) {
    ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
    d.w->select(0);
    for (int i = 0; i < 3; ++i)
        d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("seen at the market").ok());
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    ASSERT_TRUE(d.w->undoLastChange().ok());
    d.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(d.w->save().ok());
}

} // namespace

// Rows of a sealed journal put in, copied, swapped, edited or taken out from outside: the history is refused
// as changed, never shown, and Undo does not act on it.
TEST(JournalSafety, ASealedJournalCannotBeForged) {
    Desk d;
    sealedHistory(d);
    ASSERT_EQ(d.history().size(), 7u);
    d.close();
    fs::copy_file(kJournal, "original.journal");
    const std::string database = test::readFile("profiles-db.psf");
    struct Case {
        const char* change;
        const char* sql;
    };
    for (const Case& c : {
             Case{"a plain row put in",
                  "INSERT INTO entry (profile, time, kind, what, before, after, note, batch, undoes) SELECT profile, "
                  "'2027-01-01T00:00:00+00:00', 'scored', 'visualScore', '0', '1000000', '', 99, 0 FROM entry LIMIT 1"},
             Case{"a row copied", "INSERT INTO entry SELECT 99, profile, time, kind, what, before, after, note, batch, "
                                  "undoes, sealed FROM entry WHERE id = 2"},
             Case{"two rows swapped",
                  "UPDATE entry SET sealed = CASE id WHEN 2 THEN (SELECT sealed FROM entry WHERE id = 3) "
                  "ELSE (SELECT sealed FROM entry WHERE id = 2) END WHERE id IN (2, 3)"},
             Case{"a row taken out", "DELETE FROM entry WHERE id = 3"},
             Case{"the newest row taken out", "DELETE FROM entry WHERE id = (SELECT MAX(id) FROM entry)"},
             Case{"a row moved to another batch", "UPDATE entry SET batch = batch + 1 WHERE id = 3"},
             Case{"an undo pointed elsewhere", "UPDATE entry SET undoes = 2 WHERE undoes <> 0"},
             Case{"a row's seal made plain", "UPDATE entry SET sealed = NULL, time = '2027-01-01T00:00:00+00:00', "
                                             "kind = 'note' WHERE id = 2"},
             Case{"the profile ended", "UPDATE profile SET ended = 1"},
             Case{"an entry of another kind's length", "UPDATE entry SET sealed = substr(sealed, 1, 200) WHERE id = 2"},
         }) {
        SCOPED_TRACE(c.change);
        fs::copy_file("original.journal", kJournal, fs::copy_options::overwrite_existing);
        ASSERT_EQ(exec(kJournal, c.sql), SQLITE_OK);
        d.reopen("sesame");
        d.w->select(0);
        Expected<std::vector<JournalEntry>> e = d.w->journalOfCurrent();
        if (e.ok()) {
            ADD_FAILURE() << "shown: " << e->size() << " entries";
        } else {
            EXPECT_NE(e.message().find("changed outside Quillmark"), std::string::npos) << e.message();
        }
        EXPECT_FALSE(d.w->undoLastChange().ok());
        EXPECT_EQ(test::readFile("profiles-db.psf"), database) << "Undo wrote nothing";
        // Unsealing would make the forged history plain, that is trusted: it is refused, the key kept.
        EXPECT_FALSE(d.w->unseal().ok());
        EXPECT_EQ(test::readFile("profiles-db.psf"), database);
        d.close();
    }
    // A profile taken out with all its entries leaves no row to tell it: the profile shows no history, but
    // the journal's sealed totals refuse to unseal it, and a score is told when its history lost a row.
    for (const char* sql : {"DELETE FROM entry; DELETE FROM profile", "DELETE FROM entry WHERE id = 1"}) {
        SCOPED_TRACE(sql);
        fs::copy_file("original.journal", kJournal, fs::copy_options::overwrite_existing);
        test::writeFile("profiles-db.psf", database); // the score of the case before is saved in it
        ASSERT_EQ(exec(kJournal, sql), SQLITE_OK);
        d.reopen("sesame");
        d.w->select(0);
        EXPECT_FALSE(d.w->unseal().ok());
        d.w->score(&ProfileRecord::awayScore);
        SaveResult saved = d.w->save();
        EXPECT_TRUE(saved.ok());
        if (std::string(sql).starts_with("DELETE FROM entry WHERE")) {
            EXPECT_FALSE(saved.journal.ok()) << "the score is not added to a history that lost a row unnoticed";
        }
        d.close();
    }
}

// A sealed value's length tells nothing of what it holds: every entry's is one of a few sizes.
TEST(JournalSafety, SealedValuesArePaddedToAFewSizes) {
    Desk d;
    sealedHistory(d);
    ASSERT_TRUE(d.w->addNote(std::string(200, 'n')).ok());
    ASSERT_TRUE(d.w->addNote("x").ok());
    d.close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(kJournal, &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT DISTINCT length(sealed) FROM entry", -1, &q, nullptr), SQLITE_OK);
    std::vector<int> sizes;
    while (sqlite3_step(q) == SQLITE_ROW)
        sizes.push_back(sqlite3_column_int(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    EXPECT_EQ(sizes, std::vector<int>{256 + 40}) << "scores, undo, notes short and long: one size";
}

// Fields out of form, as another program or a damaged file may leave them: each entry is read, marked
// damaged where a field is not as the journal writes it, and Undo does not act on the history.
TEST(JournalSafety, EveryStoredFieldIsCheckedWhenRead) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
    d.w->select(0);
    d.w->score(&ProfileRecord::visualScore);
    ASSERT_TRUE(d.w->save().ok());
    d.close();
    fs::copy_file(kJournal, "original.journal");
    fs::copy_file("profiles-db.psf", "original.psf"); // an Undo below changes it
    struct Case {
        const char* field;
        const char* set;
        bool damaged;
    };
    for (const Case& c : {
             Case{"a time shorter than a date", "time = '2027-01'", true},
             Case{"an empty time", "time = ''", true},
             Case{"a time of words", "time = 'yesterday at noon, roughly.'", true},
             Case{"an oversized time", "time = hex(zeroblob(100000))", true},
             Case{"an unknown kind", "kind = 'stolen'", true},
             Case{"a counter that is none", "what = 'wealthScore'", true},
             Case{"a count of words", "before = 'many'", true},
             Case{"a count out of range", "after = '99999999999999'", true},
             Case{"a negative count", "after = '-4'", true},
             Case{"an oversized note", "note = zeroblob(1000000)", true},
             Case{"a time that never was", "time = '2026-13-45T99:99:99+25:00'", true},
             Case{"the 30th of February", "time = '2026-02-30T10:00:00+01:00'", true},
             Case{"the 29th of February of a common year", "time = '2027-02-29T10:00:00+01:00'", true},
             Case{"the 29th of February of a leap year", "time = '2028-02-29T10:00:00+01:00'", false},
             Case{"a count with a sign", "after = '+1'", true},
             Case{"a count with a leading zero", "after = '01'", true},
             Case{"a score that undoes", "undoes = 7", true},
             Case{"a batch below one", "batch = -7", true},
             Case{"a note of any bytes", "note = x'00ff1b5b33316d'", false},
             Case{"a deletion keeping a record not as written",
                  "kind = 'deleted', what = '', before = 'Ann Lee ', after = ''", true},
             Case{"a restore naming no deletion", "kind = 'restored', what = '', before = '', after = ''", true},
             Case{"a restore naming its deletion", "kind = 'restored', what = '', before = '', after = '', undoes = 7",
                  false},
         }) {
        SCOPED_TRACE(c.field);
        fs::copy_file("original.journal", kJournal, fs::copy_options::overwrite_existing);
        fs::copy_file("original.psf", "profiles-db.psf", fs::copy_options::overwrite_existing);
        ASSERT_EQ(exec(kJournal, std::string("UPDATE entry SET ") + c.set + " WHERE kind = 'scored'"), SQLITE_OK);
        d.reopen();
        d.w->select(0);
        Expected<std::vector<JournalEntry>> e = d.w->journalOfCurrent();
        ASSERT_TRUE(e.ok()) << e.message();
        ASSERT_EQ(e->size(), 2u);
        EXPECT_EQ((*e)[0].damaged, c.damaged);
        EXPECT_FALSE((*e)[1].damaged) << "the entry beside it is read as it is";
        EXPECT_EQ(d.w->undoLastChange().ok(), !c.damaged);
        d.close();
    }
}

// Whatever the umask, the journal and every file beside it are its owner's only; a link planted at any of
// their names is never followed, and what it points to is never created.
TEST(JournalSafety, PrivateFilesAndNoLinkFollowed) {
    const mode_t previous = ::umask(022);
    {
        Desk d;
        ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
        d.w->select(0);
        ASSERT_TRUE(d.w->save().ok());
        for (const std::string& name : {std::string(kJournal), std::string("profiles-db.psf")}) {
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        // One loosened from outside is made private again at its next use.
        d.close();
        fs::permissions(kJournal, fs::perms(0666));
        d.reopen();
        d.w->select(0);
        ASSERT_TRUE(d.w->journalOfCurrent().ok());
        EXPECT_EQ(fs::status(kJournal).permissions() & fs::perms::all, fs::perms(0600));
        // Entries that wait, with the journal out of the way.
        fs::rename(kJournal, "aside");
        fs::create_directory(kJournal);
        d.w->score(&ProfileRecord::awayScore);
        ASSERT_FALSE(d.w->save().journal.ok());
        struct stat st {};
        ASSERT_EQ(::stat(kPending, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        fs::remove(kJournal);
        fs::rename("aside", kJournal);

        // A rollback journal SQLite makes beside it takes the journal's permissions: held open, it shows.
        sqlite3* hold = nullptr;
        ASSERT_EQ(sqlite3_open(kJournal, &hold), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(hold, "BEGIN IMMEDIATE; INSERT INTO merged VALUES (x'00')", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(::stat((std::string(kJournal) + "-journal").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        sqlite3_exec(hold, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(hold);
    }
    for (const char* at : {kJournal, kPending}) {
        SCOPED_TRACE(std::string("a link at ") + at);
        Desk d;
        ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
        d.w->select(0);
        if (std::string(at) == kPending) {
            ASSERT_TRUE(d.w->save().ok());
            fs::rename(kJournal, "aside");
            fs::create_directory(kJournal);
            d.w->score(&ProfileRecord::awayScore);
        }
        fs::create_symlink("elsewhere", at);
        // With a link at the journal's name the entries wait in the pending file; with the journal out of the
        // way and a link at the pending file's name they have nowhere to go, so nothing is saved.
        SaveResult saved = d.w->save();
        const bool atJournal = std::string(at) == kJournal;
        EXPECT_EQ(saved.ok(), atJournal);
        const std::string told = atJournal ? saved.journal.message() : saved.status.message();
        EXPECT_NE(told.find(at), std::string::npos) << told;
        EXPECT_FALSE(fs::exists("elsewhere")) << "nothing is created through the link";
        EXPECT_TRUE(fs::is_symlink(at));
    }
    ::umask(previous);
}

namespace {
void copyFixture(const std::string& name) {
    const fs::path data = fs::path(QM_TEST_DATA) / "journal-v0";
    fs::copy_file(data / (name + ".psf"), "profiles-db.psf");
    fs::copy_file(data / (name + ".psf.journal"), kJournal);
    fs::permissions(kJournal, fs::perms(0644));
}
int pragma(const char* name) {
    sqlite3* db = nullptr;
    sqlite3_open(kJournal, &db);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + name).c_str(), -1, &q, nullptr);
    const int value = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return value;
}
} // namespace

// Journals written before the journal had a form of its own (kept as they were written): each is brought to
// this form at its first use, with its whole history, and is private afterwards.
TEST(JournalSafety, EarlierFormsAreBroughtUpToDate) {
    struct Case {
        const char* fixture;
        const char* passphrase;
        std::vector<std::string> history;
    };
    for (const Case& c : {
             Case{"plain", "", {"note", "scored visualScore", "scored awayScore", "added"}},
             Case{"plain-before-sealing", "", {"note", "scored visualScore", "scored awayScore", "added"}},
             Case{"sealed-sesame", "sesame", {"scored visualScore", "note", "scored awayScore", "added"}},
         }) {
        SCOPED_TRACE(c.fixture);
        test::TempDir dir;
        copyFixture(c.fixture);
        MemorySettings settings;
        Workspace w(std::make_unique<MemorySettings>(settings));
        w.open();
        if (*c.passphrase) {
            ASSERT_TRUE(w.unlock(c.passphrase).ok());
            w.open();
        }
        w.select(0);
        Expected<std::vector<JournalEntry>> e = w.journalOfCurrent();
        ASSERT_TRUE(e.ok()) << e.message();
        std::vector<std::string> history;
        for (const JournalEntry& x : *e)
            history.push_back(std::string(kindName(x.kind)) + (x.what.empty() ? "" : " " + x.what));
        EXPECT_EQ(history, c.history);
        // Its search index is made at the first search, of the whole history.
        for (const char* word : {"added", "note", "visual"}) {
            Expected<std::vector<SearchHit>> found = w.search(word);
            ASSERT_TRUE(found.ok()) << found.message();
            EXPECT_EQ(found->size(), 1u) << word;
        }
        EXPECT_EQ(pragma("user_version"), Journal::kVersion);
        EXPECT_EQ(pragma("application_id"), 0x514D4A4C);
        EXPECT_EQ(fs::status(kJournal).permissions() & fs::perms::all, fs::perms(0600));
        // And it goes on as a journal of this form.
        w.score(&ProfileRecord::feelerScore);
        ASSERT_TRUE(w.save().ok());
        ASSERT_TRUE(w.save().journal.ok());
        ASSERT_TRUE(w.undoLastChange().ok());
        EXPECT_EQ(w.journalOfCurrent()->size(), c.history.size() + 2);
    }
}

// A journal of a later form than this program knows, or a file whose header does not say it is a journal of
// a form it knows, is refused and left exactly as it is.
TEST(JournalSafety, AnUnknownFormIsRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::string sql; // run on a journal of this form, or on a new file when `fresh`
        bool fresh;
        const char* says;
    };
    const std::string later = "PRAGMA user_version = " + std::to_string(Journal::kVersion + 1);
    for (const Case& c : {
             Case{"a later form", later, false, "newer Quillmark"},
             Case{"a form below the first", "PRAGMA user_version = -1", false, "not a Quillmark journal"},
             Case{"a trigger put in",
                  "CREATE TRIGGER t AFTER INSERT ON entry BEGIN DELETE FROM entry WHERE id = new.id; END", false,
                  "not a Quillmark journal"},
             Case{"a form without the journal's id", "PRAGMA application_id = 0", false, "not a Quillmark journal"},
             Case{"another program's later form", "CREATE TABLE t (x); PRAGMA user_version = 5", true,
                  "not a Quillmark journal"},
             Case{"another program's file with only a view", "CREATE VIEW v AS SELECT 1", true,
                  "not a Quillmark journal"},
         }) {
        SCOPED_TRACE(c.what);
        Desk d;
        ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
        d.w->select(0);
        ASSERT_TRUE(d.w->save().ok());
        d.close();
        if (c.fresh) fs::remove(kJournal);
        ASSERT_EQ(exec(kJournal, c.sql), SQLITE_OK);
        const std::string before = test::readFile(kJournal);
        d.reopen();
        d.w->select(0);
        Expected<std::vector<JournalEntry>> e = d.w->journalOfCurrent();
        EXPECT_FALSE(e.ok());
        EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
        d.w->score(&ProfileRecord::awayScore);
        SaveResult saved = d.w->save();
        EXPECT_TRUE(saved.ok());
        EXPECT_NE(saved.journal.message().find(c.says), std::string::npos) << saved.journal.message();
        EXPECT_FALSE(d.w->unseal().ok());
        d.close();
        EXPECT_TRUE(test::readFile(kJournal) == before);
    }
}

// Sealing and unsealing killed at any moment: the database opens (with the passphrase when it is sealed), its
// journal opens with it, and no part of the history is lost.
TEST(JournalSafety, AKeyChangeKilledAtAnyMomentLeavesBothReadable) {
    test::TempDir dir;
    MemorySettings settings;
    {
        Workspace w(std::make_unique<MemorySettings>(settings));
        w.open();
        ASSERT_TRUE(w.addProfile("Ann", "Lee").ok());
        ASSERT_TRUE(w.save().ok());
    }
    std::mt19937 rng(11);
    std::size_t seen = 0;
    for (int kill = 0; kill < 40; ++kill) {
        std::unique_ptr<Workspace> worker;
        ASSERT_TRUE(test::killWhileItWorks(rng, 20000, [&] {
            if (!worker) {
                worker = std::make_unique<Workspace>(std::make_unique<MemorySettings>(settings));
                if (worker->open().sealed) {
                    (void)worker->unlock("sesame");
                    worker->open();
                }
                worker->select(0);
            }
            worker->score(&ProfileRecord::awayScore);
            (void)worker->save();
            (void)(worker->database().sealKey() ? worker->unseal() : worker->seal("sesame", fastestSealCost()));
        }));

        Workspace w(std::make_unique<MemorySettings>(settings));
        if (w.open().sealed) {
            ASSERT_TRUE(w.unlock("sesame").ok()) << "after kill " << kill;
            ASSERT_TRUE(w.open().complete());
        }
        w.select(0);
        Expected<std::vector<JournalEntry>> e = w.journalOfCurrent();
        ASSERT_TRUE(e.ok()) << "after kill " << kill << ": " << e.message();
        ASSERT_GE(e->size(), seen) << "after kill " << kill << ": the history lost entries";
        seen = e->size();
        const std::int32_t journaled =
            std::count_if(e->begin(), e->end(), [](const JournalEntry& x) { return x.kind == EntryKind::Scored; });
        const std::int32_t stored = w.currentProfile().awayScore;
        ASSERT_EQ(journaled, stored) << "after kill " << kill << ": every saved score, and none that was not";
    }
}

// A journal copied beside another database whose first profile has the same names is never taken as that
// profile's history, and Undo never acts on it: a sealed one does not open under the other's passphrase, a
// plain one does not know the other's profile.
TEST(JournalSafety, AJournalOfAnotherDatabaseIsNotItsHistory) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        test::TempDir dir;
        for (const char* folder : {"mine", "theirs"}) {
            fs::create_directory(folder);
            fs::current_path(folder);
            Workspace w(std::make_unique<MemorySettings>());
            w.open();
            ASSERT_TRUE(w.addProfile("Ann", "Lee").ok());
            w.select(0);
            for (int i = 0; i < (std::string(folder) == "mine" ? 2 : 5); ++i)
                w.score(&ProfileRecord::visualScore);
            ASSERT_TRUE(w.save().ok());
            if (sealed) {
                ASSERT_TRUE(w.seal("sesame", fastestSealCost()).ok());
            }
            fs::current_path("..");
        }
        fs::copy_file("theirs/profiles-db.psf.journal", "mine/profiles-db.psf.journal",
                      fs::copy_options::overwrite_existing);
        fs::current_path("mine");
        Workspace w(std::make_unique<MemorySettings>());
        w.open();
        if (sealed) {
            ASSERT_TRUE(w.unlock("sesame").ok());
            w.open();
        }
        w.select(0);
        Expected<std::vector<JournalEntry>> e = w.journalOfCurrent();
        if (sealed) {
            EXPECT_FALSE(e.ok());
            EXPECT_NE(e.message().find("another passphrase"), std::string::npos) << e.message();
        } else {
            ASSERT_TRUE(e.ok()) << e.message();
            EXPECT_TRUE(e->empty()) << "their Ann's five scores are not shown as mine";
        }
        EXPECT_FALSE(w.undoLastChange().ok());
        EXPECT_EQ(w.currentProfile().visualScore, 2);
        if (!sealed) { // scored here, she starts a history of her own
            w.score(&ProfileRecord::awayScore);
            ASSERT_TRUE(w.save().ok());
            ASSERT_EQ(w.journalOfCurrent()->size(), 1u);
        }
        fs::current_path("..");
    }
}

// A save refused before it writes (a sealed database whose passphrase was not given) leaves the journal and
// its pending file alone: nothing of the change waits in plain text beside the sealed database.
TEST(JournalSafety, ARefusedSaveLeavesTheJournalAlone) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    d.close();
    const std::string journal = test::readFile(kJournal);
    d.reopen(); // no passphrase
    ASSERT_TRUE(d.w->needsPassphrase());
    ASSERT_TRUE(d.w->addProfile("Secret", "Name").ok());
    EXPECT_EQ(d.w->save().status.kind(), Fault::Refused);
    EXPECT_FALSE(fs::exists(kPending));
    EXPECT_TRUE(test::readFile(kJournal) == journal);
}

// Waiting entries that do not belong here (another database's pending file, or junk at its name) are never
// written into this history, and are left as they are; a save whose entries have nowhere to go is not made.
TEST(JournalSafety, WaitingEntriesOfAnotherDatabaseAreRefused) {
    test::TempDir dir;
    MemorySettings settings;
    auto make = [&settings](const char* folder, bool breakJournal) {
        fs::create_directory(folder);
        fs::current_path(folder);
        {
            Workspace w(std::make_unique<MemorySettings>(settings));
            w.open();
            EXPECT_TRUE(w.addProfile("Ann", "Lee").ok());
            w.select(0);
            EXPECT_TRUE(w.save().ok());
            if (breakJournal) {
                fs::rename(kJournal, "aside");
                fs::create_directory(kJournal);
            }
            // Their Ann was seen visual, mine away: the same names, another person.
            w.score(breakJournal ? &ProfileRecord::visualScore : &ProfileRecord::awayScore);
            w.score(breakJournal ? &ProfileRecord::visualScore : &ProfileRecord::awayScore);
            EXPECT_TRUE(w.save().ok());
            if (breakJournal) {
                fs::remove(kJournal);
                fs::rename("aside", kJournal);
            }
        }
        fs::current_path("..");
    };
    make("theirs", true);
    make("mine", false);
    fs::copy_file("theirs/" + std::string(kPending), "mine/" + std::string(kPending));
    fs::current_path("mine");
    const std::string pending = test::readFile(kPending), database = test::readFile("profiles-db.psf");
    auto history = [&settings]() -> Expected<std::vector<JournalEntry>> {
        Workspace w(std::make_unique<MemorySettings>(settings));
        w.open();
        w.select(0);
        return w.journalOfCurrent();
    };
    Expected<std::vector<JournalEntry>> e = history();
    EXPECT_FALSE(e.ok());
    EXPECT_NE(e.message().find("do not belong to this database"), std::string::npos) << e.message();
    EXPECT_TRUE(test::readFile(kPending) == pending) << "left as it is";
    {
        Workspace w(std::make_unique<MemorySettings>(settings));
        w.open();
        w.select(0);
        w.score(&ProfileRecord::awayScore);
        SaveResult saved = w.save();
        EXPECT_FALSE(saved.ok()) << "its entries would have nowhere to go";
        EXPECT_NE(saved.status.message().find(kPending), std::string::npos) << saved.status.message();
    }
    EXPECT_TRUE(test::readFile("profiles-db.psf") == database) << "nothing changed on disk";
    for (const char* junk : {"", "not entries at all"}) {
        test::writeFile(kPending, junk);
        EXPECT_FALSE(history().ok());
    }
    fs::remove(kPending);
    e = history();
    ASSERT_TRUE(e.ok()) << e.message();
    EXPECT_EQ(e->size(), 3u) << "my own history, whole";
    fs::current_path("..");
}

// What a write stopped midway left beside the database or the pending file (it may hold the profiles in
// plain text) goes at the next save, a sealing's included; another file's is left alone.
TEST(JournalSafety, WhatAStoppedWriteLeftGoesAtTheNextSave) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Ann", "Lee").ok());
    ASSERT_TRUE(d.w->save().ok());
    const std::string mine = temporaryPrefixOf("profiles-db.psf") + "a1B2c3",
                      waiting = temporaryPrefixOf(kPending) + "d4E5f6",
                      theirs = temporaryPrefixOf("other.psf") + "g7H8i9";
    for (const std::string& left : {mine, waiting, theirs})
        test::writeFile(left, "Ann Lee, in plain text");
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_TRUE(fs::exists(theirs));
}

// Deleting a profile moves those after it up a slot at the next start: their histories move with them,
// sealed or plain, and go on there.
TEST(JournalSafety, HistoriesFollowTheirProfilesWhenSlotsMoveUp) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        Desk d;
        for (const char* first : {"Ann", "Bob", "Cleo"})
            ASSERT_TRUE(d.w->addProfile(first, "Lee").ok());
        d.w->select(1);
        d.w->score(&ProfileRecord::awayScore);
        d.w->select(2);
        d.w->score(&ProfileRecord::visualScore);
        ASSERT_TRUE(d.w->save().ok());
        if (sealed) {
            ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());
        }
        d.w->deleteProfile(0);
        ASSERT_TRUE(d.w->save().ok());
        EXPECT_EQ(d.history(1), (std::vector<std::string>{"scored awayScore", "added"})) << "before the next start";
        d.reopen(sealed ? "sesame" : "");
        ASSERT_EQ(displayNameOf(d.w->table().getProfile(0)), "Bob Lee"); // moved up
        EXPECT_EQ(d.history(0), (std::vector<std::string>{"scored awayScore", "added"}));
        EXPECT_EQ(d.history(1), (std::vector<std::string>{"scored visualScore", "added"}));
        d.w->select(1);
        d.w->score(&ProfileRecord::visualScore);
        ASSERT_TRUE(d.w->save().ok());
        EXPECT_EQ(d.history(1), (std::vector<std::string>{"scored visualScore", "scored visualScore", "added"}));
        ASSERT_TRUE(d.w->undoLastChange().ok());
        EXPECT_EQ(d.w->currentProfile().visualScore, 1);
        if (sealed) {
            EXPECT_TRUE(d.w->unseal().ok()) << "the journal is whole";
        }
    }
}

// A delete whose entries had to wait (the journal out of the way) is written once the journal is back, after
// the next start has moved the profiles after it up: the waiting entries are this database's, and every
// history is where its profile is.
TEST(JournalSafety, AWaitingDeleteIsWrittenAfterSlotsMovedUp) {
    Desk d;
    for (const char* first : {"Ann", "Bob"})
        ASSERT_TRUE(d.w->addProfile(first, "Lee").ok());
    d.w->select(1);
    d.w->score(&ProfileRecord::awayScore);
    ASSERT_TRUE(d.w->save().ok());
    fs::rename(kJournal, "aside");
    fs::create_directory(kJournal);
    d.w->deleteProfile(0);
    ASSERT_FALSE(d.w->save().journal.ok());
    ASSERT_TRUE(fs::exists(kPending));
    fs::remove(kJournal);
    fs::rename("aside", kJournal);
    d.reopen();
    EXPECT_EQ(d.history(0), (std::vector<std::string>{"scored awayScore", "added"})) << "Bob, moved up";
    EXPECT_FALSE(fs::exists(kPending));
    d.w->score(&ProfileRecord::awayScore);
    EXPECT_TRUE(d.w->save().journal.ok());
}
