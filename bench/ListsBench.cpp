// SPDX-License-Identifier: GPL-3.0-or-later
// Opening Select Profile on 100,000 profiles with random names until the list's first paint, side by side
// with a floor: a bare QListWidget filled in one call with the same names already sorted, shown and painted
// once. Runs alternate; the medians are compared. Prints "ratio lists X".
#include "FirstPaint.h"
#include "Median.h"
#include "app/MainWindow.h"
#include "settings/SettingsStore.h"
#include "views/ProfileListDialogs.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace qm;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    // The offscreen platform is used when none is set, and paint events still arrive.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int profiles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The settings and the working directory point into a fresh temporary folder that is removed
    // with it.
    QDir::setCurrent(config.path());
    if (!SettingsStore().writeInt(kMaxProfiles, profiles).ok()) return 1;

    Workspace state;
    std::mt19937 rng(11);
    // Each word has a first letter of random case, then minLength plus 0 to 5 lowercase letters.
    // word(2) is 3 to 8 characters long and word(3) is 4 to 9.
    auto word = [&](int minLength) {
        std::string w(1, static_cast<char>((rng() % 2 ? 'A' : 'a') + rng() % 26));
        for (int n = minLength + static_cast<int>(rng() % 6); n > 0; --n)
            w.push_back(static_cast<char>('a' + rng() % 26));
        return w;
    };
    QStringList sortedNames;
    for (int i = 0; i < profiles; ++i) {
        ProfileRecord r{};
        std::string first = word(2), last = word(3);
        copyText(r.firstNames, first);
        copyText(r.lastName, last);
        state.table().addProfile(r);
        // The floor's names are built as "first last" while the profiles are added.
        sortedNames << QString::fromStdString(first + " " + last);
    }
    // They are sorted case-insensitively before any timing, so the floor is never charged for
    // sorting.
    sortedNames.sort(Qt::CaseInsensitive);
    MainWindow window(state);

    std::vector<double> ours, floor;
    for (int run = 0; run < runs; ++run) {
        {
            FirstPaint watch;
            const auto start = Clock::now();
            SelectProfileDialog dialog(state, window.sheet(), &window);
            // The watch filters both the list and its viewport, and a paint reaching either one
            // stops the clock.
            dialog.item(ids::SelectProfile::kProfileList)->installEventFilter(&watch);
            qobject_cast<QListWidget*>(dialog.item(ids::SelectProfile::kProfileList))
                ->viewport()
                ->installEventFilter(&watch);
            // Installed for runModal: events are pumped until the first paint, then the dialog is
            // ended, so runModal returns right after it.
            ui::setModalHook([&](ui::Dialog& d) {
                while (!watch.painted)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                d.endDialog();
            });
            dialog.runModal();
            ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            ui::setModalHook({});
        }
        {
            FirstPaint watch;
            const auto start = Clock::now();
            QListWidget list;
            list.resize(300, 300);
            // The floor adds every name in one call and is then timed to its own first paint.
            list.addItems(sortedNames);
            list.viewport()->installEventFilter(&watch);
            list.show();
            while (!watch.painted)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            floor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::fprintf(stderr,
                 "lists: %d profiles: Select Profile %.0f us, bare sorted QListWidget %.0f us (medians of %d)\n",
                 profiles, median(ours), median(floor), runs);
    std::printf("ratio lists %.3f\n", median(ours) / median(floor));
    return 0;
}
