// SPDX-License-Identifier: GPL-3.0-or-later
// Kills a saving process at random moments and checks the file always holds a whole database.
#include "format/DatabaseFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

using namespace qm;

namespace {
std::string contentOf(int variant, ProfileTable& table) {
    for (int i = 0; i < 300; ++i)
        table.putProfile(test::named("Person" + std::to_string(i), variant ? "Newer" : "Older"), i);
    return formatDatabase(table);
}
} // namespace

TEST(CrashSafety, KilledSavesLeaveOldOrNewContent) {
    test::TempDir dir;
    test::MapSettings settings;
    settings.set(kCompress, "1");
    settings.set(kCrypt, "1");
    settings.set(kXorPass, "k");
    ProfileTable older(0), newer(0);
    const std::string plainOld = contentOf(0, older), plainNew = contentOf(1, newer);
    ProfileDatabase(older, settings).saveDatabase();

    std::mt19937 rng(42);
    // Kills go on until both contents were seen after one, so the test has proved something whatever the
    // machine's speed; the bound only keeps a broken writer from looping for ever.
    int kills = 0, sawOld = 0, sawNew = 0;
    for (; kills < 220 || ((sawOld == 0 || sawNew == 0) && kills < 20000); ++kills) {
        ProfileDatabase a(older, settings), b(newer, settings);
        unsigned n = 0;
        // The first save completed is the newer content, then they alternate.
        ASSERT_TRUE(test::killWhileItWorks(rng, 4000, [&] { (void)(n++ % 2 ? a : b).saveDatabase(); }));

        ProfileTable loaded(0);
        ProfileDatabase db(loaded, settings);
        LoadReport report = db.loadDatabase();
        ASSERT_TRUE(report.complete()) << "after kill " << kills << ": " << report.summary();
        std::string plain = formatDatabase(loaded);
        ASSERT_TRUE(plain == plainOld || plain == plainNew) << "after kill " << kills;
        sawNew += plain == plainNew;
        sawOld += plain == plainOld;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}
