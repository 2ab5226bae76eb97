// SPDX-License-Identifier: GPL-3.0-or-later
// Opening Profile Journal for one profile of 100,000 whose journal holds 1,000,000 entries, until the entry
// list's first paint, side by side with a floor: a bare SQLite query of the same rows (one connection kept
// open, as ours keeps one) filled into a bare QListWidget, shown and painted once. Runs alternate over
// random profiles; the medians are compared. Prints "ratio journal X"; with --indexed, the journal's search
// index is made before the runs (every write keeps it from then on) and it prints "ratio journal_indexed X".
#include "FirstPaint.h"
#include "Median.h"
#include "app/MainWindow.h"
#include "model/SearchText.h"
#include "settings/SettingsStore.h"
#include "ui/TemplateIds.h"
#include "views/JournalDialog.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

using namespace qm;
using Clock = std::chrono::steady_clock;

namespace {

// Score names for the Scored entries; rng() % 5 reaches each of the five.
const char* const kCounters[] = {"awayScore", "towardsScore", "visualScore", "kinestheticScore", "logicalScore"};

} // namespace

int main(int argc, char** argv) {
    // Without a display the offscreen platform is used, but it still sends the paint events that
    // the clock stops on.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The flag is shifted off argv so that the counts below are read from the same positions with
    // or without it.
    const bool indexed = argc > 1 && std::string_view(argv[1]) == "--indexed";
    if (indexed) {
        --argc;
        ++argv;
    }
    // The defaults are 100,000 profiles and 10 entries each, which makes 1,000,000 entries.
    const int profiles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int perProfile = argc > 2 ? std::atoi(argv[2]) : 10;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
    // The settings and the working directory both point into a fresh temporary folder, so nothing
    // is written into the user's own, and it is all removed with the folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QDir::setCurrent(config.path());
    // The profile limit is written before the Workspace is made. If it cannot be written, the
    // benchmark exits with 1.
    if (!SettingsStore().writeInt(kMaxProfiles, profiles).ok()) return 1;

    Workspace state;
    // A fixed seed repeats the last names and the sequence of run slots from one benchmark run to
    // the next.
    std::mt19937 rng(13);
    {
        // The Journal that writes the data lives only in this block.
        Journal journal;
        journal.setFile(state.journalFile());
        std::vector<JournalEntry> batch;
        std::time_t when = 1'780'000'000;
        for (int slot = 0; slot < profiles; ++slot) {
            ProfileRecord r{};
            // First names are unique per slot, while last names come from 997 values, so many
            // profiles share one.
            const std::string first = "First" + std::to_string(slot), last = "Last" + std::to_string(rng() % 997);
            copyText(r.firstNames, first);
            copyText(r.lastName, last);
            state.table().addProfile(r);
            for (int k = 0; k < perProfile; ++k) {
                JournalEntry e;
                e.time = journalTime(when += 37);
                e.slot = slot;
                e.firstNames = first;
                e.lastName = last;
                // Each profile gets one Added entry and then Scored entries counting up. With 10
                // per profile that is Added, then 0→1 up to 8→9.
                e.kind = k == 0 ? EntryKind::Added : EntryKind::Scored;
                if (k > 0) {
                    e.what = kCounters[rng() % 5];
                    e.before = std::to_string(k - 1);
                    e.after = std::to_string(k);
                }
                batch.push_back(std::move(e));
            }
            // A batch is written at 100,000 entries or at the last slot. With the defaults that is
            // every 10,000 profiles.
            if (batch.size() >= 100000 || slot + 1 == profiles) {
                if (!journal.write(batch).ok()) return 1;
                batch.clear();
            }
        }
        // The search is run only for its side effect: the callback ignores each hit and returns
        // false.
        if (indexed && !journal.search(*search::parseQuery("First1"), [](const JournalHit&) { return false; }).ok())
            return 1;
    }
    std::fprintf(stderr, "journal: %d entries over %d profiles written\n", profiles * perProfile, profiles);
    MainWindow window(state);

    // The floor opens one read-only connection and prepares its statement once. Each run only
    // binds the slot and then resets. The query takes the newest unended profile for the slot and
    // lists its entries newest first.
    sqlite3* bare = nullptr;
    if (sqlite3_open_v2(state.journalFile().c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(
        bare,
        "SELECT e.time, e.kind, e.what, e.before, e.after, e.note FROM entry e WHERE e.profile = "
        "(SELECT id FROM profile WHERE slot = ? AND ended = 0 ORDER BY id DESC LIMIT 1) ORDER BY e.id DESC",
        -1, &query, nullptr);

    std::vector<double> ours, floor;
    std::size_t rowsOurs = 0, rowsFloor = 0;
    for (int run = 0; run < runs; ++run) {
        // Both sides of a run read the same random slot, so they load the same rows.
        const int slot = static_cast<int>(rng() % static_cast<unsigned>(profiles));
        state.select(slot);
        {
            FirstPaint watch;
            // The clock starts before the dialog is built, so building it, loading its entries and
            // the first paint are all timed.
            const auto start = Clock::now();
            ProfileJournalDialog dialog(state, window.sheet(), &window);
            qobject_cast<QListWidget*>(dialog.item(ids::ProfileJournal::kEntries))
                ->viewport()
                ->installEventFilter(&watch);
            // Installed for runModal: the hook pumps events until the entry list's viewport has
            // painted, then ends the dialog, so runModal returns right after the first paint. The
            // hook is cleared only after the time is taken.
            ui::setModalHook([&](ui::Dialog& d) {
                while (!watch.painted)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                d.endDialog();
            });
            dialog.runModal();
            ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            ui::setModalHook({});
            rowsOurs += dialog.entries().size();
        }
        {
            FirstPaint watch;
            const auto start = Clock::now();
            QListWidget list;
            list.resize(300, 300);
            sqlite3_bind_int(query, 1, slot);
            while (sqlite3_step(query) == SQLITE_ROW) {
                QString line;
                // Each row becomes one line of its six columns joined by spaces.
                for (int col = 0; col < 6; ++col)
                    line += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, col))) + u' ';
                list.addItem(line);
            }
            sqlite3_reset(query);
            rowsFloor += static_cast<std::size_t>(list.count());
            list.viewport()->installEventFilter(&watch);
            list.show();
            while (!watch.painted)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(bare);
    // Each side must read runs × perProfile rows, for example 21 × 10 = 210, or the ratio would
    // compare unlike work.
    if (rowsOurs != rowsFloor || rowsOurs != static_cast<std::size_t>(runs * perProfile)) {
        std::fprintf(stderr, "journal: the two sides read %zu and %zu rows, not %d\n", rowsOurs, rowsFloor,
                     runs * perProfile);
        return 1;
    }
    std::fprintf(stderr, "journal: Profile Journal %.0f us, bare query into a QListWidget %.0f us (medians of %d)\n",
                 median(ours), median(floor), runs);
    // A ratio above 1 means the Profile Journal is slower than the floor.
    std::printf("ratio %s %.3f\n", indexed ? "journal_indexed" : "journal", median(ours) / median(floor));
    return 0;
}
