// SPDX-License-Identifier: GPL-3.0-or-later
// The brief's and due's benchmark data: a journal over the profiles of an existing database, as a year of use
// leaves it: each profile added, then scored, edited and noted on days spread over the year, every entry with its
// record as a save tells it. One profile in ten was only imported (never met). The profile in slot 0 gets FIRST
// entries of its own (the brief's long history), the others share the rest of ENTRIES.
//   bench_brief_data DATABASE ENTRIES FIRST
#include "journal/Journal.h"
#include "settings/SettingsSource.h"
#include "workspace/Workspace.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qm;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_brief_data DATABASE ENTRIES FIRST\n");
        return 2;
    }
    const std::string database = argv[1];
    const long total = std::atol(argv[2]), first = std::atol(argv[3]);
    auto settings = std::make_unique<MemorySettings>();
    settings->set(kDatabaseName, database);
    settings->set(kMaxProfiles, "1000000");
    Workspace state(std::move(settings));
    state.open();
    const std::vector<std::int32_t> slots = state.table().usedSlots();
    if (slots.size() < 2 || total < first + static_cast<long>(slots.size())) {
        std::fprintf(stderr, "brief data: too few profiles in %s, or too few entries\n", database.c_str());
        return 1;
    }
    std::mt19937 rng(41);
    const char* const counters[] = {"awayScore", "towardsScore", "visualScore", "logicalScore", "creativeScore"};
    const char* const places[] = {"London", "Leeds", "Manchester", "York"};
    const char* const notes[] = {"talked about the new job and the move", "tired; asked about the garden",
                                 "wants to run the marathon next spring", "met at the station, in a hurry"};
    const std::time_t yearAgo = 1'765'000'000;
    Journal journal;
    journal.setFile(state.journalFile());
    std::vector<JournalEntry> batch;
    long made = 0;
    auto flush = [&] {
        const bool ok = journal.write(batch).ok();
        batch.clear();
        return ok;
    };
    const long imported = static_cast<long>(slots.size()) / 10;
    const long perProfile = (total - first - imported) / static_cast<long>(slots.size() - 1 - imported);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const ProfileRecord r = state.table().getProfile(slots[i]);
        const std::string digest = profileDigest(r);
        const bool onlyImported = i > 0 && static_cast<long>(i) % 10 == 5 && static_cast<long>(i) / 10 < imported;
        const long count = i == 0 ? first : onlyImported ? 1 : perProfile;
        std::time_t when = yearAgo + static_cast<std::time_t>(rng() % 86400);
        const std::time_t step = std::max<std::time_t>(365 * 86400 / std::max(count, 1L), 60);
        std::int32_t score = 0;
        for (long k = 0; k < count; ++k, ++made) {
            JournalEntry e;
            e.time = journalTime(when);
            when += step;
            e.slot = slots[i];
            e.firstNames = textView(r, *fieldNamed("firstNames"));
            e.lastName = textView(r, *fieldNamed("lastName"));
            e.recordSaved = digest;
            const unsigned pick = rng() % 10;
            if (k == 0) {
                e.kind = EntryKind::Added;
            } else if (pick < 6) {
                e.kind = EntryKind::Scored;
                e.what = counters[rng() % 5];
                e.before = std::to_string(score);
                e.after = std::to_string(++score);
            } else if (pick < 8) {
                e.kind = EntryKind::Note;
                e.note = notes[rng() % 4];
            } else {
                e.kind = EntryKind::Edited;
                e.what = "location";
                e.before = places[rng() % 4];
                e.after = places[rng() % 4];
            }
            batch.push_back(std::move(e));
        }
        if (batch.size() >= 100000 && !flush()) break;
    }
    if (!batch.empty() && !flush()) {
        std::fprintf(stderr, "brief data: the journal could not be written\n");
        return 1;
    }
    std::fprintf(stderr, "brief data: %ld entries over %zu profiles\n", made, slots.size());
    return 0;
}
