// The workspace: the use cases both front ends share, over settings in memory and a folder of their own.
#include "TestSupport.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(Workspace, Placeholder) {
    test::TempDir dir;
    Workspace w(std::make_unique<MemorySettings>());
    EXPECT_EQ(w.databaseName(), "profiles-db.psf");
}
