// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ListOrder.h"

#include "model/TextUtil.h"

#include <cstdint>

namespace qm {

namespace {

// The next code point of valid UTF-8 (as displayUtf8 gives), from `at` on.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return text[at++];
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = lead & (0x3F >> (length - 1));
    for (int i = 1; i < length && at + i < text.size(); ++i)
        c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

// The small letter of a capital: Basic Latin, Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t smallLetter(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32; // not the multiplication sign
    if (c == 0x130) return 'i';                   // I with a dot
    if (c >= 0x100 && c <= 0x137) return c | 1;   // capitals even, small letters odd
    if (c >= 0x139 && c <= 0x148) return c % 2 ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return c % 2 ? c + 1 : c;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// The letters a small Latin letter counts as in the first step; empty for one that is its own.
std::string_view baseLetters(char32_t small) {
    // U+00DF to U+00FF.
    static constexpr std::string_view latin1[] = {"ss", "a", "a", "a", "a", "a", "a", "ae", "c", "e",  "e",
                                                  "e",  "e", "i", "i", "i", "i", "d", "n",  "o", "o",  "o",
                                                  "o",  "o", "",  "o", "u", "u", "u", "u",  "y", "th", "y"};
    // U+0100 to U+017F, capitals and small letters alike; 'J' stands for ij, 'O' for oe.
    static constexpr std::string_view extendedA = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiJJjjkkkllllllllll"
                                                  "nnnnnnnnnooooooOOrrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    static_assert(std::size(latin1) == 0x100 - 0xDF);
    static_assert(extendedA.size() == 0x80);
    if (small >= 0xDF && small <= 0xFF) return latin1[small - 0xDF];
    if (small < 0x100 || small > 0x17F) return {};
    const std::size_t at = small - 0x100;
    if (extendedA[at] == 'J') return "ij";
    if (extendedA[at] == 'O') return "oe";
    return extendedA.substr(at, 1);
}

} // namespace

std::string listSortKey(std::string_view bytes) {
    const std::string shown = displayUtf8(bytes);
    std::string letters, accents;
    letters.reserve(shown.size());
    accents.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();) {
        const char32_t small = smallLetter(nextCodePoint(shown, at));
        appendUtf8(accents, small);
        if (small >= 0x300 && small <= 0x36F) continue; // a combining accent: no letter of its own
        if (const std::string_view base = baseLetters(small); !base.empty())
            letters += base;
        else
            appendUtf8(letters, small);
    }
    // Neither part holds a zero byte, so a shorter part sorts before a longer one it begins.
    std::string key;
    key.reserve(letters.size() + accents.size() + bytes.size() + 2);
    key.append(letters).append(1, '\0').append(accents).append(1, '\0').append(bytes);
    return key;
}

std::string caseSetAside(std::string_view bytes) {
    const std::string shown = displayUtf8(bytes);
    std::string small;
    small.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();)
        appendUtf8(small, smallLetter(nextCodePoint(shown, at)));
    return small;
}

int compareForList(std::string_view a, std::string_view b) {
    return listSortKey(a).compare(listSortKey(b));
}

} // namespace qm
