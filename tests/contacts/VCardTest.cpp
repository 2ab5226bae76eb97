// SPDX-License-Identifier: GPL-3.0-or-later
#include "contacts/VCard.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(VCard, NothingIsACardThatDoesNotBeginAsOne) {
    EXPECT_FALSE(looksLikeVCard("FN:Ann Lee\r\n"));
    EXPECT_TRUE(readVCards("").cards.empty());
}

} // namespace
} // namespace qm
