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
    int kills = 0, sawNew = 0;
    for (; kills < 220; ++kills) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ProfileDatabase a(older, settings), b(newer, settings);
            for (unsigned n = 0;; ++n)
                (n % 2 ? a : b).saveDatabase();
        }
        ::usleep(std::uniform_int_distribution<unsigned>(0, 4000)(rng));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        ProfileTable loaded(0);
        ProfileDatabase db(loaded, settings);
        LoadReport report = db.loadDatabase();
        ASSERT_TRUE(report.complete()) << "after kill " << kills << ": " << report.summary();
        std::string plain = formatDatabase(loaded);
        ASSERT_TRUE(plain == plainOld || plain == plainNew) << "after kill " << kills;
        sawNew += plain == plainNew;
    }
    EXPECT_GE(kills, 200);
    EXPECT_GT(sawNew, 0);
}
