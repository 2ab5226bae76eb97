// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte-text helpers shared by the record, the file reader and the settings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Length of the longest prefix of `text` no longer than `limit` bytes that does not end inside a UTF-8
// character. Bytes that do not form valid UTF-8 (a Windows-1252 text) are cut where the limit falls.
std::size_t utf8SafeCut(std::string_view text, std::size_t limit);

// Copies `text` into a zero-terminated fixed field, bounded by the field, zero-filling the rest.
// Returns false when the text had to be cut.
bool copyText(char* field, std::size_t width, std::string_view text);

template <std::size_t N> bool copyText(char (&field)[N], std::string_view text) {
    return copyText(field, N, text);
}

template <std::size_t N> std::string_view textOf(const char (&field)[N]) {
    return std::string_view(field, ::strnlen(field, N));
}

// The leading decimal number of a text: optional sign, digits up to the first other character.
// No digits give 0; the value wraps in 32 bits like the C conversion it stands in for.
std::int32_t parseLeadingInt(std::string_view text);

// True when the whole text is an optional sign followed by at least one digit.
bool isWholeNumber(std::string_view text);
// The whole text as a signed 32-bit number: nothing when it holds anything else or lies out of range.
std::optional<std::int32_t> parseStrictInt(std::string_view text);

// The text as UTF-8 for display and export: valid UTF-8 as it is, anything else read as Windows-1252.
bool isValidUtf8(std::string_view text);
std::string displayUtf8(std::string_view bytes);
// The bytes a typed text (UTF-8) is stored as, in the file and wherever peers read it: Windows-1252, the code page
// the file format is read in, when every character of the text has a byte there; else the UTF-8 it was typed in.
// Also UTF-8 when the Windows-1252 bytes would themselves be valid UTF-8 (typed "Ã©" is C3 A9, which reads as
// "é"), so that displayUtf8 always gives the typed text back. Bytes that are not UTF-8 were not typed: they are
// kept as they are. Never longer than the text, and storedTextOf(storedTextOf(t)) == storedTextOf(t).
std::string storedTextOf(std::string_view typed);
// Valid UTF-8 in Windows-1252, when every character has a byte there (the five bytes it leaves undefined stand
// for no character); none otherwise.
std::optional<std::string> windows1252Of(std::string_view utf8);
// The bytes as UTF-8, each ill-formed part (the longest start of a sequence that cannot be completed, or
// one byte) replaced by U+FFFD, as Unicode recommends.
std::string utf8WithReplacements(std::string_view text);
// Appends a code point (a scalar value, below 0x110000) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// The text as UTF-8 with control characters (C0, DEL, C1) written as \xNN or \u00NN, so that printing it
// on a terminal or in a message box shows it and runs nothing.
std::string printable(std::string_view bytes);
// The text on one line, whatever it holds: each control character (C0 and DEL) becomes a blank, since a line
// end would break a list's line and a zero would end it on Windows.
std::string oneLine(std::string text);

// "%i"
std::string formatInt(std::int32_t value);

} // namespace qm
