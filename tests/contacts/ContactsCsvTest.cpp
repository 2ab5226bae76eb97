// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/ContactsCsv.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ContactsCsv, AHeaderOfNoKnownProgramIsRefused) {
    EXPECT_FALSE(looksLikeContactsCsv("a,b,c\n1,2,3\n"));
    EXPECT_EQ(readContactsCsv("a,b,c\n1,2,3\n").kind(), Fault::Invalid);
}

} // namespace
} // namespace qm
