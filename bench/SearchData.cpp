// SPDX-License-Identifier: GPL-3.0-or-later
// The search benchmark's data: a journal of ENTRIES entries over the profiles of an existing database, each a
// note of about 20 words drawn from a vocabulary of everyday words by their frequency, with RARE in a handful
// of notes and COMMON in every third; and, from the same notes, the floor's own FTS5 index (SQLite's unicode61
// tokenizer, contentless, rowid = the entry's id) in a file of its own.
//   bench_search_data DATABASE FLOOR_INDEX ENTRIES RARE COMMON
#include "journal/Journal.h"
#include "settings/SettingsSource.h"
#include "workspace/Workspace.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qm;

namespace {

// Everyday words, the most frequent first; a few with accents, as notes typed in Europe hold them.
const char* const kWords[] = {
    "the",        "and",       "to",        "a",           "of",         "he",        "she",         "was",
    "in",         "it",        "said",      "that",        "with",       "for",       "on",          "her",
    "his",        "at",        "we",        "about",       "they",       "felt",      "more",        "when",
    "today",      "again",     "very",      "after",       "work",       "family",    "talked",      "seemed",
    "asked",      "wants",     "week",      "time",        "mother",     "father",    "school",      "meeting",
    "plan",       "goal",      "worried",   "happy",       "tired",      "calm",      "angry",       "change",
    "decided",    "job",       "money",     "friends",     "house",      "trip",      "holiday",     "morning",
    "evening",    "call",      "session",   "progress",    "listened",   "argued",    "agreed",      "project",
    "manager",    "team",      "deadline",  "doctor",      "health",     "sleep",     "running",     "garden",
    "music",      "book",      "film",      "children",    "brother",    "sister",    "partner",     "wedding",
    "birthday",   "moved",     "city",      "village",     "train",      "car",       "weekend",     "visit",
    "letter",     "email",     "phone",     "dinner",      "lunch",      "breakfast", "walk",        "park",
    "river",      "beach",     "mountain",  "snow",        "rain",       "summer",    "winter",      "spring",
    "autumn",     "garden",    "painting",  "photography", "cooking",    "baking",    "reading",     "writing",
    "learning",   "teaching",  "studying",  "exam",        "university", "course",    "promotion",   "salary",
    "budget",     "savings",   "debt",      "loan",        "mortgage",   "rent",      "landlord",    "neighbour",
    "café",       "naïve",     "résumé",    "déjà",        "über",       "façade",    "piñata",      "jalapeño",
    "fiancée",    "crème",     "brûlée",    "anxious",     "excited",    "nervous",   "confident",   "stubborn",
    "generous",   "patient",   "curious",   "careful",     "bold",       "quiet",     "loud",        "shy",
    "funny",      "serious",   "honest",    "loyal",       "ambitious",  "relaxed",   "stressed",    "busy",
    "interview",  "contract",  "client",    "customer",    "supplier",   "invoice",   "report",      "presentation",
    "conference", "colleague", "boss",      "office",      "remote",     "travel",    "flight",      "airport",
    "hotel",      "passport",  "luggage",   "football",    "tennis",     "cycling",   "swimming",    "climbing",
    "skiing",     "chess",     "guitar",    "piano",       "violin",     "choir",     "theatre",     "museum",
    "gallery",    "concert",   "festival",  "market",      "shop",       "bakery",    "library",     "hospital",
    "pharmacy",   "dentist",   "therapist", "coach",       "mentor",     "tutor",     "student",     "teacher",
    "nurse",      "engineer",  "lawyer",    "accountant",  "architect",  "designer",  "developer",   "artist",
    "writer",     "farmer",    "chef",      "pilot",       "driver",     "mechanic",  "electrician", "plumber",
    "carpenter",  "gardener",  "cleaner",   "remembered",  "forgot",     "promised",  "refused",     "accepted",
    "offered",    "suggested", "explained", "admitted",    "complained", "laughed",   "cried",       "smiled",
    "shouted",    "whispered", "waited",    "hurried",     "stayed",     "left",      "arrived",     "returned",
    "started",    "finished",  "stopped",   "continued",   "tried",      "failed",    "succeeded",   "won",
    "lost",       "bought",    "sold",      "paid",        "borrowed",   "lent",      "gave",        "took",
    "brought",    "sent",      "received",  "wrote",       "read",       "watched",   "heard",       "saw",
    "met",        "visited",   "called",    "texted",      "emailed",    "posted",    "shared",
};
// The number of words, which is also the size of the weight vector below.
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

} // namespace

int main(int argc, char** argv) {
    // Five arguments are required; any other count exits with 2.
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_search_data DATABASE FLOOR_INDEX ENTRIES RARE COMMON\n");
        return 2;
    }
    const std::string database = argv[1], floorFile = argv[2], rare = argv[4], common = argv[5];
    const long total = std::atol(argv[3]);
    auto settings = std::make_unique<MemorySettings>();
    settings->set(kDatabaseName, database);
    settings->set(kMaxProfiles, "1000000");
    Workspace state(std::move(settings));
    state.open();
    // Each profile needs at least its Added entry, so ENTRIES must be no fewer than the profiles.
    const std::vector<std::int32_t> slots = state.table().usedSlots();
    if (slots.empty() || total < static_cast<long>(slots.size())) {
        std::fprintf(stderr, "search data: no profiles in %s, or fewer entries than profiles\n", database.c_str());
        return 1;
    }

    // Word k is drawn with a weight of 1/(k+1), as words are in prose.
    std::vector<double> weights(kWordCount);
    // Word k weighs 1/(k+1). "the" weighs 1 and "and" 0.5, so "the" is drawn about twice as often
    // as "and".
    for (std::size_t k = 0; k < kWordCount; ++k)
        weights[k] = 1.0 / static_cast<double>(k + 1);
    // discrete_distribution normalises the weights itself, so they need not sum to 1.
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    // A fixed seed gives the same notes on every run, so the journal and the floor's index match
    // from one build of the data to the next.
    std::mt19937 rng(29);
    long made = 0, notes = 0;
    const long rareEvery = total / 5; // five notes hold the rare word
    // Each call makes the next note and advances the shared note counter n.
    auto noteOf = [&] {
        const long n = notes++;
        std::string note;
        // A note has 16 to 24 words. Position `at` always falls inside it, so a note chosen for
        // RARE or COMMON always holds that word.
        const int words = 16 + static_cast<int>(rng() % 9);
        const int at = static_cast<int>(rng() % static_cast<unsigned>(words));
        for (int i = 0; i < words; ++i) {
            if (!note.empty()) note += ' ';
            // RARE goes into notes 7, rareEvery+7, 2·rareEvery+7 and so on. For 1,000,000 entries
            // these are notes 7, 200,007, and so on while they exist. RARE wins over COMMON when a
            // note is picked for both, so 200,007, a multiple of 3, holds RARE.
            if (i == at && n % rareEvery == 7)
                note += rare;
            else if (i == at && n % 3 == 0)
                note += common;
            else
                note += kWords[pick(rng)];
        }
        // Every note ends in a full stop.
        note += '.';
        return note;
    };

    sqlite3* floor = nullptr;
    // The old floor file is removed first, so the CREATE below does not meet an existing table.
    std::remove(floorFile.c_str());
    // The floor file has no rollback journal. The table is contentless, storing only the index and
    // not the text. remove_diacritics 2 indexes words such as "café" and "naïve" without their
    // accents.
    if (sqlite3_open(floorFile.c_str(), &floor) != SQLITE_OK ||
        sqlite3_exec(floor,
                     "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE notes USING fts5(note, content='', "
                     "tokenize='unicode61 remove_diacritics 2')",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "search data: %s\n", sqlite3_errmsg(floor));
        return 1;
    }
    // One insert statement is prepared and reused for every note, rebound and reset each time.
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(floor, "INSERT INTO notes (rowid, note) VALUES (?, ?)", -1, &insert, nullptr);

    Journal journal;
    journal.setFile(state.journalFile());
    // Each slot gets total / slots entries and the last gets the rest. For 1,000,003 entries over
    // 100,000 slots, that is 10 each and 13 for the last.
    const long perProfile = total / static_cast<long>(slots.size());
    // Each entry is 37 seconds after the one before, so times rise in the order written.
    std::time_t when = 1'780'000'000;
    std::vector<JournalEntry> batch;
    // The journal is written first, and the floor's rows go in only if that write succeeds. All of
    // a batch's rows are inserted in one transaction, so a batch costs a single commit.
    auto flush = [&] {
        if (!journal.write(batch).ok()) return false;
        sqlite3_exec(floor, "BEGIN", nullptr, nullptr, nullptr);
        for (const JournalEntry& e : batch) {
            // Added entries hold no note and are left out of the floor.
            if (e.note.empty()) continue;
            // Each row's rowid is the entry's id as it stands after the journal's write.
            sqlite3_bind_int64(insert, 1, e.id);
            // SQLITE_STATIC is enough here because the note outlives the step that reads it, and
            // the batch is cleared only after the loop.
            sqlite3_bind_text(insert, 2, e.note.data(), static_cast<int>(e.note.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) return false;
            sqlite3_reset(insert);
        }
        batch.clear();
        return sqlite3_exec(floor, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ProfileRecord r = state.table().getProfile(slots[i]);
        // made counts every entry so far, so the last slot brings the total to exactly ENTRIES.
        const long count = i + 1 == slots.size() ? total - made : perProfile;
        for (long k = 0; k < count; ++k) {
            JournalEntry e;
            e.time = journalTime(when += 37);
            e.slot = slots[i];
            e.firstNames = textView(r, *fieldNamed("firstNames"));
            e.lastName = textView(r, *fieldNamed("lastName"));
            // A profile's first entry is Added and every later one is a Note with text.
            e.kind = k == 0 ? EntryKind::Added : EntryKind::Note;
            if (k > 0) e.note = noteOf();
            ++made;
            batch.push_back(std::move(e));
        }
        // The size is checked only after a whole profile, so a batch can pass 100,000 by up to one
        // profile's entries.
        if (batch.size() >= 100000 && !flush()) break;
    }
    // Whatever remains is written at the end. A failed write exits with 1 and names neither side.
    if (!batch.empty() && !flush()) {
        std::fprintf(stderr, "search data: the journal or the floor's index could not be written\n");
        return 1;
    }
    sqlite3_finalize(insert);
    sqlite3_close(floor);
    std::fprintf(stderr, "search data: %ld entries over %zu profiles\n", made, slots.size());
    return 0;
}
