// SPDX-License-Identifier: GPL-3.0-or-later
// The search through the workspace: after every way the history changes, the journal's index finds exactly what a
// plain scan of the history finds; a sealed database's words never reach a file.
#include "TestSupport.h"
#include "format/Seal.h"
#include "journal/JournalLabel.h"
#include "journal/SearchIndex.h"
#include "model/SearchText.h"
#include "model/TextUtil.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <functional>

using namespace qm;
namespace fs = std::filesystem;

namespace {

// The queries run after every change. They mix plain words, words that the data writes with
// accents, ß or umlauts but that are spelled here without them, prefixes ending in "*", a quoted
// phrase, Chinese characters, a digit, pairs that must all match, and words that only appear in
// entry labels such as "added" or "undone". Each query is checked only for the index agreeing with
// the scan, not for a number of hits.
const char* const kQueries[] = {"sailing",   "cafe",     "strasse",
                                "东京",      "pleasure", "zurich",
                                "marath*",   "reset",    "\"towards pleasure\"",
                                "undone",    "added",    "deleted",
                                "restored",  "mueller*", "muller sailing",
                                "note",      "1",        "pleasure note",
                                "added note"};

// One workspace over a temporary folder. `settings` points into the MemorySettings that `w` owns,
// so it is valid only while the current `w` lives.
struct Desk {
    test::TempDir dir;
    MemorySettings* settings = nullptr;
    std::unique_ptr<Workspace> w;
    // The clock below returns `now` plus one on every call, so each entry gets its own time, later
    // than the one before.
    std::time_t now = 1'800'000'000;

    // `syncFolder`: a folder of the test's own, made here.
    explicit Desk(std::string_view syncFolder = {}) {
        // The sync folder is made and its absolute path is stored before the workspace opens, so
        // `open` already sees it.
        auto s = std::make_unique<MemorySettings>();
        if (!syncFolder.empty()) {
            fs::create_directories(dir.path() / syncFolder);
            s->set(kSyncFolder, (dir.path() / syncFolder).string());
        }
        open(std::move(s));
    }
    // The raw pointer is taken before the move, because afterwards `s` is empty and the workspace
    // owns the settings.
    void open(std::unique_ptr<MemorySettings> s) {
        settings = s.get();
        w = std::make_unique<Workspace>(std::move(s));
        // The clock is set before `open`, so anything written while opening already uses the
        // test's times.
        w->setClock([this] { return ++now; });
        w->open();
    }
    // The copy of the settings is made while the argument is evaluated, which is before `open`
    // replaces `w` and destroys the old workspace and the settings that `settings` points to.
    void restart() { open(std::make_unique<MemorySettings>(*settings)); }
    // ASSERT_TRUE in a helper that returns void only leaves the helper, so callers go on after a
    // failed lookup.
    void select(std::string_view first, std::string_view last) {
        const std::optional<std::int32_t> slot = findByNames(w->table(), first, last);
        ASSERT_TRUE(slot) << first << ' ' << last;
        w->select(*slot);
    }
    // A failed read is recorded and yields an empty history, so the caller's comparisons fail
    // instead of dereferencing an error.
    std::vector<JournalEntry> history() {
        Expected<std::vector<JournalEntry>> e = w->journalOfCurrent();
        EXPECT_TRUE(e.ok()) << e.message();
        return e.ok() ? *e : std::vector<JournalEntry>();
    }
};

// The oracle: each profile's history read whole, labelled as the journal window labels it, and every entry whose
// label or note holds the query; newest first.
std::vector<std::int64_t> scanned(Workspace& w, std::string_view text) {
    // The parse is dereferenced unchecked, so every query given here must parse.
    const search::Query query = *search::parseQuery(text);
    // The scan selects every used slot in turn. The selection is saved here and put back at the
    // end, so the caller's current profile is unchanged.
    const std::int32_t current = w.currentIndex();
    std::vector<std::int64_t> ids;
    for (std::int32_t slot : w.table().usedSlots()) {
        w.select(slot);
        std::vector<JournalEntry> entries = *w.journalOfCurrent();
        for (JournalEntry& e : entries)
            e.note = displayUtf8(e.note);
        // entryLabels returns one label per entry, in the same order, so `words[i]` belongs to
        // `entries[i]`.
        const std::vector<std::string> words = entryLabels(entries); // "Scored ... (Note: the note)"
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (search::matchesAll(query, {search::wordsOf(words[i]), search::wordsOf(entries[i].note)}))
                ids.push_back(entries[i].id);
    }
    w.select(current);
    // Reverse iterators sort the ids in descending order. The search's hits are compared unsorted,
    // so the index must give them in this order too.
    std::sort(ids.rbegin(), ids.rend());
    return ids;
}

// Only hits with a nonzero entry are kept, since the scan yields journal entry ids and nothing
// else.
std::vector<std::int64_t> found(Workspace& w, std::string_view text) {
    Expected<std::vector<SearchHit>> hits = w.search(text);
    EXPECT_TRUE(hits.ok()) << hits.message();
    std::vector<std::int64_t> ids;
    if (hits.ok())
        for (const SearchHit& hit : *hits)
            if (hit.entry != 0) ids.push_back(hit.entry);
    return ids;
}

void expectSameAsScan(Workspace& w) {
    for (const char* q : kQueries) {
        SCOPED_TRACE(q);
        EXPECT_EQ(found(w, q), scanned(w, q));
    }
}

// What a sync tool does: the files of one folder copied into the other.
void carry(const fs::path& from, const fs::path& to) {
    // Only the folder's top level is copied, and existing files are overwritten, the way a sync
    // tool replaces them.
    for (const auto& f : fs::directory_iterator(from))
        fs::copy_file(f.path(), to / f.path().filename(), fs::copy_options::overwrite_existing);
}

} // namespace

// The relative paths used here ("there", "here-sync" in `carry`) resolve under the same folder as
// `dir.path()`, so the test runs with the temporary folder as its working folder.
TEST(Search, TheIndexFindsWhatAScanOfTheHistoryFindsAfterEveryChange) {
    Desk d("here-sync");
    fs::create_directories("there/sync");
    // A second workspace, with its own database and sync folder under "there". It plays the other
    // machine in the merge step.
    auto there = std::make_unique<MemorySettings>();
    there->set(kDatabaseName, (fs::current_path() / "there" / "profiles-db.psf").string());
    there->set(kSyncFolder, (fs::current_path() / "there" / "sync").string());
    Workspace other(std::move(there));
    other.open();

    ASSERT_TRUE(d.w->addProfile("Anna", "Müller").ok());
    ASSERT_TRUE(d.w->addProfile("Jo", "Straße").ok());
    ASSERT_TRUE(d.w->save().ok());
    d.select("Anna", "Müller");
    expectSameAsScan(*d.w); // the first search makes the index

    // The history is newest first, so the first Scored entry found is the latest score.
    // ASSERT_TRUE returns only from this lambda, and FAIL is reached only when no score exists.
    auto noteOnLastScore = [&d](const char* text) {
        for (const JournalEntry& e : d.history())
            if (e.kind == EntryKind::Scored) {
                ASSERT_TRUE(d.w->setNote(e.id, text).ok());
                return;
            }
        FAIL() << "no score to note";
    };
    // The changes run in this order and build on one another. Examples: the second note on an
    // entry replaces the first one's text, "restore" needs the earlier "delete", and each "undo"
    // takes back the change just before it.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"score",
         [&] {
             d.w->score(&ProfileRecord::towardsScore);
             ASSERT_TRUE(d.w->save().ok());
         }},
        {"note", [&] { ASSERT_TRUE(d.w->addNote("Talked about sailing at the café, 会议在东京").ok()); }},
        {"note on an entry", [&] { noteOnLastScore("after the marathon"); }},
        {"note on an entry changed", [&] { noteOnLastScore("before the regatta"); }},
        {"edit",
         [&] {
             ProfileRecord r = d.w->currentProfile();
             copyText(r.location, "Zürich");
             d.w->putCurrent(r);
             ASSERT_TRUE(d.w->save().ok());
         }},
        {"reset",
         [&] {
             d.w->score(&ProfileRecord::visualScore);
             ASSERT_TRUE(d.w->save().ok());
             // Pointers to members name the counters that the Reset sets back.
             std::int32_t ProfileRecord::*const counters[] = {&ProfileRecord::visualScore,
                                                              &ProfileRecord::towardsScore};
             d.w->resetCounters(counters);
             ASSERT_TRUE(d.w->save().ok());
             noteOnLastScore("a score before the Reset, noted"); // the Reset's words come from its whole batch
         }},
        {"undo", [&] { ASSERT_TRUE(d.w->undoLastChange().ok()); }},
        {"import",
         [&] {
             ProfileRecord r = resetRecord();
             copyText(r.firstNames, "Zoë");
             copyText(r.lastName, "Mueller");
             ASSERT_TRUE(d.w->addProfile(r).ok());
             ASSERT_TRUE(d.w->save().ok());
         }},
        {"delete",
         [&] {
             d.select("Jo", "Straße");
             d.w->deleteProfile(d.w->currentIndex());
             ASSERT_TRUE(d.w->save().ok());
             d.select("Anna", "Müller");
         }},
        {"restore",
         [&] {
             Expected<std::vector<JournalEntry>> deleted = d.w->deletedProfiles();
             ASSERT_TRUE(deleted.ok() && !deleted->empty());
             ASSERT_TRUE(d.w->restoreProfile(deleted->front().id).ok());
         }},
        {"undo of the restore", [&] { ASSERT_TRUE(d.w->undoLastChange().ok()); }},
        {"merge from the sync folder",
         [&] {
             // This side publishes first, and the other side syncs once before it receives the
             // carried files. The other side then adds a note, which is carried back and merged
             // here. The profile is selected again afterwards, since the sync may change the
             // selection.
             SyncReport here = d.w->sync();
             ASSERT_TRUE(here.ok()) << here.status.message();
             ASSERT_TRUE(other.sync().ok());
             carry("here-sync", "there/sync");
             ASSERT_TRUE(other.sync().ok());
             other.select(*findByNames(other.table(), "Anna", "Müller"));
             ASSERT_TRUE(other.addNote("Sailing again, to the Straße of Messina").ok());
             ASSERT_TRUE(other.sync().ok());
             carry("there/sync", "here-sync");
             ASSERT_TRUE(d.w->sync().ok());
             d.select("Anna", "Müller");
         }},
        {"seal", [&] { ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok()); }},
        {"score while sealed",
         [&] {
             d.w->score(&ProfileRecord::towardsScore);
             ASSERT_TRUE(d.w->save().ok());
         }},
        {"unseal", [&] { ASSERT_TRUE(d.w->unseal().ok()); }},
        {"rename of the database",
         [&] {
             ASSERT_TRUE(d.w->applySettings({{kDatabaseName, "friends.psf"}}).status.ok());
         }},
        {"a restart", [&] { d.restart(); }},
    };
    // A fatal failure inside a change stops the loop, because every later change relies on the
    // earlier ones having happened.
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        if (HasFatalFailure()) return;
        expectSameAsScan(*d.w);
    }
    // The merged note is this machine's to find.
    EXPECT_FALSE(found(*d.w, "messina").empty());
}

TEST(Search, FactsHitByFieldAndDeletedHistoriesOnlyWithAll) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Anna", "Müller").ok());
    d.select("Anna", "Müller");
    ProfileRecord r = d.w->currentProfile();
    copyText(r.location, "Straßburg");
    copyText(r.work, "Sailing instructor");
    copyText(r.photoPath, "/home/anna/pictures/sailing-anna.bmp");
    d.w->putCurrent(r);
    ASSERT_TRUE(d.w->save().ok());
    ASSERT_TRUE(d.w->addNote("Sailing on Sunday").ok());

    // The query is in capitals and the data is not, so the matching ignores case.
    Expected<std::vector<SearchHit>> hits = d.w->search("SAILING");
    ASSERT_TRUE(hits.ok()) << hits.message();
    std::vector<std::string> whats;
    for (const SearchHit& h : *hits)
        whats.push_back(std::string(h.kind) + ": " + h.what);
    // Fact hits come first, in the record's field order. Journal hits follow, newest first.
    EXPECT_EQ(whats, (std::vector<std::string>{"fact: Photograph", "fact: Work", "note: Note",
                                               "edited: Work: (empty) → Sailing instructor",
                                               "edited: Photograph: (empty) → /home/anna/pictures/sailing-anna.bmp"}))
        << "facts first, in the record's order, then the entries newest first";
    // Every word must be found, each in any fact.
    EXPECT_EQ(d.w->search("strasburg")->size(), 0u);
    // "strassburg" matches the stored "Straßburg" where "strasburg" matched nothing, so ß is
    // matched as "ss" and nothing looser is accepted.
    EXPECT_EQ(d.w->search("strassburg sailing")->size(), 3u) << "two facts and the location's edit";
    // The word is only in the photograph path's folder part, so no fact hit may come from it.
    const Expected<std::vector<SearchHit>> pictures = d.w->search("pictures");
    for (const SearchHit& h : *pictures)
        EXPECT_NE(h.kind, "fact") << "a folder's name is not the photograph's";

    d.w->deleteProfile(d.w->currentIndex());
    ASSERT_TRUE(d.w->save().ok());
    EXPECT_TRUE(d.w->search("sunday")->empty()) << "a deleted profile's history is left out";
    // With `all`, deleted profiles' histories are searched too. Their hits carry slot -1, because
    // such a profile has no place in the table.
    SearchOptions all;
    all.all = true;
    Expected<std::vector<SearchHit>> kept = d.w->search("sunday", all);
    ASSERT_TRUE(kept.ok() && kept->size() == 1);
    EXPECT_TRUE(kept->front().deleted);
    EXPECT_EQ(kept->front().slot, -1);
    EXPECT_EQ(kept->front().lastName, "M\xFCller") << "the names as stored";
    // A limit of 1 caps the hits even though several would match.
    all.limit = 1;
    EXPECT_EQ(d.w->search("sailing", all)->size(), 1u);
}

// A sealed database's words are found once it is open, and are in no file at any time: the index is in memory.
TEST(Search, ASealedDatabaseWritesNoWordItHolds) {
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Anna", "Quenneville").ok());
    ASSERT_TRUE(d.w->save().ok());
    d.select("Anna", "Quenneville");
    ASSERT_TRUE(d.w->addNote("Mentioned the xylophonist from Zanzibar").ok());
    ASSERT_TRUE(d.w->search("xylophonist").ok()); // a plain journal's index, in its file, before sealing
    ASSERT_TRUE(d.w->seal("sesame", fastestSealCost()).ok());

    // Every file's bytes are lowercased before the search, so a word written in any case is
    // caught. The file names that hold the word are returned.
    auto everyFileHolds = [](std::string_view word) {
        std::vector<std::string> holding;
        for (const auto& f : fs::recursive_directory_iterator(fs::current_path()))
            if (f.is_regular_file()) {
                std::string bytes = test::readFile(f.path());
                std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (bytes.find(word) != std::string::npos) holding.push_back(f.path().filename().string());
            }
        return holding;
    };
    const char* const words[] = {"xylophonist", "zanzibar", "quenneville"};
    for (const char* word : words)
        EXPECT_EQ(everyFileHolds(word), std::vector<std::string>()) << word << ", before a search";
    // Both words must be in the same entry, whatever their case, which leaves exactly the one
    // note.
    Expected<std::vector<SearchHit>> hits = d.w->search("XYLOPHONIST zanzibar");
    ASSERT_TRUE(hits.ok()) << hits.message();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().snippet, "Mentioned the xylophonist from Zanzibar");
    EXPECT_EQ(d.w->search("quenneville")->size(), 1u) << "a fact";
    for (const char* word : words)
        EXPECT_EQ(everyFileHolds(word), std::vector<std::string>()) << word << ", after a search";

    // A later note is found at once (the index in memory is made anew), and a new session finds it too.
    ASSERT_TRUE(d.w->addNote("The marimba player").ok());
    EXPECT_EQ(d.w->search("marimba")->size(), 1u);
    // The restart opens the workspace while it is still locked. Only after `unlock` does the
    // second `open` load the sealed data.
    d.restart();
    ASSERT_TRUE(d.w->unlock("sesame").ok());
    d.w->open();
    EXPECT_EQ(d.w->search("marimba")->size(), 1u);
    EXPECT_EQ(everyFileHolds("marimba"), std::vector<std::string>());
}

// Another process's save between this one's load and its search: the journal then knows the profile's record as
// saved there, and the profile's entries are the table's all the same.
TEST(Search, AnotherProcessSavingMeanwhileHidesNothing) {
    // A second workspace with a copy of the settings works on the same database file and saves a
    // score between this one's note and its search.
    Desk d;
    ASSERT_TRUE(d.w->addProfile("Solo", "Person").ok());
    ASSERT_TRUE(d.w->save().ok());
    d.select("Solo", "Person");
    ASSERT_TRUE(d.w->addNote("a dingo alone").ok());
    Workspace other(std::make_unique<MemorySettings>(*d.settings));
    other.open();
    other.select(*findByNames(other.table(), "Solo", "Person"));
    other.score(&ProfileRecord::visualScore);
    ASSERT_TRUE(other.save().ok());
    Expected<std::vector<SearchHit>> hits = d.w->search("dingo");
    ASSERT_TRUE(hits.ok()) << hits.message();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_FALSE(hits->front().deleted);
}

// A journal's index changed by another program (SQLite's own tool, say) is not trusted: it is made anew.
TEST(Search, AnIndexChangedFromOutsideIsMadeAnew) {
    // Each edit changes the journal from outside. It either adds an entry straight into the
    // tables, replaces the search table with a plain or contentless one, drops a table, or empties
    // the FTS5 shadow tables named after "search".
    const char* const edits[] = {
        "INSERT INTO entry (profile, time, kind, what, before, after, note, batch, undoes) VALUES (1, "
        "'2027-01-01T10:00:00+00:00', 'note', '', x'', x'', 'an okapi', 99, 0); UPDATE profile SET entries = entries "
        "+ 1 WHERE id = 1",
        "DROP TABLE search; CREATE TABLE search (rowid INTEGER, words TEXT, note TEXT)",
        "DROP TABLE search; CREATE VIRTUAL TABLE search USING fts5(words, note, content='')",
        "DROP TABLE search_form",
        "DELETE FROM search_config",
        "DELETE FROM search_idx",
    };
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        // A fresh Desk for each edit, so every edit starts from a new database.
        Desk d;
        ASSERT_TRUE(d.w->addProfile("Hana", "Kim").ok());
        ASSERT_TRUE(d.w->save().ok());
        d.select("Hana", "Kim");
        ASSERT_TRUE(d.w->addNote("a pangolin").ok());
        // This search makes the index and writes it into the journal before that journal is
        // changed.
        ASSERT_EQ(found(*d.w, "pangolin").size(), 1u);
        // The settings are copied before the reset, since `d.settings` points into the workspace
        // that the reset destroys.
        const MemorySettings settings = *d.settings;
        d.w.reset(); // the journal let go
        {
            sqlite::Connection db; // with the tokenizer, which dropping the index needs
            ASSERT_TRUE(db.open("profiles-db.psf.journal", std::chrono::seconds(1)).ok());
            // The tokenizer is registered on this connection before the edit runs.
            ASSERT_TRUE(searchindex::addTokenizer(db).ok());
            ASSERT_TRUE(db.exec(edit)) << db.failed("changed").message();
        }
        d.open(std::make_unique<MemorySettings>(settings));
        d.select("Hana", "Kim");
        // After reopening, the index must again agree with a scan, for every query.
        expectSameAsScan(*d.w);
        EXPECT_EQ(found(*d.w, "pangolin").size(), 1u);
    }
}
