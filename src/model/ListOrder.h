// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one order of the texts in the program's lists (profile names, terms), the same on every platform: the
// views sort before they fill a list, and no list control sorts by itself (a Qt collator and a Windows list
// box each follow their own locale rules, so the two programs listed the same names in different orders).
//
// Texts are compared as they are shown (UTF-8; bytes that are not UTF-8 read as Windows-1252), in steps:
//  1. by their letters, case and accents set aside: "Émile" and "emile" are alike. Latin letters with
//     accents (U+00C0 to U+017F) count as their base letter, the ligatures and ß as two (æ ae, œ oe, ß ss,
//     ĳ ij, þ th), combining accents (U+0300 to U+036F) not at all; Greek and Cyrillic capitals as small
//     letters. Every other character counts as its code point, so a blank comes before any digit or letter
//     ("Ann Lee" before "Anna Lee") and digits before letters ("10" before "9" before "A");
//  2. then by their accents, case still set aside, by code point: "emile" before "Émile";
//  3. then by the stored bytes themselves, so capitals first: "Eve" before "eve".
// Texts alike in all three are the same bytes: a stable sort keeps them in the order given (a list of
// profiles gives them by slot).
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// Below zero when `a` comes before `b`, zero when they are the same bytes, above zero after.
int compareForList(std::string_view a, std::string_view b);

// A key whose byte order is the order above: made once per entry when many are sorted.
std::string listSortKey(std::string_view bytes);

// The text as shown with every capital of the first step made its small letter, accents kept: two texts that
// differ only in case give the same.
std::string caseSetAside(std::string_view bytes);

// Sorts `items` in list order by the text `textOf(item)` gives; equal texts keep their order.
template <typename T, typename TextOf> void sortForList(std::vector<T>& items, TextOf textOf) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(listSortKey(textOf(items[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

} // namespace qm
