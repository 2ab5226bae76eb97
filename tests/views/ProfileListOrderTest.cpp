// SPDX-License-Identifier: GPL-3.0-or-later
// The profile list as the user sees it, on the back end this test is built for: in test_ui on Qt and in
// test_views on the Windows dialog manager (under Wine). The same names come out in the same order on both,
// because the views sort them (model/ListOrder.h) and no list control sorts by itself.
#include "TestSupport.h"
#include "model/ProfileTable.h"
#include "model/TextUtil.h"
#include "ui/Dialog.h"
#include "views/ProfileListDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qm;

TEST(ProfileListOrder, TheSameNamesListInTheSameOrderOnEveryBackEnd) {
    // First and last names, in the order the list shows them.
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"\xC3\x86gir", "Sund"}, // Ægir: æ counts as ae
        {"Ann", "Lee"},          // a blank before any letter
        {"ann", "Lee"},          // case set aside, then capitals first
        {"Anna", "Lee"},
        {"Anne-Marie", "Lee"},
        {"\xC3\x85sa", "Berg"}, // Åsa: an accent set aside
        {"Bob", "Cole"},
        {"Emile", "Zola"},
        {"emile", "Zola"},
        {"\xC3\x89mile", "Zola"}, // Émile: after the names without the accent
        {"Eve", "Ng"},
        {"Hans", "Weiss"},
        {"Hans", "Wei\xC3\x9F"},    // Weiß: ß counts as ss
        {"\xC5\x81ukasz", "Nowak"}, // Łukasz
        {"Mary Ann", "Smith"},
        {"Mary Anne", "Smith"},
        {"Oscar", "Odegaard"},
        {"Oscar", "\xC3\x96"
                  "degaard"},            // Ödegaard
        {"S\xC3\xB8ren", "Kierkegaard"}, // Søren: ø counts as o
        {"Stefan", "Berg"},
        {"Zed", "Ames"},
        {"Zo\xEB", "Adams"}, // stored as Windows-1252: listed as Zoë
        {"Zoe", "Baker"},
    };
    // Added in another order, so that neither the order of adding nor the carried say anything.
    ProfileTable table(0);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto& [first, last] = listed[(i * 7 + 3) % listed.size()];
        ASSERT_GE(table.addProfile(test::named(first, last)), 0);
    }
    namespace c = ids::SelectProfile;
    std::vector<std::string> shown;
    std::vector<std::int32_t> carried;
    ui::setModalHook([&](ui::Dialog& d) {
        fillNameList(d, c::kProfileList, table);
        for (int i = 0; i < d.listCount(c::kProfileList); ++i) {
            shown.push_back(d.listText(c::kProfileList, i));
            carried.push_back(d.listSlot(c::kProfileList, i));
        }
        d.endDialog();
    });
    ui::Dialog dialog(c::kTemplate);
    dialog.runModal();
    ui::setModalHook({});

    // Listed as shown: UTF-8, a name stored as Windows-1252 too.
    std::vector<std::string> expected;
    for (const auto& [first, last] : listed)
        expected.push_back(displayUtf8(first + " " + last));
    EXPECT_EQ(shown, expected);
    // Each entry carries the slot of the profile it names.
    ASSERT_EQ(carried.size(), listed.size());
    for (std::size_t i = 0; i < carried.size(); ++i) {
        const ProfileRecord r = table.getProfile(carried[i]);
        EXPECT_EQ(shownNameOf(textOf(r.firstNames), textOf(r.lastName)), shown[i]) << i;
    }
}
