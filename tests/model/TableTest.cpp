// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ProfileTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace qm;
using test::named;

// A setting of zero or below, down to INT32_MIN, gives the default of 512 slots; a positive
// setting is the capacity itself.
TEST(ProfileTable, CapacityRule) {
    struct Case {
        std::int32_t setting, capacity;
    } cases[] = {{0, 512}, {-5, 512}, {3, 3}, {1, 1}, {INT32_MIN, 512}};
    for (const Case& c : cases)
        EXPECT_EQ(ProfileTable(c.setting).capacity(), c.capacity);
}

TEST(ProfileTable, FullTableDrops) {
    ProfileTable t(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.addProfile(named("P", std::to_string(i))), i);
    // Adding to a full table returns -1 and stores nothing, so the count stays 3 and the dropped
    // name cannot be found.
    EXPECT_EQ(t.addProfile(named("Q", "Q")), -1);
    EXPECT_EQ(t.usedCount(), 3);
    EXPECT_FALSE(t.findByDisplayName("Q Q").found);
}

TEST(ProfileTable, AddFillsTheFirstGapAndFreeRecordsStayFree) {
    ProfileTable t(0);
    t.addProfile(named("A", "A"));
    t.addProfile(named("B", "B"));
    t.addProfile(named("C", "C"));
    t.clearProfile(1);
    EXPECT_TRUE(isFree(t.getProfile(1)));
    // After slot 1 is cleared, the next add takes the lowest free slot rather than the end of the
    // table.
    EXPECT_EQ(t.addProfile(named("D", "D")), 1);
    // A record without first names is copied but leaves the slot free for the next add.
    EXPECT_EQ(t.addProfile(named("", "Ghost")), 3);
    EXPECT_EQ(textOf(t.getProfile(3).lastName), "Ghost");
    EXPECT_EQ(t.addProfile(named("E", "E")), 3);
    auto names = t.nameList();
    // Slots 0 to 3 hold A, D, C and E in slot order; the Ghost record was overwritten and is not
    // listed.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1].name, "D D");
    EXPECT_EQ(names[1].slot, 1);
}

TEST(ProfileTable, FindByDisplayName) {
    ProfileTable t(10);
    t.addProfile(named("Mary Ann", "Smith")); // 0
    t.addProfile(named("John", "van Dyke"));  // 1
    t.addProfile(named("Smith", "Smith"));    // 2
    t.addProfile(named("Twin", "Same"));      // 3
    t.addProfile(named("Twin", "Same"));      // 4
    t.addProfile(named("Solo", ""));          // 5
    // The text is split at its last blank into first names and last name, so "John van Dyke" looks
    // for "John van" and "Dyke" and misses; the twins answer with the lower slot, 3; the empty
    // text finds the first free slot, 6, after the six records.
    struct Case {
        std::string_view text;
        bool found;
        std::int32_t index;
    } cases[] = {
        {"Mary Ann Smith", true, 0},
        {"John van Dyke", false, 0},
        {"Smith", true, 2},
        {"Twin Same", true, 3},
        {"", true, 6},
        {"Nobody Here", false, 0},
        {"Solo ", true, 5},
        {" Smith", false, 0}, // a blank at position 0 is not a split point
    };
    for (const Case& c : cases) {
        // The index is checked even when nothing is found, and in that case it must be 0.
        auto m = t.findByDisplayName(c.text);
        EXPECT_EQ(m.found, c.found) << '"' << c.text << '"';
        EXPECT_EQ(m.index, c.index) << '"' << c.text << '"';
    }
    EXPECT_EQ(t.displayName(1), "John van Dyke");
    t.deleteByDisplayName("John van Dyke"); // splits into "John van" / "Dyke": nothing cleared
    EXPECT_FALSE(isFree(t.getProfile(1)));
    // Deleting a name that two records share clears only the first match, slot 3.
    t.deleteByDisplayName("Twin Same");
    EXPECT_TRUE(isFree(t.getProfile(3)));
    EXPECT_FALSE(isFree(t.getProfile(4)));
}

TEST(ProfileTable, EmptyNameLookupWithFullTable) {
    ProfileTable t(2);
    t.addProfile(named("A", "B"));
    t.addProfile(named("C", "D"));
    // With every slot in use, the empty name finds no free slot; clearing slot 0 makes it found
    // there.
    EXPECT_FALSE(t.findByDisplayName("").found);
    t.clearProfile(0);
    auto m = t.findByDisplayName("");
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.index, 0);
}

TEST(ProfileTable, DisplayNameIsCutTo255Bytes) {
    ProfileTable t(0);
    std::string first(200, 'f'), last(200, 'l');
    t.addProfile(named(first, last));
    // 200 bytes, a blank and 200 bytes make 401, and the display name is cut to 255.
    EXPECT_EQ(t.displayName(0).size(), 255u);
}

// The capacity is only a limit: slots are held up to the highest one used, so ten adds give ten
// stored slots, and the first free slot is 10.
TEST(ProfileTable, HugeCapacityHoldsOnlyWhatIsStored) {
    ProfileTable t(2000000000);
    EXPECT_EQ(t.capacity(), 2000000000);
    for (int i = 0; i < 10; ++i)
        t.addProfile(named("P", std::to_string(i)));
    EXPECT_EQ(t.storedSlots(), 10u);
    auto m = t.findByDisplayName("");
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.index, 10);
    // A slot far beyond the stored ones reads as free without being stored.
    EXPECT_TRUE(isFree(t.getProfile(1999999999)));
    t.clearProfile(3);
    EXPECT_EQ(t.addProfile(named("Next", "One")), 3);
    // Once slot 3 is filled again, the next free slot is at the end, 10, and filling it makes 11
    // stored slots.
    EXPECT_EQ(t.addProfile(named("After", "That")), 10);
    EXPECT_EQ(t.storedSlots(), 11u);
}

// findByNames builds its index of names on first use, so each later add, clear and put must keep
// that index current, and the steps below check each kind of change.
TEST(ProfileTable, TheNamesIndexFollowsEveryChange) {
    ProfileTable t(0);
    t.addProfile(test::named("Ann", "Lee"));
    t.addProfile(test::named("Bob", "Stone"));
    EXPECT_EQ(findByNames(t, "Bob", "Stone"), 1); // builds the index
    t.addProfile(test::named("Cy", "van Dyke"));
    EXPECT_EQ(findByNames(t, "Cy", "van Dyke"), 2);
    EXPECT_EQ(findByNames(t, "Cy van", "Dyke"), std::nullopt); // the names themselves, not the display name
    t.clearProfile(1);
    EXPECT_EQ(findByNames(t, "Bob", "Stone"), std::nullopt);
    t.putProfile(test::named("Bob", "Stone"), 5);
    // The same names are now in slots 5 and 3; the lookup answers with the lower one.
    t.putProfile(test::named("Bob", "Stone"), 3); // the same names twice: the lowest slot answers
    EXPECT_EQ(findByNames(t, "Bob", "Stone"), 3);
    t.putProfile(test::named("Dee", "Stone"), 3); // renamed
    // After slot 3 is renamed, the lookup falls back to the other copy in slot 5.
    EXPECT_EQ(findByNames(t, "Bob", "Stone"), 5);
    EXPECT_EQ(findByNames(t, "Dee", "Stone"), 3);
    EXPECT_EQ(addNamedProfile(t, test::named("Dee", "Stone")).kind(), Fault::Duplicate);
    // Empty names find nothing, even though the table has free slots.
    EXPECT_EQ(findByNames(t, "", ""), std::nullopt);
}
